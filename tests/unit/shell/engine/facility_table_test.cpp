/*
 * Tests the table behind run_facility by running each command against a RecordingHost and a
 * Captured responder. RecordingHost writes every request a row makes of the shell as one text
 * line, and Captured stores the row's single answer. run_row and run turn a command plus argument
 * text into a Result<Json>, so each case compares either the resolved JSON or the rejection text.
 * Each case builds a fresh host, so an empty calls list proves that a refused row never reached
 * the shell. The last tests check the rows against the page's granted commands and check the
 * commands that need no host at all.
 */
#include "shell/engine/facility_table.h"

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/permissions.h"
#include "shell/engine/fake_backend.h"

namespace quarn::shell::engine {
namespace {

// Records what the rows asked of the shell; one window, "main".
class RecordingHost final : public FacilityHost {
 public:
  // The app commands read the fixed config built below, so name, version and identifier answer
  // "Tolvek Quarn", "1.0.0-alpha.1" and "com.example.app".
  const AppConfig& config() const override { return config_; }
  // Always hands back id 7, which is why the listen case expects 7 as its answer.
  std::uint64_t listen(std::string event, std::uint64_t handler) override {
    calls.push_back("listen " + event + " " + std::to_string(handler));
    return 7;
  }
  // Records only the id; the event argument the row also receives never reaches the host.
  void unlisten(std::uint64_t id) override { calls.push_back("unlisten " + std::to_string(id)); }
  // The payload is written with dump, so an emit without a payload shows as "null" in the expected
  // line.
  Status emit(std::string_view event, const Json& payload) override {
    calls.push_back("emit " + std::string(event) + " " + payload.dump());
    return {};
  }
  // The label is bracketed so that an empty label, which a target of kind Any produces, still
  // shows as "[]".
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    calls.push_back("emit_to [" + std::string(label) + "] " + std::string(event) + " " + payload.dump());
  }
  // Only resource id 3 exists. Any other rid makes close answer "resource not found", and nothing
  // is recorded either way.
  bool close_resource(std::uint64_t rid) override { return rid == 3; }
  // The expected line in the good-arguments cases is exactly this dump of the arguments the row
  // passes on, e.g. {"key":"k","rid":1}.
  Result<Json> store(std::string_view command, const Json& args) override {
    calls.push_back("store " + std::string(command) + " " + args.dump());
    return nullptr;
  }
  Status open_url(std::string_view url) override {
    calls.push_back("open " + std::string(url));
    return {};
  }
  void exit(int code) override { calls.push_back("exit " + std::to_string(code)); }
  void restart() override { calls.push_back("restart"); }
  // A missing label means the calling window and is logged as "(caller)"; any label other than
  // "main" returns nullptr before logging, which rows answer with "window not found".
  PageWindow* window(const std::optional<std::string>& label) override {
    if (label && *label != "main") return nullptr;
    // Finding a window asks nothing of it.
    looked_up.push_back("window " + label.value_or("(caller)"));
    return &window_;
  }
  std::vector<std::string> window_labels() override { return {"main"}; }
  // Resolves at once with the text "null", which Captured parses, so the check answers JSON null
  // within run_facility's call.
  void check_update(std::unique_ptr<Responder> responder) override {
    calls.push_back("update check");
    responder->resolve("null");
  }
  // Like check_update, but the install arguments are logged so the test can see they arrived
  // unchanged.
  void download_and_install(const Json& args, std::unique_ptr<Responder> responder) override {
    calls.push_back("update install " + args.dump());
    responder->resolve("null");
  }

  // One line per shell request, in call order; tests compare the whole vector, so an extra or
  // missing call fails.
  std::vector<std::string> calls;
  // Window lookups are kept apart from calls, so the refusal test, which checks only calls, is not
  // affected by lookups.
  std::vector<std::string> looked_up;

