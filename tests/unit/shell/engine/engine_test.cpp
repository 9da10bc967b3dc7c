/*
 * Drives the shell Engine on a FakeBackend with no display: routing IPC calls to the app handler,
 * built-in plugins or error answers, refusing calls by window and origin, writing answers that
 * come from other threads, delivering large answers, dispatching events, injecting bridge scripts,
 * holding back exits and bounding quit waits. Rig builds an engine from a generated config with
 * the given window labels; run starts the loop and runs the scenario once the ready event arrives,
 * and call wraps handle_request with a RecordedRequest that keeps status, body and how often it
 * was answered. Timing checks read the fake backend's clock, as in quit_at and now.
 */
#include "shell/engine/engine.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/permissions.h"
#include "shell/engine/fake_backend.h"

// The engine against the fake backend. No display.

namespace quarn::shell::engine {
namespace {

using namespace std::chrono_literals;

GeneratedContext context_with(std::vector<std::string> labels) {
  // One window per label, all loading index.html; manifests and capability come from the app's own
  // permission config.
  GeneratedContext context;
  context.config.product_name = "Tolvek Quarn";
  context.config.version = "1.0.0-alpha.1";
  context.config.identifier = "com.example.app";
  for (auto& label : labels) {
    WindowConfig window;
    window.label = label;
    window.url = "index.html";
    context.config.windows.push_back(std::move(window));
  }
  context.manifests = config::permission_manifests();
  context.capability = config::resolved_capability();
  return context;
}

// An engine on the fake backend, with the app's own facilities and a run-event log.
struct Rig {
  explicit Rig(std::vector<std::string> labels = {"main"}, AppParts parts = {}) {
    // Overrides whatever facilities the caller set, so updater and store always report not
    // installed here.
    parts.facilities = {Facility::opener, Facility::os, Facility::process};
    EngineSetup setup;
    // This key must appear in each window's bridge script.
    setup.invoke_key = "key";
    engine = std::make_shared<Engine>(context_with(std::move(labels)), std::move(parts), backend, std::move(setup));
  }

  // Runs the loop with `scenario` once the app is ready; answers the exit code.
  int run(std::function<void()> scenario, std::function<void(RunEvent&)> on_event = {}) {
    // Every run event's kind is logged before the scenario or on_event runs; the scenario starts
    // on ready, when the windows exist.
    return engine->run_until_exit([this, scenario, on_event](AppHandle&, RunEvent& event) {
      events.push_back(event.kind);
      if (event.kind == RunEventKind::ready) scenario();
      if (on_event) on_event(event);
    });
  }

  // Calls come from the main window unless another one is given.
  std::shared_ptr<RecordedRequest> call(std::string command, Json payload = Json::object(),
                                        std::shared_ptr<PageWindow> from = nullptr) {
    auto request = std::make_shared<RecordedRequest>();
    engine->handle_request(IpcCall{std::move(command), std::move(payload)}, request,
                           from ? from : engine->window("main"));
    return request;
  }

