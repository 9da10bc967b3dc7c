/*
 * Keeps the session's unlocked vault behind a shared mutex, builds that vault from a plaintext
 * secret list, and turns it back into an encrypted packet. Each operation first goes through
 * unlocked(), which fails on a broken lock or a locked session and otherwise returns the held
 * guard. Every change stamps changed_at while the guard is held, and open_unless_changed compares
 * against that stamp. add and remove change the list first, then save through save_changed, and
 * undo the change when saving fails.
 */
#include "vault/session.h"

#include "base/utf8.h"
#include "base/white_space.h"
#include "vault/cipher_packet.h"
#include "vault/secret_list.h"

namespace quarn::vault {
namespace {

using Guard = VaultSession::Contents::Guard;

// The session's two standard checks; on success the guard holds an unlocked vault.
Result<Guard> unlocked(const VaultSession::Contents& contents) {
  // An empty guard means the shared contents are broken.
  auto guard = contents.lock();
  if (!guard) return fail(std::string(session_text::poisoned));
  if (!(*guard)->has_value()) return fail(std::string(session_text::locked));
  // Moving the guard out keeps the mutex held for the caller's whole operation.
  return std::move(*guard);
}

Status push_secret_item(UnlockedVault& vault, base::SecretString name, base::SecretString path,
                        base::SecretString value) {
  // A name of only white space is rejected. The value must be non-empty but may be white space.
  // The checks run in this order, so the first failing one decides the error.
  if (base::trim_white_space(name.view()).empty()) return fail(std::string(session_text::empty_name));
  if (auto valid = validate_secret_path(path.view()); !valid) return valid;
  if (value.empty()) return fail(std::string(session_text::empty_value));
  // The item is appended only after every check passes, so add can rely on it being the last
  // element.
  vault.secret_items.emplace_back(std::move(name), std::move(path), std::move(value));
  return {};
}

}  // namespace

UnlockedVault::~UnlockedVault() {
  wipe_unlocked_vault(*this);
  key.clear();
}

void wipe_unlocked_vault(UnlockedVault& vault) {
  vault.key.clear();
  vault.salt.clear();
  for (auto& item : vault.secret_items) wipe_secret_item(item);
  vault.secret_items.clear();
  // clear() keeps the capacity, so this zeroes the whole block, including slots beyond the current
  // size.
  base::wipe(vault.secret_items.data(), vault.secret_items.capacity() * sizeof(SecretItem));
}

nlohmann::ordered_json secret_metadata_json(const std::vector<SecretMetadata>& list) {
  auto array = nlohmann::ordered_json::array();
  for (const auto& entry : list) {
    // ordered_json keeps the keys in insertion order: index, name, path.
    array.push_back(nlohmann::ordered_json{{"index", entry.index}, {"name", entry.name}, {"path", entry.path}});
  }
  return array;
}

void VaultSession::lock() const {
  // On a broken session nothing is reset and no change is stamped.
  if (auto guard = contents_.lock()) {
    (*guard)->reset();
    // A lock counts as a change even on an already locked session, so an open_unless_changed asked
    // for earlier returns false.
    changed_at() = Clock::now();
  }
}

bool VaultSession::is_unlocked() const {
  auto guard = contents_.lock();
  return guard && (*guard)->has_value();
}

Result<std::vector<SecretMetadata>> VaultSession::list_metadata() const {
  auto guard = unlocked(contents_);
  if (!guard) return fail(std::move(guard.error()));
  const auto& items = (**guard)->secret_items;
  std::vector<SecretMetadata> list;
  list.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The index is the item's current position. A remove shifts the later items down, so an index
    // holds only until the next change.
    list.push_back({i, std::string(items[i].name.view()), std::string(items[i].path.view())});
  }
  return list;
}

Result<base::SecretString> VaultSession::secret_value(std::uint64_t index) const {
  auto guard = unlocked(contents_);
  if (!guard) return fail(std::move(guard.error()));
  const auto& items = (**guard)->secret_items;
  // The comparison is done on the 64-bit value before the cast, so an oversized index cannot be
  // narrowed into range.
  if (index >= items.size()) return fail(std::string(session_text::not_found));
  return items[static_cast<std::size_t>(index)].value;
}

namespace {

// The changed vault's packet, saved; the change is undone by the caller when this fails.
Status save_changed(const UnlockedVault& vault, const SavePacket& save) {
  // Without a callback nothing is encrypted and the change stands as is.
  if (!save) return {};
  auto packet = encrypt_secret_list(vault);
  if (!packet) return fail(std::move(packet.error()));
  return save(*packet);
}

}  // namespace

Status VaultSession::add(base::SecretString name, base::SecretString path, base::SecretString value,
                         const SavePacket& save) const {
  auto guard = unlocked(contents_);
  if (!guard) return fail(std::move(guard.error()));
  // Three dereferences: the Result, then the guard, then the optional.
  UnlockedVault& vault = ***guard;
  if (auto pushed = push_secret_item(vault, std::move(name), std::move(path), std::move(value)); !pushed) return pushed;
  if (auto saved = save_changed(vault, save); !saved) {
    // The new item is the last one, because push_secret_item appends it and the mutex is held
    // throughout.
    vault.secret_items.pop_back();  // the item wipes itself
    return saved;
  }
  changed_at() = Clock::now();
  return {};
}

