/*
 * Finds the user's folders on POSIX from the environment, with fallbacks: the data folder from
 * XDG_DATA_HOME, else from HOME; the profile from HOME, else from the passwd entry of the real
 * user id.
 */
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "base/known_folders.h"

namespace quarn::base {
namespace {

// An unset or empty variable counts as absent; a relative one too, as the XDG rules ask.
std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> passwd_home() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system sets no limit, and the buffer then starts at 16384 bytes.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the entry did not fit, so the buffer doubles and the lookup repeats; on a missing
  // entry or other error found stays null.
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data_dir() {
  if (auto data_home = absolute_variable("XDG_DATA_HOME")) return data_home;
  if (auto home = absolute_variable("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> profile_dir() {
  if (auto home = absolute_variable("HOME")) return home;
  return passwd_home();
}

}  // namespace quarn::base
