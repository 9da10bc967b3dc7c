/*
 * Checks how commands read their arguments and how a dispatched call is answered. extract drives
 * ArgReader directly over payloads parsed as the IPC channel parses request bodies, and compares
 * the formatted result or error. The Dispatcher fixture runs rows through dispatch_row and
 * collects answers in a box. Synchronous, asynchronous and deferred bodies each yield one answer
 * even when they throw, and a deferred body's payload is wiped once it returns. The last tests
 * call real command names through dispatch_command.
 */
#include "app/dispatch.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/command_args.h"
#include "commands/command_table.h"
#include "shell/engine/ipc_body.h"
#include "support/command_fixture.h"

namespace quarn {
namespace {

using base::ArgReader;
using shell::Json;
using shell::RawBytes;

enum class Kind { text, flag, optional_text, index };

// Reads key k as the given kind for a command named cmd and turns the outcome into one string.
// Errors get an "error: " prefix, flags print as true or false, indices in decimal, and optional
// text as "some" plus the text or "none".
std::string extract(Kind kind, const shell::InvokePayload& payload) {
  ArgReader args("cmd", payload);
  auto show = [](const auto& result) -> std::string {
    if (!result) return "error: " + result.error();
    using V = std::decay_t<decltype(*result)>;
    if constexpr (std::is_same_v<V, bool>)
      return *result ? "true" : "false";
    else if constexpr (std::is_same_v<V, std::uint64_t>)
      return std::to_string(*result);
    else if constexpr (std::is_same_v<V, std::optional<std::string>>)
      return *result ? "some " + **result : "none";
    else
      return *result;
  };
  // Every Kind has a case; the trailing return only covers values outside the enum.
  switch (kind) {
    case Kind::text: return show(args.text("k"));
    case Kind::flag: return show(args.flag("k"));
    case Kind::optional_text: return show(args.optional_text("k"));
    case Kind::index: return show(args.index("k"));
  }
  return {};
}

struct ExtractionCase {
  Kind kind;
  std::string payload;  // JSON text, or "<bytes>"
  std::string expected;
};

// The bytes text is the answer for every kind when the payload is raw bytes.
const std::string missing = "error: invalid args `k` for command `cmd`: command cmd missing required key k";
const std::string bytes =
    "error: invalid args `k` for command `cmd`: command cmd expected a value for key k but the IPC call used a bytes "
    "payload";

std::string type_error(const std::string& found, const std::string& expected) {
  return "error: invalid args `k` for command `cmd`: invalid type: " + found + ", expected " + expected;
}

TEST(ArgumentExtraction, EveryKindAcceptsItsJsonAndRejectsTheRest) {
  // A missing or null optional text reads as none, but a wrong type still fails. For index,
  // 18446744073709551615 (2^64 - 1) is the largest accepted; one more is parsed as floating point
  // and refused. A negative number is an invalid value rather than a wrong type. Any number with a
  // fraction or exponent is refused even when whole, e.g. 1e2 shows as 100.0.
  const ExtractionCase cases[] = {
      {Kind::text, R"({"k":"  spaced  "})", "  spaced  "},
      {Kind::text, R"({"k":""})", ""},
      {Kind::text, R"({})", missing},
      {Kind::text, R"({"k":5})", type_error("integer `5`", "a string")},
      {Kind::text, R"({"k":null})", type_error("null", "a string")},
      {Kind::text, R"({"k":true})", type_error("boolean `true`", "a string")},
      {Kind::text, R"({"k":[1]})", type_error("sequence", "a string")},
      {Kind::text, R"({"k":{}})", type_error("map", "a string")},
      {Kind::text, "<bytes>", bytes},
      {Kind::flag, R"({"k":true})", "true"},
      {Kind::flag, R"({"k":false})", "false"},
      {Kind::flag, R"({"k":"true"})", type_error("string \"true\"", "a boolean")},
      {Kind::flag, R"({"k":1})", type_error("integer `1`", "a boolean")},
      {Kind::flag, R"({})", missing},
      {Kind::flag, "<bytes>", bytes},
      {Kind::optional_text, R"({"k":"x"})", "some x"},
      {Kind::optional_text, R"({"k":null})", "none"},
      {Kind::optional_text, R"({})", "none"},
      {Kind::optional_text, R"({"k":5})", type_error("integer `5`", "a string")},
      {Kind::optional_text, "<bytes>", bytes},
      {Kind::index, R"({"k":0})", "0"},
      {Kind::index, R"({"k":7})", "7"},
      {Kind::index, R"({"k":18446744073709551615})", "18446744073709551615"},
      {Kind::index, R"({"k":18446744073709551616})", type_error("floating point `18446744073709552000.0`", "u64")},
      {Kind::index, R"({"k":-1})",
       "error: invalid args `k` for command `cmd`: invalid value: integer `-1`, expected u64"},
      {Kind::index, R"({"k":1.5})", type_error("floating point `1.5`", "u64")},
      {Kind::index, R"({"k":1.0})", type_error("floating point `1.0`", "u64")},
      {Kind::index, R"({"k":1e2})", type_error("floating point `100.0`", "u64")},
      {Kind::index, R"({"k":"1"})", type_error("string \"1\"", "u64")},
      {Kind::index, R"({})", missing},
      {Kind::index, "<bytes>", bytes},
      // Members no argument names are ignored.
      {Kind::text, R"({"other":1,"k":"v","more":[true]})", "v"},
      // A string with an unpaired surrogate reaches the reader as such and is refused as no text.
      {Kind::text, R"({"k":"a\ud800b"})",
       "error: invalid args `k` for command `cmd`: invalid value: string with an unpaired surrogate, expected a "
       "string"},
      {Kind::optional_text, R"({"k":"\udc00"})",
       "error: invalid args `k` for command `cmd`: invalid value: string with an unpaired surrogate, expected a "
       "string"},
      {Kind::index, R"({"k":"\ud800"})", type_error("string with an unpaired surrogate", "u64")},
      {Kind::text, R"({"k":"\ud83d\ude00","other":"\ud800"})", "\xF0\x9F\x98\x80"},
  };
  // The surrogate cases show that an unpaired surrogate is refused only when the key being read
  // holds it, while a valid pair arrives as one character.
  for (const auto& c : cases) {
    // Read as the channel reads a request body.
    std::string body = c.payload;
    // Raw bytes skip parsing; value() assumes every JSON case text is well formed.
    shell::InvokePayload payload = c.payload == "<bytes>" ? shell::InvokePayload(RawBytes{{1, 2, 3}})
                                                          : shell::engine::read_ipc_body(body, false).value();
    EXPECT_EQ(extract(c.kind, payload), c.expected) << "payload " << c.payload;
  }
}

// A row that reads one argument of every kind, in order, and counts its runs.
std::atomic<int> probe_runs{0};
// Reads a, b, c and d in that order and returns at the first failure, so only that argument is
// reported; the counter rises only when all four were read.
app::CommandAnswer probe_body(const app::CommandCall& call) {
  auto a = call.args.text("a");
  if (!a) return fail(a.error());
  auto b = call.args.flag("b");
  if (!b) return fail(b.error());
  auto c = call.args.optional_text("c");
  if (!c) return fail(c.error());
  auto d = call.args.index("d");
  if (!d) return fail(d.error());
  ++probe_runs;
  // Keys go in as z then a, so the answer's order shows insertion order is kept rather than
  // sorted.
  app::AnswerJson out;
  out["z"] = *a;
  out["a"] = *d;
  return out;
}

class Dispatcher : public testing::CommandFixture {
 protected:
  // dispatch_row reports whether the row took the call; the answer is collected from the box,
  // which waits until one is given.
  std::optional<testing::Answer> call_row(const app::CommandRow& row, const std::string& payload) {
    auto [invoke, box] = testing::make_invoke(std::string(row.name), Json::parse(payload));
    EXPECT_TRUE(app::dispatch_row(&row, env_, invoke));
    return box->wait();
  }
};

TEST_F(Dispatcher, FirstFailingArgumentStopsExtractionAndTheBodyDoesNotRun) {
  const app::CommandRow row{"probe", probe_body};
  probe_runs = 0;
  struct Case {
    std::string payload;
    std::string rejection;
  } cases[] = {
      // b is wrong and d is absent: only b is reported.
      {R"({"a":"x","b":"no"})",
       "\"invalid args `b` for command `probe`: invalid type: string \\\"no\\\", expected a boolean\""},
      {R"({"b":true,"d":-1})", "\"invalid args `a` for command `probe`: command probe missing required key a\""},
      {R"({"a":"x","b":true,"c":3,"d":1})",
       "\"invalid args `c` for command `probe`: invalid type: integer `3`, expected a string\""},
  };
  // Rejections are JSON string answers, hence the escaped quotes. In the second case a is missing
  // and d is invalid, and only a is named, since it is read first.
  for (const auto& c : cases) {
    auto answer = call_row(row, c.payload);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->json, c.rejection);
  }
  // No rejected call reached the counter, so the body stopped at its first bad argument.
  EXPECT_EQ(probe_runs, 0);

