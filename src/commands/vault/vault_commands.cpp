#include "commands/vault/vault_commands.h"

#include "clipboard/clipboard_copy.h"

#include <sys/stat.h>

#include <exception>

#include "commands/vault/unlock_rate_limiter.h"
#include "filesystem/data_dir.h"
#include "filesystem/vault_config.h"
#include "vault_session/master_password.h"
#include "platform/random.h"
#include "vault_session/vault_file.h"

namespace quarn::commands::vault {
namespace {

using vault_session::VaultSalt;

std::unexpected<std::string> fail_with(std::string_view text) { return fail(std::string(text)); }

// Skipped without a word when the limiter's mutex is broken.
void clear_limiter(AppState& state) {
  if (auto limiter = state.unlock_limiter.lock()) clear_failures(**limiter);
}

bool has_vault_file(const std::filesystem::path& folder) {
  struct stat entry {};
  auto path = folder / vault_session::vault_file_name;
  return ::stat(path.c_str(), &entry) == 0 && (!S_ISREG(entry.st_mode) || entry.st_size > 0);
}

Status save_unlocked_vault(AppState& state, const vault_session::VaultFileLock& held) {
  auto packet = vault_session::vault_session_export(state.vault_state);
  if (!packet) return fail(std::move(packet.error()));
  return vault_session::write_secure_vault(held, *packet);
}

vault_session::SavePacket saving_under(const vault_session::VaultFileLock& held) {
  return [&held](std::span<const std::uint8_t> packet) { return vault_session::write_secure_vault(held, packet); };
}

Status save_unlocked_vault(AppState& state) {
  vault_session::VaultFileLock held;
  return save_unlocked_vault(state, held);
}

VaultSalt fresh_salt() {
  VaultSalt salt;
  platform::random_bytes(salt.span());
  return salt;
}

Status check_limiter(AppState& state) {
  auto limiter = state.unlock_limiter.lock();
  if (!limiter) return fail_with(vault_command_text::limiter_poisoned);
  return check_unlock_allowed(**limiter, UnlockRateLimiter::Clock::now());
}

Result<vault_session::LoadedVault> load_or_task_failure(platform::SecretString password) {
  try {
    return vault_session::load_vault_blocking(std::move(password));
  } catch (const std::exception& error) {
    return fail(std::string(vault_command_text::unlock_task_failed) + error.what());
  }
}

// The steps after the password was verified, on the blocking pool: the load, and the save a legacy file asks for.
Status finish_unlock(AppState& state, lib::TaskRuntime::Clock::time_point started, const platform::SecretString& password) {
  auto loaded = load_or_task_failure(password);
  if (!loaded) return fail(std::move(loaded.error()));
  // The file was read after `started`, under the vault file lock, so it holds every save answered before.
  // When the session changed since, that change stands: the session is left as it is, as if this unlock had
  // taken effect just before it.
  auto opened = vault_session::vault_session_open_unless_changed(state.vault_state, started, password.view(),
                                                                 loaded->salt, loaded->plaintext.span());
  loaded->plaintext.clear();
  if (!opened) return fail(std::move(opened.error()));

  if (*opened && (loaded->was_v2 || loaded->was_v1)) {
    vault_session::VaultFileLock held;
    if (loaded->was_v2) {
      if (auto rekeyed = vault_session::vault_session_rekey(state.vault_state, password.view(), fresh_salt()); !rekeyed) {
        return rekeyed;
      }
    }
    if (auto saved = save_unlocked_vault(state, held); !saved) return saved;
  }
  clear_limiter(state);
  return {};
}

}  // namespace

bool is_vault_initialized() { return filesystem::vault_config_exists(); }

bool is_vault_unlocked(const AppState& state) { return vault_session::vault_session_is_unlocked(state.vault_state); }

Status initialize_vault(AppState& state, const platform::SecretString& password) {
  if (password.size() < filesystem::min_master_password_bytes) {
    return fail_with(filesystem::vault_config_text::too_short);
  }
  // Never over existing secrets: a second set-up would lose what the earlier password protects.
  auto folder = filesystem::data_dir();
  if (!folder) return fail(std::move(folder.error()));
  if (filesystem::vault_config_exists(*folder)) return fail_with(vault_command_text::already_initialized);
  if (has_vault_file(*folder)) return fail_with(vault_command_text::vault_file_exists);

  if (auto record = vault_session::set_master_password(password.view()); !record) return record;
  static constexpr std::uint8_t empty_list[] = {'[', ']'};
  if (auto opened = vault_session::vault_session_open(state.vault_state, password.view(), fresh_salt(), empty_list);
      !opened) {
    return opened;
  }
  if (auto saved = save_unlocked_vault(state); !saved) return saved;
  clear_limiter(state);
  return {};
}

void unlock_vault(std::shared_ptr<AppState> state, lib::TaskRuntime& runtime, const platform::SecretString& password,
                  UnlockDone done) {
  // Whatever changes the session after the unlock was asked for (a lock, a save, another unlock) is newer.
  const auto started = lib::TaskRuntime::task_spawned_at().value_or(lib::TaskRuntime::Clock::now());
  if (auto allowed = check_limiter(*state); !allowed) return done(std::move(allowed));

  auto verified = vault_session::verify_master_password(password.view());
  if (!verified) return done(fail(std::move(verified.error())));
  if (!*verified) {
    if (auto limiter = state->unlock_limiter.lock()) record_failure(**limiter, UnlockRateLimiter::Clock::now());
    return done(fail_with(vault_command_text::invalid_password));
  }

  // The rest answers from the blocking pool itself: it reads, decrypts, may re-key (a key derivation) and
  // write the file, all blocking work, so none of it goes back to a task worker.
  runtime.spawn_blocking([state = std::move(state), started, copy = password, done = std::move(done)]() mutable {
    done(or_exception_text([&] { return finish_unlock(*state, started, copy); }));
  });
}

void lock_vault(AppState& state) { vault_session::vault_session_lock(state.vault_state); }

Result<std::vector<vault_session::SecretMetadata>> list_secret_metadata(AppState& state) {
  return vault_session::vault_session_list_metadata(state.vault_state);
}

Result<std::string> reveal_secret_value(AppState& state, std::uint64_t index) {
  auto value = vault_session::vault_session_secret_value(state.vault_state, index);
  if (!value) return fail(std::move(value.error()));
  return std::string(value->view());
}

Status copy_secret_to_clipboard(AppState& state, std::uint64_t index) {
  auto value = vault_session::vault_session_secret_value(state.vault_state, index);
  if (!value) return fail(std::move(value.error()));
  platform::SecretString handed_over(value->view());
  auto copied = clipboard::copy_with_auto_clear(state.clipboard, std::move(handed_over));
  value->clear();
  return copied;
}

// A change and its save go together under the vault file lock: an unlock reads the file either before the
// change, and then sees the session changed, or after the save. A change whose save fails is undone, so the
// session always holds what the file holds.
Status add_secret(AppState& state, platform::SecretString name, platform::SecretString path, platform::SecretString value) {
  if (auto valid = vault_session::validate_secret_path(path.view()); !valid) return valid;
  vault_session::VaultFileLock held;
  return vault_session::vault_session_add(state.vault_state, std::move(name), std::move(path), std::move(value),
                                          saving_under(held));
}

Status delete_secret(AppState& state, std::uint64_t index) {
  vault_session::VaultFileLock held;
  return vault_session::vault_session_delete(state.vault_state, index, saving_under(held));
}

}  // namespace quarn::commands::vault
