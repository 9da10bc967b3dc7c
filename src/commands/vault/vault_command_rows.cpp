#include "commands/vault/vault_commands.h"
#include "lib/command_table.h"

namespace quarn::lib {
namespace {

namespace vault = commands::vault;

void unlock(const CommandCall& call, CommandCompletion done) {
  auto password = call.args.secret_text("password");
  if (!password) return done(fail(std::move(password.error())));
  vault::unlock_vault(call.env.state, *call.env.runtime, *password,
                      [done = std::move(done)](Status status) mutable { done(answer(std::move(status))); });
}

CommandAnswer initialize(const CommandCall& call) {
  auto password = call.args.secret_text("password");
  if (!password) return fail(std::move(password.error()));
  return answer(vault::initialize_vault(*call.env.state, *password));
}

CommandAnswer list_metadata(const CommandCall& call) {
  auto list = vault::list_secret_metadata(*call.env.state);
  if (!list) return fail(std::move(list.error()));
  return vault_session::secret_metadata_json(*list);
}

CommandAnswer reveal(const CommandCall& call) {
  auto index = call.args.index("index");
  if (!index) return fail(std::move(index.error()));
  return answer(vault::reveal_secret_value(*call.env.state, *index));
}

CommandAnswer copy(const CommandCall& call) {
  auto index = call.args.index("index");
  if (!index) return fail(std::move(index.error()));
  return answer(vault::copy_secret_to_clipboard(*call.env.state, *index));
}

CommandAnswer add(const CommandCall& call) {
  auto name = call.args.secret_text("name");
  if (!name) return fail(std::move(name.error()));
  auto path = call.args.secret_text("path");
  if (!path) return fail(std::move(path.error()));
  auto value = call.args.secret_text("value");
  if (!value) return fail(std::move(value.error()));
  return answer(vault::add_secret(*call.env.state, std::move(*name), std::move(*path), std::move(*value)));
}

CommandAnswer remove(const CommandCall& call) {
  auto index = call.args.index("index");
  if (!index) return fail(std::move(index.error()));
  return answer(vault::delete_secret(*call.env.state, *index));
}

const CommandRow rows[] = {
    {"lock_vault", [](const CommandCall& call) -> CommandAnswer {
       vault::lock_vault(*call.env.state);
       return no_value();
     }},
    {"unlock_vault", unlock, true},
    {"is_vault_unlocked", [](const CommandCall& call) -> CommandAnswer {
       return AnswerJson(vault::is_vault_unlocked(*call.env.state));
     }},
    {"is_vault_initialized", [](const CommandCall&) -> CommandAnswer { return AnswerJson(vault::is_vault_initialized()); }},
    {"initialize_vault", initialize},
    {"list_secret_metadata", list_metadata},
    {"reveal_secret_value", reveal},
    {"copy_secret_to_clipboard", copy},
    {"add_secret", add},
    {"delete_secret", remove},
};

}  // namespace

std::span<const CommandRow> vault_command_rows() { return rows; }

}  // namespace quarn::lib