  // Answers are compact and keep the body's key order.
  auto answer = call_row(row, R"({"a":"x","b":true,"d":4})");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->json, R"({"z":"x","a":4})");
  EXPECT_EQ(probe_runs, 1);
}

TEST_F(Dispatcher, BodyErrorTextsPassUnchangedAndAnAsynchronousRowAnswersFromAnotherThread) {
  // Static so the capture-less body can record the thread it ran on.
  static std::thread::id body_thread;
  const app::CommandRow row{
      "slow",
      [](const app::CommandCall& call) -> app::CommandAnswer {
        body_thread = std::this_thread::get_id();
        std::promise<int> blocking;
        // Waits on a job from the blocking pool and adds one to its 41, giving the 42 checked
        // below.
        call.env.runtime->spawn_blocking([&blocking] { blocking.set_value(41); });
        return fail("Failed to read note: \"quoted\" ünïcode " + std::to_string(blocking.get_future().get() + 1));
      },
      true};
  auto [invoke, box] = testing::make_invoke("slow", Json::object());
  EXPECT_TRUE(app::dispatch_row(&row, env_, invoke));
  auto answer = box->wait();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  // The failure answer is the text as a JSON string; parsing it back shows quotes and non-ASCII
  // characters pass unchanged.
  EXPECT_EQ(Json::parse(answer->json).get<std::string>(), "Failed to read note: \"quoted\" ünïcode 42");
  // The body ran off the test's thread, and exactly one answer was given.
  EXPECT_NE(body_thread, std::this_thread::get_id());
  EXPECT_EQ(box->answers().size(), 1u);
}

