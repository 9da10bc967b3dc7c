/*
 * Tests of the logging subscriber: the fixture resets the single global logger, installs one whose
 * filter and colour come from optional variable values, and captures each written line.
 * write_one_of_each emits one warn, one info and two debug events under different targets, so each
 * filter can be judged by how many lines arrive. TearDown resets after every test, since while a
 * subscriber is installed a second install is refused and its sink never receives anything.
 */
#include "base/logging.h"

#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Installs a subscriber built from given variable values and captures its lines.
class Logging : public ::testing::Test {
 protected:
  void TearDown() override { log::reset_for_tests(); }

  // The reset comes first because a second install is dropped, and the filter test installs again
  // on each pass of its loop; the callback appends every formatted line to `lines`, so counts and
  // text come straight from what the subscriber wrote.
  void install(const std::optional<std::string>& filter, const std::optional<std::string>& no_color) {
    log::reset_for_tests();
    ASSERT_TRUE(log::install(log::filter_from(filter), log::colour_from(no_color),
                             [this](std::string_view line) { lines.emplace_back(line); }));
  }

  // Targets root, window, clipboard and commands_app, so filters can select by both level and
  // module.
  void write_one_of_each() {
    log::warn(log::root, "failed to install app menu: no menu");
    log::info(log::window, "registered global shortcut Alt+Space");
    log::debug(log::clipboard, "skipped large clipboard text");
    log::debug(log::commands_app, "confirm_quit ignored — already quitting");
  }

  std::vector<std::string> lines;
};

// The unset filter passes warn and info, 2 lines; "tolvek_quarn::clipboard=debug,info" adds the
// clipboard's debug event, 2 + 1 = 3; each invalid value, from a bad level to an empty module or
// an empty string, falls back to info's count of 2.
TEST_F(Logging, FilterDecidesWhichEventsAreWritten) {
  struct Case {
    std::optional<std::string> filter;
    std::size_t lines;
  } cases[] = {
      {std::nullopt, 2},  // unset: warn and info
      {"info", 2},
      {"debug", 4},                               // both debug events too
      {"tolvek_quarn::clipboard=debug,info", 3},  // only the clipboard's debug event
      {"tolvek_quarn=debug", 4},                  // a module prefix covers its submodules
      {"warn", 1},
      {"off", 0},
      {"not a filter!", 2},  // invalid: as "info"
      {"tolvek_quarn=loud", 2},
      {"=debug", 2},
      {"", 2},
  };
  for (const auto& c : cases) {
    lines.clear();
    install(c.filter, std::nullopt);
    write_one_of_each();
    EXPECT_EQ(lines.size(), c.lines) << "filter " << c.filter.value_or("<unset>");
  }
}

TEST_F(Logging, OneLinePerEventWithTimeLevelTargetAndMessage) {
  // A non-empty no-colour value, so the line can be matched without escape codes.
  install(std::nullopt, "1");
  write_one_of_each();
  ASSERT_EQ(lines.size(), 2u);
  // A UTC timestamp with microseconds, the level padded by spaces, the target, then the message
  // and a single trailing newline.
  const std::regex shape(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z +(WARN|INFO) ([a-z_:]+): (.*)\n$)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, shape)) << lines[0];
  EXPECT_EQ(match[1], "WARN");
  EXPECT_EQ(match[2], "tolvek_quarn");
  EXPECT_EQ(match[3], "failed to install app menu: no menu");
  ASSERT_TRUE(std::regex_match(lines[1], match, shape)) << lines[1];
  EXPECT_EQ(match[2], "tolvek_quarn::window");
  EXPECT_EQ(lines[0].find('\x1b'), std::string::npos);
}

// Colour stays on when the value is unset or empty and is dropped for any non-empty value.
TEST_F(Logging, ColourUnlessNoColorIsNonEmpty) {
  for (auto [no_color, coloured] :
       {std::pair<std::optional<std::string>, bool>{std::nullopt, true}, {"", true}, {"1", false}, {"yes", false}}) {
    lines.clear();
    install(std::nullopt, no_color);
    log::info(log::root, "hello");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("\x1b[") != std::string::npos, coloured) << no_color.value_or("<unset>");
  }
}

// The first subscriber keeps its "warn" filter: the refused one receives nothing, init_logging
// does not displace it, and the info event is filtered out, so only "kept" is captured.
TEST_F(Logging, ASecondInstallIsDropped) {
  install("warn", std::nullopt);
  std::vector<std::string> other;
  EXPECT_FALSE(
      log::install(log::filter_from("debug"), false, [&](std::string_view line) { other.emplace_back(line); }));
  log::init_logging();  // tolerated as well
  log::info(log::root, "filtered by the first");
  log::warn(log::root, "kept");
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_TRUE(other.empty());
}

}  // namespace
}  // namespace quarn
