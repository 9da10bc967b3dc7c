#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secret_memory.h"
#include "base/shared.h"
#include "filesystem/data_dir.h"
#include "platform/clipboard.h"
#include "vault/session.h"
#include "vault/unlock_rate_limiter.h"
#include "vault/vault_file.h"

namespace quarn::vault {

namespace vault_text {
inline constexpr std::string_view already_initialized = "Vault is already initialized";
inline constexpr std::string_view vault_file_exists = "A vault file already exists";
inline constexpr std::string_view limiter_poisoned = "Rate limiter lock poisoned";
inline constexpr std::string_view invalid_password = "Invalid password";
inline constexpr std::string_view unlock_task_failed = "Unlock task failed: ";
}  // namespace vault_text

// The secrets vault of one data folder: the master-password record, the vault file and its lock, the unlocked
// session and the unlock rate limiter. Shared by handle: copies are the same vault. One Vault per data folder
// in a process, since the file lock is its own.
class Vault {
 public:
  using Clock = VaultSession::Clock;
  using UnlockDone = std::move_only_function<void(Status)>;
  using BlockingJob = std::move_only_function<void()>;
  // Runs a job off the caller's thread, on a pool for blocking work.
  using RunBlocking = std::function<void(BlockingJob)>;

  // Held, it keeps saves and the file reads of unlocks waiting. A save holds it from its change of the
  // session to the rename and an unlock while it reads the file, so that an unlock never reads a file that
  // lags behind a change it does not see. Taken before the session's mutex, never while holding it.
  class FileHold {
   public:
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;
    FileHold(FileHold&&) = default;

   private:
    friend class Vault;
    explicit FileHold(std::mutex& mutex) : hold_(mutex) {}
    std::unique_lock<std::mutex> hold_;
  };

  Vault(filesystem::DataFolder folder, std::shared_ptr<platform::Clipboard> clipboard);

  // Whether the master-password record exists; the vault file plays no part.
  [[nodiscard]] bool is_initialized() const;
  [[nodiscard]] bool is_unlocked() const;

  // Sets up a data folder that has neither a master-password record nor a vault file: the record, then an
  // empty unlocked vault written as the first vault.enc.
  [[nodiscard]] Status initialize(const base::SecretString& password) const;

  // Checks the limiter and the record on the calling thread, then hands a copy of the password to
  // `run_blocking`, whose job loads and decrypts vault.enc, opens the session, rewrites a version-1 or
  // version-2 file as version 3 and calls `done`; a refusal calls it at once. A lock, a change or another
  // unlock of the session from `asked_at` on is newer: then the session stays as that left it, and the
  // unlock answers as if it had taken effect just before.
  void unlock(const base::SecretString& password, Clock::time_point asked_at, const RunBlocking& run_blocking,
              UnlockDone done) const;

  void lock() const;

  [[nodiscard]] Result<std::vector<SecretMetadata>> list_metadata() const;

  // A plain copy for the page's answer; the session's wiped copy is released as soon as it exists.
  [[nodiscard]] Result<std::string> reveal(std::uint64_t index) const;

  // Hands a second copy of the value to the timed clipboard copy, which owns it from then on; the session's
  // copy is wiped right after, whatever the outcome.
  [[nodiscard]] Status copy(std::uint64_t index) const;

  // The path is checked before the session is. A change and its save go together under the file lock, and a
  // change whose save fails is undone, so the session always holds what the file holds.
  [[nodiscard]] Status add(base::SecretString name, base::SecretString path, base::SecretString value) const;
  [[nodiscard]] Status remove(std::uint64_t index) const;

  [[nodiscard]] FileHold hold_file() const;

  // The parts themselves, for the quit's lock and for tests that look inside or break a mutex.
  [[nodiscard]] const VaultSession& session() const;
  [[nodiscard]] const Shared<UnlockRateLimiter>& limiter() const;

 private:
  struct State;
  Status finish_unlock(Clock::time_point asked_at, const base::SecretString& password) const;
  Result<LoadedVault> load_vault_blocking(base::SecretString password) const;
  Status save(const FileHold& held) const;
  SavePacket saving_under(const FileHold& held) const;
  void clear_limiter() const;

  std::shared_ptr<State> state_;
};

}  // namespace quarn::vault
