#pragma once

#include "app/command_table.h"
#include "shell/interface.h"

namespace quarn::app {

// Runs one row for a call (synchronously, or as a task when the row says so); false when row is null.
bool dispatch_row(const CommandRow* row, const CommandEnv& env, shell::Invoke& invoke);

}  // namespace quarn::app