 private:
  // Declared before window_ because window_ is built with a reference to it, and members are
  // initialised in declaration order.
  FakeBackend backend_;
  // The only window: label "main", title "Main", no injected scripts, so the title row answers
  // "Main".
  FakeWindow window_{backend_,
                     [] {
                       WindowConfig config;
                       config.label = "main";
                       config.title = "Main";
                       return config;
                     }(),
                     {}};
  AppConfig config_ = [] {
    AppConfig config;
    config.product_name = "Tolvek Quarn";
    config.version = "1.0.0-alpha.1";
    config.identifier = "com.example.app";
    return config;
  }();
};

// Keeps a row's one answer: the JSON it resolved, or the text it was rejected with.
class Captured final : public Responder {
 public:
  // Holds a reference into the caller's Result, so that Result must outlive every call to resolve
  // or reject.
  explicit Captured(Result<Json>& into) : into_(into) {}
  // Both answers arrive as JSON text. A rejection must be a JSON string, whose content becomes the
  // error, e.g. "\"window not found\"" is stored as window not found.
  void resolve(std::string json_text) override { into_ = Json::parse(json_text); }
  void reject(std::string json_text) override { into_ = fail(Json::parse(json_text).get<std::string>()); }

 private:
  Result<Json>& into_;
};

// The answer starts as the error "no answer", so a row that never responds before run_facility
// returns shows up as that text.
Result<Json> run_row(std::string_view command, InvokePayload payload, RecordingHost& host) {
  Result<Json> answer = fail("no answer");
  run_facility(command, payload, host, std::make_unique<Captured>(answer));
  return answer;
}

// The argument text is parsed into a Json payload; the bytes form of InvokePayload is tested
// through run_row directly.
Result<Json> run(std::string_view command, const std::string& args, RecordingHost& host) {
  return run_row(command, InvokePayload(Json::parse(args)), host);
}

// The cases show how strict the rows are. event must be a non-empty string of allowed characters,
// so a space, "é" or "?" is refused while "a_b-c/d:e" is accepted. handler must be a non-negative
// integer, so -1, 1.5 and "1" fail. Commands without the "plugin:" prefix or the "|" separator are
// "not allowed". Known but unserved rows answer "not supported" or "not available on this
// platform".
TEST(FacilityTable, BadArgumentsAreRefusedWithTheirTextsBeforeTheShellIsAsked) {
  struct Case {
    std::string_view command;
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {"plugin:event|listen", R"({"handler":1})", "missing or invalid argument event"},
      {"plugin:event|listen", R"({"event":5,"handler":1})", "missing or invalid argument event"},
      {"plugin:event|listen", R"({"event":"","handler":1})", R"(invalid event name "")"},
      {"plugin:event|listen", R"({"event":"a b","handler":1})", R"(invalid event name "a b")"},
      {"plugin:event|listen", R"({"event":"café","handler":1})", R"(invalid event name "café")"},
      {"plugin:event|listen", R"({"event":"ok"})", "missing or invalid argument handler"},
      {"plugin:event|listen", R"({"event":"ok","handler":-1})", "missing or invalid argument handler"},
      {"plugin:event|listen", R"({"event":"ok","handler":1.5})", "missing or invalid argument handler"},
      {"plugin:event|listen", R"({"event":"ok","handler":"1"})", "missing or invalid argument handler"},
      {"plugin:event|unlisten", R"({"event":"ok"})", "missing or invalid argument eventId"},
      {"plugin:event|emit", R"({"payload":1})", "missing or invalid argument event"},
      {"plugin:event|emit_to", R"({"event":"?"})", R"(invalid event name "?")"},
      {"plugin:resources|close", R"({})", "missing or invalid argument rid"},
      {"plugin:resources|close", R"({"rid":"3"})", "missing or invalid argument rid"},
      {"plugin:resources|close", R"({"rid":4})", "resource not found"},
      {"plugin:opener|open_url", R"({"url":null})", "missing or invalid argument url"},
      {"plugin:window|title", R"({"label":"other"})", "window not found"},
      {"plugin:window|set_focus", R"({"label":"other"})", "plugin:window|set_focus is not supported by this shell"},
      {"plugin:window|monitor_from_point", R"({"x":1})", "missing or invalid argument x or y"},
      {"plugin:window|monitor_from_point", R"({"x":1,"y":"2"})", "missing or invalid argument x or y"},
      {"plugin:window|monitor_from_point", R"({"label":"other","x":1})", "window not found"},
      {"plugin:window|activity_name", R"({})", "plugin:window|activity_name is not available on this platform"},
      {"plugin:window|scene_identifier", R"({})", "plugin:window|scene_identifier is not available on this platform"},
      {"plugin:path|join", R"({})", "missing or invalid argument paths"},
      {"plugin:path|join", R"({"paths":"a"})", "missing or invalid argument paths"},
      {"plugin:path|join", R"({"paths":["a",1]})", "missing or invalid argument paths"},
      {"plugin:path|basename", R"({})", "missing or invalid argument path"},
      {"plugin:path|extname", R"({"path":"/a/b"})", "the path has no extension"},
      {"plugin:path|resolve", R"({})", "missing or invalid argument path"},
      {"plugin:path|resolve", R"({"path":"a"})", "plugin:path|resolve is not supported by this shell"},
      {"plugin:process|kill", R"({})", "plugin:process|kill is not supported by this shell"},
      {"plugin:app|show", R"({})", "plugin:app|show is not supported by this shell"},
      {"plugin:webview|set_webview_zoom", R"({})", "plugin:webview|set_webview_zoom is not supported by this shell"},
      {"plugin:menu|new", R"({})", "plugin:menu|new is not supported by this shell"},
      {"plugin:event", R"({})", "plugin:event not allowed"},
      {"event|listen", R"({})", "event|listen not allowed"},
  };
  // A new host per case keeps calls empty at the start, so the last check sees only this case's
  // requests.
  for (const auto& c : cases) {
    RecordingHost host;
    auto answer = run(c.command, c.args, host);
    ASSERT_FALSE(answer.has_value()) << c.command << " " << c.args;
    EXPECT_EQ(answer.error(), c.error) << c.command << " " << c.args;
    // The message, and with it calls.front(), is only evaluated when the check fails, that is when
    // calls is not empty.
    EXPECT_TRUE(host.calls.empty()) << c.command << " " << c.args << ": " << host.calls.front();
  }
}

// Even bytes that spell "{}" give no named arguments, so emit lacks its event. app|name needs none
// and still answers from the config.
TEST(FacilityTable, ABytesPayloadHasNoNamedArguments) {
  RecordingHost host;
  auto answer = run_row("plugin:event|emit", InvokePayload(RawBytes{{'{', '}'}}), host);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "missing or invalid argument event");
  EXPECT_EQ(run_row("plugin:app|name", InvokePayload(RawBytes{}), host).value(), "Tolvek Quarn");
}

