#pragma once

// The program replacing itself after an update. No GTK here.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarn::shell::engine {

// The program's arguments as it was started, argv[0] first.
[[nodiscard]] std::vector<std::string> process_arguments();

// Runs `executable` in this process with these arguments and the same environment, every descriptor above
// standard error closed and no signal blocked. Only returns by ending the process with `exit_code`, when the
// program cannot be run (or its path is not known).
[[noreturn]] void restart_process(const std::optional<std::filesystem::path>& executable,
                                  std::vector<std::string> arguments, int exit_code);

}  // namespace quarn::shell::engine
