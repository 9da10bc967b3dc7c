#pragma once

#include <string>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "commands/command_table.h"
#include "support/deferred_clipboard.h"
#include "support/fake_shell.h"

namespace quarn::testing {

// A fresh quarn::app::AppState, a recording shell and a run time, and a way to call a command as the page does. The
// state's data folder is the user's and its clipboard the X11 one made on first use; a fixture of its own hands
// in others, and its vault works on the same.
class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture() : CommandFixture(filesystem::DataFolder::of_user(), std::make_shared<DeferredClipboard>()) {}
  CommandFixture(const filesystem::DataFolder& data, const std::shared_ptr<platform::Clipboard>& clipboard)
      : app_(std::make_shared<FakeAppHandle>()),
        env_{app_,
             quarn::app::make_app_state(data, clipboard, quarn::app::make_clip_history(),
                                        quarn::app::make_clipboard_filter_switch(), vault::Vault(data, clipboard)),
             std::make_shared<app::TaskRuntime>()} {}

  // Dispatches and waits for the one answer; nullopt when the name was unknown.
  std::optional<Answer> call(const std::string& command, shell::InvokePayload payload = shell::Json::object()) {
    auto [invoke, box] = make_invoke(command, std::move(payload));
    if (!commands::dispatch_command(env_, invoke)) return std::nullopt;
    auto answer = box->wait();
    EXPECT_TRUE(answer.has_value()) << command << " was not answered";
    return answer;
  }

  // Parses text as a payload.
  static shell::InvokePayload json(const std::string& text) { return shell::Json::parse(text); }

  quarn::app::AppState& state() { return *env_.state; }

  std::shared_ptr<FakeAppHandle> app_;
  app::CommandEnv env_;
};

}  // namespace quarn::testing
