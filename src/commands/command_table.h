#pragma once

#include <span>
#include <string_view>

#include "app/command_table.h"
#include "shell/interface.h"

namespace quarn::commands {

// Each area contributes its rows; the table is their union.
namespace app {
std::span<const quarn::app::CommandRow> command_rows();
}
namespace notes {
std::span<const quarn::app::CommandRow> command_rows();
}
namespace vault {
std::span<const quarn::app::CommandRow> command_rows();
}
namespace clipboard {
std::span<const quarn::app::CommandRow> command_rows();
}
namespace window {
std::span<const quarn::app::CommandRow> command_rows();
}

// Looks a name up exactly (case-sensitive, whole name); nullptr when unknown.
const quarn::app::CommandRow* find_command(std::string_view name);

// Answers false, leaving the call untouched, when the name is not a command; the shell then rejects it with
// "Command {} not found". Otherwise the call has been answered, or handed to a task that will answer it.
bool dispatch_command(const quarn::app::CommandEnv& env, shell::Invoke& invoke);

}  // namespace quarn::commands