// Each accepted case must give its answer and exactly one recorded line. A code of "3" to exit is
// not refused but becomes exit 0. monitor_from_point takes fractional and negative numbers.
// emit_to takes a label string or a target object; kind Any yields an empty label.
TEST(FacilityTable, GoodArgumentsReachTheShellAsRead) {
  struct Case {
    std::string_view command;
    std::string args;
    Json answer;
    std::string call;
  };
  const Case cases[] = {
      {"plugin:event|listen", R"({"event":"tolvek://close-requested","handler":12})", 7,
       "listen tolvek://close-requested 12"},
      {"plugin:event|unlisten", R"({"event":"a","eventId":4})", nullptr, "unlisten 4"},
      {"plugin:event|emit", R"({"event":"a_b-c/d:e"})", nullptr, "emit a_b-c/d:e null"},
      {"plugin:event|emit", R"({"event":"a","payload":{"x":[1]}})", nullptr, R"(emit a {"x":[1]})"},
      {"plugin:event|emit_to", R"({"event":"a","target":"main","payload":2})", nullptr, "emit_to [main] a 2"},
      {"plugin:event|emit_to", R"({"event":"a","target":{"kind":"Window","label":"w2"}})", nullptr,
       "emit_to [w2] a null"},
      {"plugin:event|emit_to", R"({"event":"a","target":{"kind":"Any"}})", nullptr, "emit_to [] a null"},
      {"plugin:store|get", R"({"rid":1,"key":"k"})", nullptr, R"(store get {"key":"k","rid":1})"},
      {"plugin:opener|open_url", R"({"url":"https://example.com"})", nullptr, "open https://example.com"},
      {"plugin:process|exit", R"({"code":3})", nullptr, "exit 3"},
      {"plugin:process|exit", R"({"code":"3"})", nullptr, "exit 0"},
      {"plugin:process|restart", R"({})", nullptr, "restart"},
      {"plugin:window|is_visible", R"({})", true, "window (caller)"},
      {"plugin:window|title", R"({"label":"main"})", "Main", "window main"},
      {"plugin:window|theme", R"({})", "light", "window (caller)"},
      {"plugin:window|monitor_from_point", R"({"x":1.5,"y":-2})", nullptr, "window (caller)"},
      {"plugin:webview|webview_size", R"({})", Json{{"width", 800}, {"height", 600}}, "window (caller)"},
      {"plugin:updater|check", R"({})", nullptr, "update check"},
      {"plugin:updater|download_and_install", R"({"rid":2})", nullptr, R"(update install {"rid":2})"},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    auto answer = run(c.command, c.args, host);
    ASSERT_TRUE(answer.has_value()) << c.command << " " << c.args << ": " << answer.error();
    EXPECT_EQ(*answer, c.answer) << c.command << " " << c.args;
    // Calls come first and lookups after; comparing the joined list to one entry means a row may
    // make one host request or one window lookup, never both.
    auto seen = host.calls;
    seen.insert(seen.end(), host.looked_up.begin(), host.looked_up.end());
    EXPECT_EQ(seen, std::vector<std::string>{c.call}) << c.command << " " << c.args;
  }
}

TEST(FacilityTable, EveryCommandThePageIsGrantedHasOneRow) {
  // A granted command without a row answers "not supported": only those the page never uses have none (the
  // menu, tray and image groups, revealing files, developer tools, the app's own listeners, the updater's
  // separate steps).
  const std::set<std::string_view> unused_groups = {"image", "menu", "tray"};
  const std::set<std::string_view> unused = {
      "plugin:app|register_listener",     "plugin:app|remove_listener",
      "plugin:opener|reveal_item_in_dir", "plugin:webview|internal_toggle_devtools",
      "plugin:updater|download",          "plugin:updater|install"};
  // insert returns false for a group and name already present, so a duplicate row fails the first
  // check.
  std::set<std::string> rows;
  for (const auto& row : facility_rows()) {
    EXPECT_TRUE(rows.insert(fmt::format("plugin:{}|{}", row.group, row.name)).second) << row.group << "|" << row.name;
  }
  for (const auto& command : config::resolved_capability().commands) {
    // Skips the 7 characters of "plugin:" and stops at "|", e.g. "plugin:menu|new" gives "menu".
    // This relies on each granted command having that prefix and separator.
    const auto group = std::string_view(command).substr(7, command.find('|') - 7);
    // The check runs both ways: a used granted command must have a row, and one listed as unused
    // must have none.
    EXPECT_EQ(rows.contains(command), !unused_groups.contains(group) && !unused.contains(command)) << command;
  }
}

// One host is shared by every case here, since none of these commands may record a call.
TEST(FacilityTable, ThePureCommandsAnswerThemselves) {
  RecordingHost host;
  const std::pair<std::string_view, Json> cases[] = {
      {"plugin:app|name", "Tolvek Quarn"},          {"plugin:app|version", "1.0.0-alpha.1"},
      {"plugin:app|identifier", "com.example.app"}, {"plugin:app|framework_version", "1.0.0"},
      {"plugin:app|bundle_type", nullptr},          {"plugin:app|supports_multiple_windows", true},
  };
  // framework_version answers "1.0.0", not the app's own version from the config.
  for (const auto& [command, expected] : cases) EXPECT_EQ(run(command, "{}", host).value(), expected) << command;
  // Joining also normalises: "b/../c" collapses, so "/a", "b/../c", "d" give "/a/c/d".
  EXPECT_EQ(run("plugin:path|join", R"({"paths":["/a","b/../c","d"]})", host).value(), "/a/c/d");
  EXPECT_EQ(run("plugin:path|basename", R"({"path":"/a/b.txt"})", host).value(), "b.txt");
  EXPECT_EQ(run("plugin:path|dirname", R"({"path":"/a/b.txt"})", host).value(), "/a");
  // Only the last extension is returned: "b.tar.gz" gives "gz". A path with none is refused, as
  // the first test shows.
  EXPECT_EQ(run("plugin:path|extname", R"({"path":"/a/b.tar.gz"})", host).value(), "gz");
  EXPECT_EQ(run("plugin:path|is_absolute", R"({"path":"a/b"})", host).value(), false);
  EXPECT_EQ(run("plugin:path|normalize", R"({"path":"/a/./b/../c"})", host).value(), "/a/c");
  EXPECT_TRUE(host.calls.empty());
}

}  // namespace
}  // namespace quarn::shell::engine
