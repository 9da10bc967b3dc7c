#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_state.h"
#include "base/result.h"
#include "lib/task_runtime.h"
#include "base/secret_memory.h"
#include "vault_session/vault_session.h"

namespace quarn::commands::vault {

namespace vault_command_text {
inline constexpr std::string_view already_initialized = "Vault is already initialized";
inline constexpr std::string_view vault_file_exists = "A vault file already exists";
inline constexpr std::string_view limiter_poisoned = "Rate limiter lock poisoned";
inline constexpr std::string_view invalid_password = "Invalid password";
inline constexpr std::string_view unlock_task_failed = "Unlock task failed: ";
}  // namespace vault_command_text

bool is_vault_initialized();
bool is_vault_unlocked(const AppState& state);

// Sets up a data folder that has neither a master-password record nor a vault file: the record, then an
// empty unlocked vault written as the first vault.enc.
[[nodiscard]] Status initialize_vault(AppState& state, const platform::SecretString& password);

using UnlockDone = std::move_only_function<void(Status)>;

// Checks the limiter and the record on the calling task, then hands a copy of the password to the blocking
// pool, which loads and decrypts vault.enc, opens the session, rewrites a version-1 or version-2 file as
// version 3 and calls `done`; a refusal calls it at once. A lock, a change or another unlock of the session
// after the call is newer: then the session stays as that left it, and the unlock answers as if it had
// taken effect just before.
void unlock_vault(std::shared_ptr<AppState> state, lib::TaskRuntime& runtime, const platform::SecretString& password,
                  UnlockDone done);

void lock_vault(AppState& state);

[[nodiscard]] Result<std::vector<vault_session::SecretMetadata>> list_secret_metadata(AppState& state);

// A plain copy for the page's answer; the session's wiped copy is released as soon as it exists.
[[nodiscard]] Result<std::string> reveal_secret_value(AppState& state, std::uint64_t index);

// Hands a second copy of the value to the timed clipboard copy, which owns it from then on; the session's copy
// is wiped right after, whatever the outcome.
[[nodiscard]] Status copy_secret_to_clipboard(AppState& state, std::uint64_t index);

[[nodiscard]] Status add_secret(AppState& state, platform::SecretString name, platform::SecretString path,
                                platform::SecretString value);

[[nodiscard]] Status delete_secret(AppState& state, std::uint64_t index);

}  // namespace quarn::commands::vault
