/*
 * Reads the machine name and kernel release through uname, and the locale tag from the
 * environment, shaping them into the values the shell reports.
 */
#include "shell/engine/os_info.h"

#include <clocale>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <sys/utsname.h>

namespace quarn::shell::engine {
namespace {

std::string arch() {
  utsname name{};
  if (uname(&name) != 0) return "unknown";
  std::string machine = name.machine;
  // These two spellings become x86_64 and aarch64; any other machine name passes unchanged.
  if (machine == "amd64") return "x86_64";
  if (machine == "arm64") return "aarch64";
  return machine;
}

std::string version() {
  utsname name{};
  if (uname(&name) != 0) return "unknown";
  // "6.1.0-18-amd64" -> "6.1.0"
  std::string release = name.release;
  // Keeps the leading digits and dots; a release starting with another character gives an empty
  // string.
  const auto end = release.find_first_not_of("0123456789.");
  return release.substr(0, end);
}

}  // namespace

nlohmann::json os_internals() {
  return {{"os_type", "windows"}, {"platform", "windows"}, {"family", "windows"}, {"arch", arch()},
          {"version", version()}, {"exe_extension", ""},   {"eol", "\n"}};
}

// From the POSIX locale ("de_DE.UTF-8" -> "de-DE"); null for the C locale.
nlohmann::json os_locale() {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* variable : names) {
    const char* value = std::getenv(variable);
    // The first non-empty variable decides, so LC_ALL=C yields null without looking at LANG.
    if (!value || !*value) continue;
    std::string tag = value;
    // Encoding and modifier are cut off: "sr_RS@latin" gives "sr-RS".
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag == "C" || tag == "POSIX") return nullptr;
    for (auto& c : tag) {
      if (c == '_') c = '-';
    }
    return tag;
  }
  return nullptr;
}

}  // namespace quarn::shell::engine
