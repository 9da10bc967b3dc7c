/*
 * Finds the first command row with exactly the given name, searching the app, note, vault,
 * clipboard and window groups in that order; null when none matches.
 */
#include "lib/command_table.h"

#include <array>

namespace quarn::lib {

const CommandRow* find_command(std::string_view name) {
  const std::array groups = {
      app_command_rows(),
      note_command_rows(),
      vault_command_rows(),
      clipboard_command_rows(),
      window_command_rows(),
  };
  for (auto group : groups) {
    for (const auto& row : group) {
      if (row.name == name) return &row;
    }
  }
  return nullptr;
}

}  // namespace quarn::lib
