#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/task_runtime.h"
#include "base/command_args.h"
#include "base/result.h"
#include "shell/interface.h"

namespace quarn::app {

// The argument reader lives in the base; the command rows name it as their own.
using base::ArgReader;

// Answers keep their keys in the order of the record's definition.
using AnswerJson = nlohmann::ordered_json;
using CommandAnswer = Result<AnswerJson>;

// What the dispatcher hands the commands: the application handle, the managed state, the run time.
struct CommandEnv {
  std::shared_ptr<shell::AppHandle> app;
  std::shared_ptr<AppState> state;
  std::shared_ptr<TaskRuntime> runtime;
};

struct CommandCall {
  const ArgReader& args;
  const CommandEnv& env;
};

using CommandBody = CommandAnswer (*)(const CommandCall& call);

// The one answer of a call still to be given, shared by the dispatch and the body's completion.
class PendingAnswer;

// Answers its call, from any thread; only the first answer of a call counts. Move-only: whoever holds it
// owes the answer. One that goes unanswered leaves the call to the shell, which answers it as dropped.
class CommandCompletion {
 public:
  explicit CommandCompletion(std::shared_ptr<PendingAnswer> pending) : pending_(std::move(pending)) {}
  CommandCompletion(CommandCompletion&&) noexcept = default;
  CommandCompletion& operator=(CommandCompletion&&) noexcept = default;
  CommandCompletion(const CommandCompletion&) = delete;
  CommandCompletion& operator=(const CommandCompletion&) = delete;

  void operator()(CommandAnswer answer);

 private:
  std::shared_ptr<PendingAnswer> pending_;
};

// A body that reads the call's arguments before it returns (the payload is wiped then) and answers through
// its completion, at once or later from another thread.
using DeferredBody = void (*)(const CommandCall& call, CommandCompletion done);

struct CommandRow {
  std::string_view name;
  std::variant<CommandBody, DeferredBody> body;
  // Runs as a task on the run time instead of within the dispatch.
  bool asynchronous = false;
};

// The body's answer for a command that has no value.
inline CommandAnswer no_value() { return AnswerJson(nullptr); }

// Lifts a body's result into an answer.
template <class T>
CommandAnswer answer(Result<T> result) {
  if (!result) return fail(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return AnswerJson(nullptr);
  } else {
    return AnswerJson(std::move(*result));
  }
}

}  // namespace quarn::app
