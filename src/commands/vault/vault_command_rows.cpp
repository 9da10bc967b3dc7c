/*
 * Binds the vault command names to the shared vault. Every row except unlock_vault answers before
 * returning; unlock_vault, marked by its third field, answers later through a callback after
 * blocking work. Each argument is read first, and its error ends the call before the vault is
 * touched.
 */
#include "app/task_runtime.h"
#include "commands/command_table.h"
#include "vault/vault.h"

namespace quarn::commands::vault {

using namespace quarn::app;  // the rows' vocabulary
namespace {

void unlock(const CommandCall& call, CommandCompletion done) {
  auto password = call.args.secret_text("password");
  if (!password) return done(fail(std::move(password.error())));
  // Whatever changes the session after the unlock was asked for (a lock, a save, another unlock) is newer.
  const auto asked_at = TaskRuntime::task_spawned_at().value_or(TaskRuntime::Clock::now());
  // The runtime pointer is captured by value, so the spawning callback does not reach back into
  // call.
  auto runtime = call.env.runtime;
  call.env.state->vault.unlock(
      *password, asked_at, [runtime](quarn::vault::Vault::BlockingJob job) { runtime->spawn_blocking(std::move(job)); },
      [done = std::move(done)](Status status) mutable { done(answer(std::move(status))); });
}

CommandAnswer initialize(const CommandCall& call) {
  auto password = call.args.secret_text("password");
  if (!password) return fail(std::move(password.error()));
  return answer(call.env.state->vault.initialize(*password));
}

CommandAnswer list_metadata(const CommandCall& call) {
  auto list = call.env.state->vault.list_metadata();
  if (!list) return fail(std::move(list.error()));
  return quarn::vault::secret_metadata_json(*list);
}

CommandAnswer reveal(const CommandCall& call) {
  auto index = call.args.index("index");
  if (!index) return fail(std::move(index.error()));
  return answer(call.env.state->vault.reveal(*index));
}

CommandAnswer copy(const CommandCall& call) {
  auto index = call.args.index("index");
  if (!index) return fail(std::move(index.error()));
  return answer(call.env.state->vault.copy(*index));
}

CommandAnswer add(const CommandCall& call) {
  auto name = call.args.secret_text("name");
  if (!name) return fail(std::move(name.error()));
  auto path = call.args.secret_text("path");
  if (!path) return fail(std::move(path.error()));
  auto value = call.args.secret_text("value");
  if (!value) return fail(std::move(value.error()));
  // The three texts are moved into the vault rather than copied.
  return answer(call.env.state->vault.add(std::move(*name), std::move(*path), std::move(*value)));
}

CommandAnswer remove(const CommandCall& call) {
  auto index = call.args.index("index");
  if (!index) return fail(std::move(index.error()));
  return answer(call.env.state->vault.remove(*index));
}

const CommandRow rows[] = {
    {"lock_vault",
     [](const CommandCall& call) -> CommandAnswer {
       // Locking answers with no value, whatever state the vault was in.
       call.env.state->vault.lock();
       return no_value();
     }},
    {"unlock_vault", unlock, true},
    {"is_vault_unlocked",
     [](const CommandCall& call) -> CommandAnswer { return AnswerJson(call.env.state->vault.is_unlocked()); }},
    {"is_vault_initialized",
     [](const CommandCall& call) -> CommandAnswer { return AnswerJson(call.env.state->vault.is_initialized()); }},
    {"initialize_vault", initialize},
    {"list_secret_metadata", list_metadata},
    {"reveal_secret_value", reveal},
    {"copy_secret_to_clipboard", copy},
    {"add_secret", add},
    {"delete_secret", remove},
};

}  // namespace

std::span<const CommandRow> command_rows() { return rows; }

}  // namespace quarn::commands::vault