  FakeBackend backend;
  std::shared_ptr<Engine> engine;
  std::vector<RunEventKind> events;
};

TEST(Engine, RoutesEachCallToItsAnswer) {
  std::vector<std::string> handled;
  AppParts parts;
  parts.invoke_handler = [&handled](const std::shared_ptr<AppHandle>&, Invoke& invoke) {
    // Returning false for other commands lets the engine fall through to its built-in plugins or
    // "not found".
    if (invoke.command != "list_notes") return false;
    handled.push_back(invoke.window_label);
    invoke.responder->resolve(R"(["a"])");
    return true;
  };
  Rig rig({"main"}, std::move(parts));
  struct Case {
    std::string command;
    unsigned status;
    std::string body;
  };
  // Expected status and body per command, covering the app handler, an unknown command, an allowed
  // plugin, one refused by permission, an unsupported one, a bad argument and two uninstalled
  // facilities.
  const std::vector<Case> cases = {
      {"list_notes", 200, R"(["a"])"},
      {"nope", 400, R"("Command nope not found")"},
      {"plugin:app|name", 200, R"("Tolvek Quarn")"},
      {"plugin:os|hostname", 400,
       R"("plugin:os|hostname not allowed. Permissions associated with this command: os:allow-hostname")"},
      {"plugin:menu|new", 400, R"("plugin:menu|new is not supported by this shell")"},
      {"plugin:path|resolve", 400, R"("missing or invalid argument path")"},
      {"plugin:updater|check", 400, R"("the updater facility is not installed")"},
      {"plugin:store|load", 400, R"("the store facility is not installed")"},
  };
  std::vector<std::shared_ptr<RecordedRequest>> answers;
  rig.run([&] {
    for (const auto& c : cases) answers.push_back(rig.call(c.command));
    rig.engine->exit(0);
  });
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each request is answered exactly once, whichever path it took.
    EXPECT_EQ(answers[i]->answers, 1) << cases[i].command;
    EXPECT_EQ(answers[i]->status, cases[i].status) << cases[i].command;
    EXPECT_EQ(answers[i]->body, cases[i].body) << cases[i].command;
    // Every answer of a command is zeroed once the engine lets go of it.
    EXPECT_TRUE(answers[i]->wiped) << cases[i].command;
  }
  // Only list_notes reached the app handler, from the main window.
  EXPECT_EQ(handled, std::vector<std::string>{"main"});
}

TEST(Engine, ACallFromAnotherWindowOrAForeignPageIsRefused) {
  Rig rig({"main", "other"});
  std::shared_ptr<RecordedRequest> other, foreign;
  rig.run([&] {
    // The same command allowed from main is refused when called from the other window.
    other = rig.call("plugin:app|name", Json::object(), rig.engine->window("other"));
    // Once the main window shows a foreign page, its calls are refused too.
    rig.backend.windows[0]->uri = "https://example.com/";
    foreign = rig.call("plugin:app|name");
    rig.engine->exit(0);
  });
  EXPECT_EQ(other->status, 400u);
  EXPECT_TRUE(other->body.starts_with(R"("plugin:app|name not allowed)")) << other->body;
  EXPECT_EQ(foreign->status, 400u);
}

TEST(Engine, AnAnswerFromAnotherThreadIsWrittenOnTheLoopAndADroppedOneStillGetsItsAnswer) {
  AppParts parts;
  std::thread worker;
  parts.invoke_handler = [&worker](const std::shared_ptr<AppHandle>&, Invoke& invoke) {
    // The invoke and its responder are destroyed unanswered, so the engine answers 500 itself.
    if (invoke.command == "drop") return true;  // the responder goes with the call
    // The responder moves to the worker, whose resolve is handed back to the loop rather than
    // written at once.
    worker = std::thread([responder = std::move(invoke.responder)] { responder->resolve("1"); });
    return true;
  };
  Rig rig({"main"}, std::move(parts));
  std::shared_ptr<RecordedRequest> later, dropped;
  rig.run([&] {
    later = rig.call("later");
    dropped = rig.call("drop");
    worker.join();
    // Not yet: the worker's answer waits for the loop.
    EXPECT_EQ(later->answers, 0);
    // Posted after the worker's answer, so the loop writes that answer before it exits.
    rig.backend.post([&rig] { rig.engine->exit(0); });
  });
  EXPECT_EQ(later->answers, 1);
  EXPECT_EQ(later->body, "1");
  EXPECT_EQ(dropped->status, 500u);
  EXPECT_EQ(dropped->body, R"("the command was dropped without an answer")");
}

TEST(Engine, ALargeAnswerGoesToThePageOnItsOwnAndTheUsualWayWhenThePageDoesNotTakeIt) {
  // Exactly delivered_answer_bytes of text plus two quote characters.
  const std::string large = "\"" + std::string(delivered_answer_bytes, 'x') + "\"";
  AppParts parts;
  parts.invoke_handler = [&large](const std::shared_ptr<AppHandle>&, Invoke& invoke) {
    invoke.responder->resolve(invoke.command == "large" ? large : std::string(large.substr(0, 100)));
    return true;
  };
  Rig rig({"main"}, std::move(parts));
  std::shared_ptr<RecordedRequest> taken, refused, small;
  rig.run([&] {
    taken = rig.call("large");
    small = rig.call("small");
    rig.backend.post([&] {
      rig.backend.windows[0]->takes_answers = false;
      refused = rig.call("large");
      rig.backend.post([&rig] { rig.engine->exit(0); });
    });
  });
  // Delivery ids 1 and 2: the taken answer got 1, the refused attempt used 2 and then fell back to
  // a normal 200 answer with the whole body.
  EXPECT_EQ(rig.backend.windows[0]->delivered, (std::vector<std::uint64_t>{1, 2}));
  // A taken answer is acknowledged with 202 and its delivery id as the body.
  EXPECT_EQ(taken->status, 202u);
  EXPECT_EQ(taken->body, "1");
  EXPECT_EQ(refused->status, 200u);
  EXPECT_EQ(refused->body, large);
  EXPECT_EQ(small->status, 200u);
  // A 100-byte answer stays on the usual path.
  EXPECT_EQ(small->body.size(), 100u);
}

TEST(Engine, EventsReachTheListenersOfPagesOfOurs) {
  Rig rig({"main", "other"});
  std::shared_ptr<RecordedRequest> bad;
  rig.run([&] {
    // A listen from the page returns handler id 1; a listener added directly on the other window
    // gets id 2.
    EXPECT_EQ(rig.call("plugin:event|listen", {{"event", "saved"}, {"handler", 9}})->body, "1");
    EXPECT_EQ(rig.engine->listen(*rig.backend.windows[1], "saved", 4), 2u);
    rig.backend.windows[1]->uri = "https://example.com/";
    EXPECT_TRUE(rig.engine->emit("saved", {{"name", "a"}}));
    // An event name like "not ok" is rejected and emits nothing.
    EXPECT_FALSE(rig.engine->emit("not ok", nullptr));
    rig.engine->exit(0);
  });
  ASSERT_EQ(rig.backend.windows[0]->ran.size(), 1u);
  EXPECT_NE(rig.backend.windows[0]->ran[0].find(R"({"name":"a"})"), std::string::npos);
  // The other window's listener gets nothing once it shows a foreign page.
  EXPECT_TRUE(rig.backend.windows[1]->ran.empty());
}

TEST(Engine, EachWindowGetsTheBridgeWithItsLabelAndTheOsValues) {
  Rig rig({"main", "other"});
  rig.run([&] { rig.engine->exit(0); });
  ASSERT_EQ(rig.backend.windows.size(), 2u);
  for (const auto& window : rig.backend.windows) {
    // Three scripts per window in this order; the first, the bridge, carries the window's label
    // and the invoke key.
    ASSERT_EQ(window->scripts.size(), 3u) << "bridge, os values, link opener";
    EXPECT_NE(window->scripts[0].find(R"("label":")" + window->label() + "\""), std::string::npos);
    EXPECT_NE(window->scripts[0].find(R"("key":"key")"), std::string::npos);
  }
  EXPECT_FALSE(rig.backend.dark);
}

TEST(Engine, TheRunHandlerHoldsBackAnExitButNeverARestart) {
  struct Case {
    std::function<void(Engine&)> ask;
    int code;
  };
  const std::vector<Case> cases = {
      {[](Engine& engine) { engine.exit(3); }, 3},
      {[](Engine& engine) { engine.restart(); }, restart_exit_code},
  };
  for (const auto& c : cases) {
    Rig rig;
    int held = 0;
    const int code = rig.run([&] { c.ask(*rig.engine); },
                             [&held](RunEvent& event) {
                               // Holds back only the first exit request that can be held.
                               if (event.kind == RunEventKind::exit_requested && event.prevent_exit && held++ == 0) {
                                 event.prevent_exit();
                               }
                             });
    // A restart ends the loop with its own code even though the handler tried to hold it back.
    if (c.code == restart_exit_code) {
      EXPECT_EQ(code, restart_exit_code);
      EXPECT_FALSE(rig.backend.stalled);
    } else {
      // Held back once, and nothing asked again: the loop ran dry with the app still running.
      EXPECT_TRUE(rig.backend.stalled);
    }
  }
}

TEST(Engine, ARestartWaitsForThePagesButNotForOneThatHasStopped) {
  for (const bool answers : {true, false}) {
    Rig rig;
    const int code = rig.run([&] {
      rig.backend.windows[0]->answers = answers;
      rig.engine->restart();
    });
    EXPECT_EQ(code, restart_exit_code);
    // The page ran a script queued behind what it was sent before the loop ended.
    EXPECT_EQ(rig.backend.windows[0]->ran, std::vector<std::string>{"0"});
    // A page that answers lets the loop end at once; one that has stopped makes it wait the whole
    // restart_flush.
    EXPECT_EQ(rig.backend.quit_at, answers ? 0ms : restart_flush) << answers;
  }
}

TEST(Engine, TheLastWindowGoneAsksToExit) {
  Rig rig({"main", "other"});
  std::vector<std::size_t> windows_at_request;
  const int code = rig.run(
      [&] {
        // Destroying windows one at a time; the exit request comes only after the last, with zero
        // windows left, and the run ends with exit code 0.
        rig.engine->window_destroyed(*rig.backend.windows[1]);
        EXPECT_EQ(rig.engine->windows().size(), 1u);
        rig.engine->window_destroyed(*rig.backend.windows[0]);
      },
      [&](RunEvent& event) {
        if (event.kind == RunEventKind::exit_requested) windows_at_request.push_back(rig.engine->windows().size());
      });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(windows_at_request, std::vector<std::size_t>{0});
  EXPECT_EQ(rig.events.back(), RunEventKind::exit);
}

TEST(Engine, AQuitRequestIsBoundedByWhetherAPageCanAnswerIt) {
  struct Case {
    bool listening;
    bool page_gone;
    std::chrono::milliseconds ends_at;
  };
  // No listener ends the wait at once, a listener makes it last quit_bound, and a listener whose
  // page is gone ends it at once again.
  const Case cases[] = {
      {false, false, 0ms},
      {true, false, quit_bound},
      {true, true, 0ms},
  };
  for (const auto& c : cases) {
    Rig rig;
    bool insisted = false;
    const int code = rig.run(
        [&] {
          if (c.listening) rig.call("plugin:event|listen", {{"event", "tolvek://quit"}, {"handler", 1}});
          rig.engine->bound_quit("tolvek://quit");
          if (c.page_gone) rig.engine->page_gone(*rig.backend.windows[0]);
        },
        [&insisted](RunEvent& event) {
          // The insisting request cannot be held back.
          if (event.kind == RunEventKind::exit_requested) insisted = !event.prevent_exit;
        });
    EXPECT_EQ(code, 0);
    // When the wait ends, the exit request it sends has no prevent_exit, so it cannot be held
    // back.
    EXPECT_TRUE(insisted);
    EXPECT_EQ(rig.backend.quit_at, c.ends_at) << c.listening << c.page_gone;
  }
}

TEST(Engine, ASecondSignalShortensTheWait) {
  Rig rig;
  rig.run(
      [&] {
        rig.call("plugin:event|listen", {{"event", "tolvek://quit"}, {"handler", 1}});
        rig.engine->exit_signal();
      },
      [&](RunEvent& event) {
        // The app holds the first request back and asks its page to confirm.
        if (event.kind != RunEventKind::exit_requested || !event.prevent_exit) return;
        event.prevent_exit();
        rig.engine->bound_quit("tolvek://quit");
        // Schedules the second signal 100ms in, only on the first request; the quit then ends
        // insisted_quit after it, at 100ms plus insisted_quit.
        if (rig.backend.now == 0ms) rig.backend.after(100ms, [&rig] { rig.engine->exit_signal(); });
      });
  EXPECT_EQ(rig.backend.quit_at, 100ms + insisted_quit);
}

TEST(Engine, ANavigationAwayFromThePageIsRefusedAndAClickedLinkOpensOutside) {
  Rig rig;
  std::vector<bool> allowed;
  rig.run([&] {
    auto& window = *rig.backend.windows[0];
    // A fragment on the same page is allowed, and everything else is refused.
    allowed.push_back(rig.engine->allow_navigation(window, "tolvek://localhost/index.html#notes", false, false));
    allowed.push_back(rig.engine->allow_navigation(window, "tolvek://localhost/other.html", false, false));
    allowed.push_back(rig.engine->allow_navigation(window, "https://example.com/", false, true));
    allowed.push_back(rig.engine->allow_navigation(window, "file:///etc/passwd", true, true));
    rig.engine->exit(0);
  });
  EXPECT_EQ(allowed, (std::vector<bool>{true, false, false, false}));
  // Only the https link, whose fourth argument was true, was opened outside; the file URL was not,
  // even with both flags set.
  EXPECT_EQ(rig.backend.launched, std::vector<std::string>{"https://example.com/"});
}

}  // namespace
}  // namespace quarn::shell::engine