TEST_F(Dispatcher, AThrowingBodyIsAnsweredOnce) {
  const app::CommandRow row{
      "boom", [](const app::CommandCall&) -> app::CommandAnswer { throw std::runtime_error("broken step"); }};
  auto answer = call_row(row, "{}");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->json, "\"broken step\"");
}

// Bodies that answer through their completion. The gate holds the later answers back until the test opens it.
std::shared_future<void> deferred_gate;

// Hands the completion to a blocking job that answers with the copied text once the gate opens. It
// can throw right after, so a thrown error reaches dispatch before the job answers.
void answer_later(const app::CommandCall& call, app::CommandCompletion done, bool then_throw) {
  auto text = call.args.text("k");  // copied now: the payload is wiped once the body returns
  call.env.runtime->spawn_blocking([gate = deferred_gate, text = std::move(text), done = std::move(done)]() mutable {
    gate.wait();
    done(app::answer(std::move(text)));
  });
  if (then_throw) throw std::runtime_error("broken after handing on");
}

TEST_F(Dispatcher, ADeferredBodyIsAnsweredOnceWhenItFinishesOrThrows) {
  // answered_by_dispatch says whether an answer exists when dispatch_row returns. The first answer
  // given is the one kept: the thrown error while the job still holds the completion, or the
  // direct null answer when the body throws after giving it.
  struct Case {
    const char* scenario;
    app::DeferredBody body;
    bool answered_by_dispatch;
    testing::Answer expected;
  } cases[] = {
      {"answers later from the blocking pool",
       [](const app::CommandCall& call, app::CommandCompletion done) { answer_later(call, std::move(done), false); },
       false,
       {true, R"("secret")"}},
      {"hands its completion on, then throws",
       [](const app::CommandCall& call, app::CommandCompletion done) { answer_later(call, std::move(done), true); },
       true,
       {false, R"("broken after handing on")"}},
      {"answers at once, then throws",
       [](const app::CommandCall&, app::CommandCompletion done) {
         done(app::no_value());
         throw std::runtime_error("broken after the answer");
       },
       true,
       {true, "null"}},
      {"throws before it answers",
       [](const app::CommandCall&, app::CommandCompletion) { throw std::runtime_error("broken step"); },
       true,
       {false, R"("broken step")"}},
  };
  for (const auto& c : cases) {
    std::promise<void> gate;
    // A fresh gate per case, since a promise can be fulfilled only once.
    deferred_gate = gate.get_future().share();
    const app::CommandRow row{"deferred", c.body};
    auto [invoke, box] = testing::make_invoke("deferred", json(R"({"k":"secret"})"));
    ASSERT_TRUE(app::dispatch_row(&row, env_, invoke)) << c.scenario;
    EXPECT_EQ(std::get<Json>(invoke.payload)["k"], "") << c.scenario << ": the payload is wiped on return";
    // Before the gate opens, only a throw or a direct answer can have produced one.
    EXPECT_EQ(box->answers().size(), c.answered_by_dispatch ? 1u : 0u) << c.scenario;
    gate.set_value();
    auto answer = box->wait();
    ASSERT_TRUE(answer) << c.scenario;
    EXPECT_EQ(answer->ok, c.expected.ok) << c.scenario;
    EXPECT_EQ(answer->json, c.expected.json) << c.scenario;
    // A later answer from the blocking job, if any, is not given.
    env_.runtime = std::make_shared<app::TaskRuntime>();
    // Still one answer: a completion arriving after dispatch already answered is not given.
    EXPECT_EQ(box->answers().size(), 1u) << c.scenario;
  }
}

