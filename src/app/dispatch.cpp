#include "app/dispatch.h"

#include <mutex>

#include "base/json_string.h"
#include "base/json_wipe.h"

namespace quarn::app {

class PendingAnswer {
 public:
  explicit PendingAnswer(std::unique_ptr<shell::Responder> responder) : responder_(std::move(responder)) {}

  // Answers and payloads carry passwords and secret values: the answer's texts are zeroed once handed on,
  // a second answer included.
  void give(CommandAnswer result) {
    std::unique_ptr<shell::Responder> responder;
    {
      std::lock_guard lock(mutex_);
      responder = std::move(responder_);
    }
    if (result) {
      auto text = base::dump_wiped(*result);
      base::wipe_json(*result);
      if (responder) responder->resolve(std::move(text));
    } else if (responder) {
      responder->reject(base::json_string(result.error()));
    }
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<shell::Responder> responder_;
};

void CommandCompletion::operator()(CommandAnswer answer) {
  if (auto pending = std::move(pending_)) pending->give(std::move(answer));
}

namespace {

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

void run(const CommandRow& row, const CommandEnv& env, shell::Invoke& invoke) {
  ArgReader args(invoke.command, invoke.payload);
  const CommandCall call{args, env};
  auto pending = std::make_shared<PendingAnswer>(std::move(invoke.responder));
  auto ran = or_exception_text([&]() -> Status {
    std::visit(overloaded{[&](CommandBody body) { pending->give(body(call)); },
                          [&](DeferredBody body) { body(call, CommandCompletion(pending)); }},
               row.body);
    return {};
  });
  // A body that threw is answered with its text, unless it had answered already.
  if (!ran) pending->give(fail(std::move(ran.error())));
  base::wipe_payload(invoke.payload);
}

}  // namespace

bool dispatch_row(const CommandRow* row, const CommandEnv& env, shell::Invoke& invoke) {
  if (row == nullptr) return false;
  if (row->asynchronous) {
    auto call = std::make_shared<shell::Invoke>(std::move(invoke));
    // The task must not own the run time: the last owner would destroy it on one of its own workers, which
    // cannot join itself. The run time drains its queues before it goes, so neither the task nor the
    // blocking work it hands on outlives it.
    CommandEnv task_env{env.app, env.state,
                        std::shared_ptr<TaskRuntime>(std::shared_ptr<TaskRuntime>(), env.runtime.get())};
    env.runtime->spawn([row, task_env, call] { run(*row, task_env, *call); });
    return true;
  }
  run(*row, env, invoke);
  return true;
}

}  // namespace quarn::app
