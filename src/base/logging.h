#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::log {

enum class Level { error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// Targets: the library's root module and its submodules.
inline constexpr std::string_view root = "tolvek_quarn";
inline constexpr std::string_view filesystem = "tolvek_quarn::filesystem";
inline constexpr std::string_view clipboard = "tolvek_quarn::clipboard";
inline constexpr std::string_view window = "tolvek_quarn::window";
inline constexpr std::string_view commands_app = "tolvek_quarn::commands::app";
inline constexpr std::string_view windows_tray = "tolvek_quarn::windows_tray";

inline constexpr const char* filter_variable = "TOLVEK_LOG";

// A parsed filter: directives "level", "target" or "target=level", separated by commas. The most specific
// target directive (a module path prefix) decides; a bare level is the default for every other target.
class Filter {
 public:
  // nullopt when the text is not a valid filter.
  static std::optional<Filter> parse(std::string_view text);
  [[nodiscard]] bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;  // empty: the default
    int max = 0;         // 0 means off
  };
  std::vector<Directive> directives_;
};

// Builds the filter from the variable's text: absent or invalid means "info".
Filter filter_from(const std::optional<std::string>& variable);

// Colour unless NO_COLOR is set to a non-empty value.
bool colour_from(const std::optional<std::string>& no_color);

using Writer = std::function<void(std::string_view line)>;

// Installs the process-wide subscriber from the environment, writing to standard output. A second install
// is dropped.
void init_logging();

// Installs a subscriber with explicit settings; answers false (and changes nothing) if one is installed.
bool install(Filter filter, bool colour, Writer writer);

// Tests only: removes the installed subscriber.
void reset_for_tests();

// Writes one event: level, target and message.
void event(Level level, std::string_view target, std::string_view message);

inline void warn(std::string_view target, std::string_view message) { event(Level::warn, target, message); }
inline void info(std::string_view target, std::string_view message) { event(Level::info, target, message); }
inline void debug(std::string_view target, std::string_view message) { event(Level::debug, target, message); }

}  // namespace quarn::log