TEST_F(Dispatcher, NamesMatchExactlyAndUnknownCallsAreLeftUnanswered) {
  // Case, a trailing space, a prefix and the empty name each miss the exact command name.
  for (std::string name :
       {"Get_app_version_info", "get_app_version_info ", "get_app_version", "GET_APP_VERSION_INFO", ""}) {
    auto [invoke, box] = testing::make_invoke(name, Json::object());
    // The call is unhandled and unanswered, and the responder is left in place so the shell can
    // reject it.
    EXPECT_FALSE(commands::dispatch_command(env_, invoke)) << name;
    EXPECT_TRUE(box->answers().empty());
    EXPECT_NE(invoke.responder, nullptr) << "the shell still owns the call to reject it";
  }
}

TEST_F(Dispatcher, ApplicationInformationCommands) {
  // Commands without arguments accept any payload, extra members and raw bytes included.
  for (shell::InvokePayload payload :
       {shell::InvokePayload(Json::object()), json(R"({"x":1})"), shell::InvokePayload(RawBytes{{0xff}})}) {
    auto version = call("get_app_version_info", payload);
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->ok);
    EXPECT_EQ(version->json,
              R"json({"version":"1.0.0-alpha.1","channel":"beta","display_version":"v1.0.0-alpha.1 (Linux)"})json");
    auto label = call("get_summon_shortcut_label", payload);
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->ok);
    EXPECT_EQ(label->json, "\"Alt+Space\"");
  }
  // Once the system refused the shortcut, the label says so.
  env_.state->summon_shortcut_unavailable.store(true);
  auto label = call("get_summon_shortcut_label", Json::object());
  ASSERT_TRUE(label);
  EXPECT_EQ(label->json, "\"Alt+Space (unavailable)\"");
}

TEST_F(Dispatcher, ShowMainWindowRestoresShowsAndFocusesIt) {
  auto window = app_->add_window("main");
  auto answer = call("show_main_window", Json::object());
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->json, "null");
  // The window is restored, shown and focused, in this order.
  EXPECT_EQ(window->calls(), (std::vector<std::string>{"unminimize", "show", "set_focus"}));
}

}  // namespace
}  // namespace quarn
