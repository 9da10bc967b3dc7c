#include "vault/vault.h"

#include <exception>
#include <system_error>

#include "clipboard/clipboard_copy.h"
#include "platform/random.h"
#include "vault/master_password.h"

namespace quarn::vault {
namespace {

std::unexpected<std::string> fail_with(std::string_view text) { return fail(std::string(text)); }

bool has_vault_file(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  auto path = folder / vault_file_name;
  std::error_code error;
  auto entry = fs::status(path, error);
  if (error) return false;
  // A size that cannot be read answers -1: taken as a file with content, so nothing is set up over it.
  return !fs::is_regular_file(entry) || fs::file_size(path, error) > 0;
}

VaultSalt fresh_salt() {
  VaultSalt salt;
  platform::random_bytes(salt.span());
  return salt;
}

}  // namespace

struct Vault::State {
  State(filesystem::DataFolder f, std::shared_ptr<platform::Clipboard> c)
      : folder(std::move(f)), clipboard(std::move(c)) {}

  filesystem::DataFolder folder;
  std::shared_ptr<platform::Clipboard> clipboard;
  VaultSession session;
  Shared<UnlockRateLimiter> limiter;
  std::mutex file_mutex;
};

Vault::Vault(filesystem::DataFolder folder, std::shared_ptr<platform::Clipboard> clipboard)
    : state_(std::make_shared<State>(std::move(folder), std::move(clipboard))) {}

const VaultSession& Vault::session() const { return state_->session; }

const Shared<UnlockRateLimiter>& Vault::limiter() const { return state_->limiter; }

Vault::FileHold Vault::hold_file() const { return FileHold(state_->file_mutex); }

// Skipped without a word when the limiter's mutex is broken.
void Vault::clear_limiter() const {
  if (auto limiter = state_->limiter.lock()) clear_failures(**limiter);
}

Status Vault::save(const FileHold& held) const {
  auto packet = state_->session.export_packet();
  if (!packet) return fail(std::move(packet.error()));
  return saving_under(held)(*packet);
}

// The folder is resolved afresh for every save.
SavePacket Vault::saving_under(const FileHold&) const {
  return [folder = state_->folder](std::span<const std::uint8_t> packet) -> Status {
    auto path = folder.path();
    if (!path) return fail(std::move(path.error()));
    return write_secure_vault(*path, packet);
  };
}

bool Vault::is_initialized() const {
  auto folder = state_->folder.path();
  return folder && vault_config_exists(*folder);
}

bool Vault::is_unlocked() const { return state_->session.is_unlocked(); }

Status Vault::initialize(const base::SecretString& password) const {
  auto fresh = NewMasterPassword::of(password.view());
  if (!fresh) return fail(std::move(fresh.error()));
  // Never over existing secrets: a second set-up would lose what the earlier password protects.
  auto folder = state_->folder.path();
  if (!folder) return fail(std::move(folder.error()));
  if (vault_config_exists(*folder)) return fail_with(vault_text::already_initialized);
  if (has_vault_file(*folder)) return fail_with(vault_text::vault_file_exists);

  if (auto record = set_master_password(*folder, *fresh); !record) return record;
  static constexpr std::uint8_t empty_list[] = {'[', ']'};
  if (auto opened = state_->session.open(password.view(), fresh_salt(), empty_list); !opened) return opened;
  if (auto saved = save(hold_file()); !saved) return saved;
  clear_limiter();
  return {};
}

// The unlock's job for the blocking pool: it owns its copy of the password and releases (wipes) it. The file
// is read under the file lock and decrypted after it is released.
Result<LoadedVault> Vault::load_vault_blocking(base::SecretString password) const {
  auto folder = state_->folder.path();
  if (!folder) return fail(std::move(folder.error()));
  auto bytes = [&] {
    auto held = hold_file();
    return read_vault_bytes(*folder);
  }();
  if (!bytes) return fail(std::move(bytes.error()));
  return decrypt_vault_bytes(*bytes, password.view());
}

// The steps after the password was verified, on the blocking pool: the load, and the save a legacy file asks for.
Status Vault::finish_unlock(Clock::time_point asked_at, const base::SecretString& password) const {
  auto loaded = [&]() -> Result<LoadedVault> {
    try {
      return load_vault_blocking(password);
    } catch (const std::exception& error) {
      return fail(std::string(vault_text::unlock_task_failed) + error.what());
    }
  }();
  if (!loaded) return fail(std::move(loaded.error()));
  // The file was read after `asked_at`, under the file lock, so it holds every save answered before. When the
  // session changed since, that change stands: the session is left as it is, as if this unlock had taken
  // effect just before it.
  auto opened = state_->session.open_unless_changed(asked_at, password.view(), loaded->salt, loaded->plaintext.span());
  loaded->plaintext.clear();
  if (!opened) return fail(std::move(opened.error()));

  if (*opened && (loaded->was_v2 || loaded->was_v1)) {
    auto held = hold_file();
    if (loaded->was_v2) {
      if (auto rekeyed = state_->session.rekey(password.view(), fresh_salt()); !rekeyed) return rekeyed;
    }
    if (auto saved = save(held); !saved) return saved;
  }
  clear_limiter();
  return {};
}

void Vault::unlock(const base::SecretString& password, Clock::time_point asked_at, const RunBlocking& run_blocking,
                   UnlockDone done) const {
  {
    auto limiter = state_->limiter.lock();
    if (!limiter) return done(fail_with(vault_text::limiter_poisoned));
    if (auto allowed = check_unlock_allowed(**limiter, UnlockRateLimiter::Clock::now()); !allowed) {
      return done(std::move(allowed));
    }
  }
  auto folder = state_->folder.path();
  if (!folder) return done(fail(std::move(folder.error())));
  auto verified = verify_master_password(*folder, password.view());
  if (!verified) return done(fail(std::move(verified.error())));
  if (!*verified) {
    if (auto limiter = state_->limiter.lock()) record_failure(**limiter, UnlockRateLimiter::Clock::now());
    return done(fail_with(vault_text::invalid_password));
  }

  // The rest answers from the blocking pool itself: it reads, decrypts, may re-key (a key derivation) and
  // write the file, all blocking work, so none of it goes back to a task worker.
  run_blocking([self = *this, asked_at, copy = password, done = std::move(done)]() mutable {
    done(or_exception_text([&] { return self.finish_unlock(asked_at, copy); }));
  });
}

void Vault::lock() const { state_->session.lock(); }

Result<std::vector<SecretMetadata>> Vault::list_metadata() const { return state_->session.list_metadata(); }

Result<std::string> Vault::reveal(std::uint64_t index) const {
  auto value = state_->session.secret_value(index);
  if (!value) return fail(std::move(value.error()));
  return std::string(value->view());
}

Status Vault::copy(std::uint64_t index) const {
  auto value = state_->session.secret_value(index);
  if (!value) return fail(std::move(value.error()));
  base::SecretString handed_over(value->view());
  auto copied =
      clipboard::copy_with_auto_clear(state_->clipboard, std::move(handed_over), clipboard::secret_clear_delay);
  value->clear();
  return copied;
}

Status Vault::add(base::SecretString name, base::SecretString path, base::SecretString value) const {
  if (auto valid = validate_secret_path(path.view()); !valid) return valid;
  auto held = hold_file();
  return state_->session.add(std::move(name), std::move(path), std::move(value), saving_under(held));
}

Status Vault::remove(std::uint64_t index) const {
  auto held = hold_file();
  return state_->session.remove(index, saving_under(held));
}

}  // namespace quarn::vault
