#pragma once

#include "lib/command_table.h"
#include "shell/interface.h"

namespace quarn::lib {

// Answers false, leaving the call untouched, when the name is not a command; the shell then rejects it with
// "Command {} not found". Otherwise the call has been answered, or handed to a task that will answer it.
bool dispatch_command(const CommandEnv& env, shell::Invoke& invoke);

// Runs one row for a call (synchronously, or as a task when the row says so); false when row is null.
bool dispatch_row(const CommandRow* row, const CommandEnv& env, shell::Invoke& invoke);

}  // namespace quarn::lib
