#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "commands/command_table.h"
#include "support/deferred_clipboard.h"
#include "support/fake_shell.h"
#include "support/note_calls.h"

namespace quarn::testing {

struct NoteCalls::State {
  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
  app::CommandEnv env;
};

NoteCalls::NoteCalls(const filesystem::DataFolder& data) {
  auto clipboard = std::make_shared<DeferredClipboard>();
  auto app = std::make_shared<FakeAppHandle>();
  state_ = std::make_unique<State>(
      State{app,
            {app,
             app::make_app_state(data, clipboard, app::make_clip_history(), app::make_clipboard_filter_switch(),
                                 vault::Vault(data, clipboard)),
             std::make_shared<app::TaskRuntime>()}});
}

NoteCalls::~NoteCalls() = default;

std::optional<NoteAnswer> NoteCalls::call(const std::string& command, const nlohmann::json& payload) {
  auto [invoke, box] = make_invoke(command, shell::Json(payload));
  if (!commands::dispatch_command(state_->env, invoke)) return std::nullopt;
  auto answer = box->wait();
  EXPECT_TRUE(answer.has_value()) << command << " was not answered";
  if (!answer) return std::nullopt;
  return NoteAnswer{answer->ok, answer->json};
}

}  // namespace quarn::testing
