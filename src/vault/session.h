#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/secret_memory.h"
#include "base/shared.h"
#include "vault/key_derivation.h"

namespace quarn::vault {

namespace session_text {
inline constexpr std::string_view poisoned = "Vault session lock poisoned";
inline constexpr std::string_view locked = "Vault is locked";
inline constexpr std::string_view not_found = "Secret not found";
inline constexpr std::string_view empty_name = "Secret name cannot be empty";
inline constexpr std::string_view empty_path = "Secret path cannot be empty";
inline constexpr std::string_view invalid_path = "Invalid secret path";
inline constexpr std::string_view empty_value = "Secret value cannot be empty";
inline constexpr std::string_view invalid_json = "Invalid secrets JSON: ";
}  // namespace session_text

// One stored secret. Its three texts are wiped, name first, when it is dropped.
struct SecretItem {
  base::SecretString name;
  base::SecretString path;
  base::SecretString value;

  SecretItem(base::SecretString n, base::SecretString p, base::SecretString v)
      : name(std::move(n)), path(std::move(p)), value(std::move(v)) {}
  SecretItem(SecretItem&&) noexcept = default;
  SecretItem& operator=(SecretItem&&) noexcept = default;
  SecretItem(const SecretItem&) = delete;
  SecretItem& operator=(const SecretItem&) = delete;
  ~SecretItem() { wipe_secret_item(*this); }

  friend void wipe_secret_item(SecretItem& item) {
    item.name.clear();
    item.path.clear();
    item.value.clear();
  }
};

using SecretItems = std::vector<SecretItem, base::ZeroingAllocator<SecretItem>>;

// The state of an unlocked vault. `key` is always the vault key derivation of the master password over
// `salt`. Wiped when dropped.
struct UnlockedVault {
  VaultKey key;
  VaultSalt salt;
  SecretItems secret_items;

  UnlockedVault(VaultKey k, VaultSalt s, SecretItems items)
      : key(std::move(k)), salt(std::move(s)), secret_items(std::move(items)) {}
  UnlockedVault(UnlockedVault&&) noexcept = default;
  UnlockedVault& operator=(UnlockedVault&&) = delete;  // replacing goes through reset(), which wipes
  UnlockedVault(const UnlockedVault&) = delete;
  UnlockedVault& operator=(const UnlockedVault&) = delete;
  ~UnlockedVault();
};

// Key and salt, every secret's texts in list order, then the list itself, its whole storage included.
void wipe_unlocked_vault(UnlockedVault& vault);

// One secret as the page lists it, without its value.
struct SecretMetadata {
  std::uint64_t index;
  std::string name;
  std::string path;
};

// Compact JSON: [{"index":0,"name":"...","path":"..."}, ...].
nlohmann::ordered_json secret_metadata_json(const std::vector<SecretMetadata>& list);

// Stores the packet of a changed vault (writes the vault file); the change stands only when it succeeds.
using SavePacket = std::function<Status(std::span<const std::uint8_t> packet)>;

// Empty means locked. Shared by handle: copies share one vault. It keeps the instant of its last change
// (open, lock, add, delete, re-key), taken while the mutex is held, so that an unlock can tell whether
// anything happened to the session after the unlock was asked for.
class VaultSession {
 public:
  using Clock = std::chrono::steady_clock;
  using Contents = Shared<std::optional<UnlockedVault>>;

  VaultSession() : contents_(std::in_place, std::nullopt) {}

  // Drops the unlocked vault, if any; a broken session is left as it is. Never fails.
  void lock() const;

  // True when unlocked; false when locked or broken.
  [[nodiscard]] bool is_unlocked() const;

  [[nodiscard]] Result<std::vector<SecretMetadata>> list_metadata() const;

  // A self-wiping copy of the secret's value.
  [[nodiscard]] Result<base::SecretString> secret_value(std::uint64_t index) const;

  // Consumes the three texts whatever the outcome. With `save`, the vault with the new secret is exported and
  // saved while the session's mutex is held, and a failed export or save takes the secret out again (wiped):
  // the session then is exactly as before the call, as the file is.
  [[nodiscard]] Status add(base::SecretString name, base::SecretString path, base::SecretString value,
                           const SavePacket& save = {}) const;

  // With `save` as for add: a failed export or save puts the secret back in its place.
  [[nodiscard]] Status remove(std::uint64_t index, const SavePacket& save = {}) const;

  // One version-3 cipher packet of the secret list under the vault's key and salt.
  [[nodiscard]] Result<std::vector<std::uint8_t>> export_packet() const;

  // Builds the vault before taking the session's mutex, then replaces (and wipes) whatever the session held.
  [[nodiscard]] Status open(std::string_view password, const VaultSalt& salt,
                            std::span<const std::uint8_t> plaintext) const;

  // As open, but the new vault takes its place only when nothing changed the session from `since` on. False
  // when something did: that change is newer than the file the vault was read from, so the session stays as
  // it is and the new vault is wiped.
  [[nodiscard]] Result<bool> open_unless_changed(Clock::time_point since, std::string_view password,
                                                 const VaultSalt& salt, std::span<const std::uint8_t> plaintext) const;

  // Derives the key over a new salt, holding the mutex; the old key is zeroed before the new one is stored.
  [[nodiscard]] Status rekey(std::string_view password, const VaultSalt& new_salt) const;

  // The guarded vault itself, for a caller that must reach past the operations (tests break or fill it).
  [[nodiscard]] const Contents& contents() const { return contents_; }
  [[nodiscard]] bool is_broken() const { return contents_.is_broken(); }

 private:
  Result<bool> open_session(std::optional<Clock::time_point> since, std::string_view password, const VaultSalt& salt,
                            std::span<const std::uint8_t> plaintext) const;
  // Read and set only while holding the contents' mutex.
  Clock::time_point& changed_at() const { return *changed_at_; }

  Contents contents_;
  std::shared_ptr<Clock::time_point> changed_at_ = std::make_shared<Clock::time_point>();
};

// The rules for a new secret's path.
[[nodiscard]] Status validate_secret_path(std::string_view path);

// The unlocked vault of a plaintext secret list, its key derived over `salt`.
[[nodiscard]] Result<UnlockedVault> open_unlocked_vault(std::string_view password, const VaultSalt& salt,
                                                        std::span<const std::uint8_t> plaintext);

// The secret list as compact JSON, encrypted as a version-3 packet with the vault's key and salt.
[[nodiscard]] Result<std::vector<std::uint8_t>> encrypt_secret_list(const UnlockedVault& vault);

// The plaintext secret list of the vault, written byte for byte in its stored form.
base::SecretBytes write_secret_list(const SecretItems& items);

}  // namespace quarn::vault
