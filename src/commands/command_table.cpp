/*
 * Resolves a command name to its row across all the areas' tables and hands that row, or null, to
 * the generic dispatcher.
 */
#include "commands/command_table.h"

#include <array>

#include "app/dispatch.h"

namespace quarn::commands {

const quarn::app::CommandRow* find_command(std::string_view name) {
  const std::array groups = {
      app::command_rows(),       notes::command_rows(),  vault::command_rows(),
      clipboard::command_rows(), window::command_rows(),
  };
  for (auto group : groups) {
    for (const auto& row : group) {
      // The first match wins, so a name repeated in two areas resolves to the earlier group in
      // this order.
      if (row.name == name) return &row;
    }
  }
  return nullptr;
}

bool dispatch_command(const quarn::app::CommandEnv& env, shell::Invoke& invoke) {
  return quarn::app::dispatch_row(find_command(invoke.command), env, invoke);
}

}  // namespace quarn::commands