Status VaultSession::remove(std::uint64_t index, const SavePacket& save) const {
  auto guard = unlocked(contents_);
  if (!guard) return fail(std::move(guard.error()));
  UnlockedVault& vault = ***guard;
  auto& items = vault.secret_items;
  if (index >= items.size()) return fail(std::string(session_text::not_found));
  const auto at = static_cast<std::ptrdiff_t>(index);
  // A move hands over the texts' own blocks, which wipe themselves: no copy of a secret is made.
  SecretItem removed = std::move(items[static_cast<std::size_t>(index)]);
  // `at` is kept so a failed save can restore the item at the same position, and every index stays
  // as it was.
  items.erase(items.begin() + at);
  if (auto saved = save_changed(vault, save); !saved) {
    items.insert(items.begin() + at, std::move(removed));
    return saved;
  }
  changed_at() = Clock::now();
  return {};
}

Result<std::vector<std::uint8_t>> VaultSession::export_packet() const {
  auto guard = unlocked(contents_);
  if (!guard) return fail(std::move(guard.error()));
  // Encryption runs while the mutex is held, so the packet matches one state of the list.
  return encrypt_secret_list(***guard);
}

// Builds the vault before taking the mutex; installs it unless the session changed from `since` on. A change
// at the very same instant counts as later.
Result<bool> VaultSession::open_session(std::optional<Clock::time_point> since, std::string_view password,
                                        const VaultSalt& salt, std::span<const std::uint8_t> plaintext) const {
  // Parsing and key derivation run before the mutex is taken, so other operations are not blocked
  // meanwhile.
  auto opened = open_unlocked_vault(password, salt, plaintext);
  if (!opened) return fail(std::move(opened.error()));
  auto guard = contents_.lock();
  if (!guard) return fail(std::string(session_text::poisoned));  // `opened` is dropped, and wiped, on return
  // changed_at starts at the clock's epoch, so on a never-changed session any later `since`
  // installs the vault. A lock stamped at exactly `since` returns false.
  if (since && changed_at() >= *since) return false;
  (*guard)->reset();
  (*guard)->emplace(std::move(*opened));
  changed_at() = Clock::now();
  return true;
}

Status VaultSession::open(std::string_view password, const VaultSalt& salt,
                          std::span<const std::uint8_t> plaintext) const {
  // With no `since` the vault is always installed once built, and the true result is dropped.
  auto opened = open_session(std::nullopt, password, salt, plaintext);
  if (!opened) return fail(std::move(opened.error()));
  return {};
}

Result<bool> VaultSession::open_unless_changed(Clock::time_point since, std::string_view password,
                                               const VaultSalt& salt, std::span<const std::uint8_t> plaintext) const {
  return open_session(since, password, salt, plaintext);
}

Status VaultSession::rekey(std::string_view password, const VaultSalt& new_salt) const {
  auto guard = unlocked(contents_);
  if (!guard) return fail(std::move(guard.error()));
  // The key is derived before anything is touched, so a failed derivation leaves the key and salt
  // as they were.
  auto key = derive_vault_key(password, new_salt.span());
  if (!key) return fail(std::move(key.error()));
  UnlockedVault& vault = ***guard;
  vault.key.clear();
  vault.key = std::move(*key);
  // Key and salt change together under the mutex, so the key stays derived over the stored salt.
  // Nothing is saved here.
  vault.salt = new_salt;
  changed_at() = Clock::now();
  return {};
}

Status validate_secret_path(std::string_view path) {
  // Only the trimmed copy is tested: "  " fails as empty, while " a " passes and is stored
  // untrimmed.
  if (base::trim_white_space(path).empty()) return fail(std::string(session_text::empty_path));
  if (path.find('/') != std::string_view::npos || path.find('\\') != std::string_view::npos ||
      path.find("..") != std::string_view::npos || base::has_control_character(path)) {
    return fail(std::string(session_text::invalid_path));
  }
  return {};
}

Result<UnlockedVault> open_unlocked_vault(std::string_view password, const VaultSalt& salt,
                                          std::span<const std::uint8_t> plaintext) {
  SecretItems items;
  // Only an empty input or exactly "[]" skips the parser. "[ ]" still goes through it.
  bool empty_list = plaintext.empty() || (plaintext.size() == 2 && plaintext[0] == '[' && plaintext[1] == ']');
  if (!empty_list) {
    auto wire = json_parse_secret_list(plaintext);
    // The reader's error, which holds a position but no content, follows the fixed prefix.
    if (!wire) return fail(std::string(session_text::invalid_json) + wire.error());
    items.reserve(wire->size());
    for (auto& record : *wire)
      items.emplace_back(std::move(record.name), std::move(record.path), std::move(record.value));
  }
  // Parsing comes first, so malformed JSON fails without the cost of key derivation.
  auto key = derive_vault_key(password, salt.span());
  if (!key) return fail(std::move(key.error()));
  return UnlockedVault(std::move(*key), salt, std::move(items));
}

base::SecretBytes write_secret_list(const SecretItems& items) {
  // Two brackets plus one comma between each pair of items: two items give 3.
  std::size_t size = 2 + (items.empty() ? 0 : items.size() - 1);
  for (const auto& item : items) {
    // The fixed bytes of one object are 26. An item "a", "b", "c" adds 26 + 3 + 3 + 3 = 35, so a
    // list of only that item takes 37.
    size += std::string_view(R"({"name":,"path":,"value":})").size() + json_string_size(item.name.view()) +
            json_string_size(item.path.view()) + json_string_size(item.value.view());
  }
  base::SecretBytes plaintext;
  // Reserving the exact size lets every append below fit without the buffer growing.
  plaintext.reserve(size);
  plaintext.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) plaintext.push_back(',');
    write_secret_item(plaintext, items[i].name.view(), items[i].path.view(), items[i].value.view());
  }
  plaintext.push_back(']');
  return plaintext;
}

Result<std::vector<std::uint8_t>> encrypt_secret_list(const UnlockedVault& vault) {
  auto plaintext = write_secret_list(vault.secret_items);
  return encrypt_vault_packet(plaintext.span(), vault.key.span(), vault.salt.span());
}

}  // namespace quarn::vault
