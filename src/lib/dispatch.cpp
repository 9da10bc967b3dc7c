#include "lib/dispatch.h"

#include <exception>

#include "shell/json_wipe.h"

namespace quarn::lib {
namespace {

std::string json_string(std::string_view text) {
  return AnswerJson(text).dump(-1, ' ', false, AnswerJson::error_handler_t::replace);
}

void run(const CommandRow& row, const CommandEnv& env, shell::Invoke& invoke) {
  ArgReader args(invoke.command, invoke.payload);
  CommandAnswer result;
  try {
    result = row.body(CommandCall{args, env});
  } catch (const std::exception& error) {
    // A body that throws has broken whatever mutex it held; the call is still answered once.
    result = fail(error.what());
  }
  // Answers and payloads carry passwords and secret values: their texts are zeroed once handed on.
  if (result) {
    auto text = shell::dump_wiped(*result);
    shell::wipe_json(*result);
    invoke.responder->resolve(std::move(text));
  } else {
    invoke.responder->reject(json_string(result.error()));
  }
  shell::wipe_payload(invoke.payload);
}

}  // namespace

bool dispatch_command(const CommandEnv& env, shell::Invoke& invoke) {
  return dispatch_row(find_command(invoke.command), env, invoke);
}

bool dispatch_row(const CommandRow* row, const CommandEnv& env, shell::Invoke& invoke) {
  if (row == nullptr) return false;
  if (row->asynchronous) {
    auto call = std::make_shared<shell::Invoke>(std::move(invoke));
    // The task must not own the run time: the last owner would destroy it on one of its own workers, which
    // cannot join itself. The run time drains its queue before it goes, so the task never outlives it.
    CommandEnv task_env{env.app, env.state, std::shared_ptr<TaskRuntime>(std::shared_ptr<TaskRuntime>(), env.runtime.get())};
    env.runtime->spawn([row, task_env, call] { run(*row, task_env, *call); });
    return true;
  }
  run(*row, env, invoke);
  return true;
}

}  // namespace quarn::lib
