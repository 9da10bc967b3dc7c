/*
 * Loads and saves the encrypted vault file. Loading is split in two: read_vault_bytes fetches the
 * bytes, decrypt_vault_bytes turns them into a LoadedVault, and load_secure_vault runs both in
 * turn. A missing file gives empty bytes, which decrypt as a fresh vault. Saving hands the packet
 * to the shared file replace through vault.enc.part, then turns the failing step into a message
 * prefix.
 */
#include "vault/vault_file.h"

#include <system_error>
#include <vector>

#include "base/os_error.h"
#include "platform/random.h"
#include "vault/cipher_packet.h"

namespace quarn::vault {
namespace {

LoadedVault fresh_vault() {
  LoadedVault loaded;
  loaded.plaintext.append(std::string_view("[]"));
  platform::random_bytes(loaded.salt.span());
  return loaded;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_vault_bytes(const std::filesystem::path& folder) {
  auto path = folder / vault_file_name;
  std::error_code unreadable;  // metadata that cannot be read counts as no file
  if (!std::filesystem::exists(path, unreadable)) return std::vector<std::uint8_t>{};
  auto bytes = base::read_file_bytes(path);
  if (!bytes) return fail(std::string(vault_file_text::read) + base::os_error_text(bytes.error()));
  return std::move(*bytes);
}

Result<LoadedVault> decrypt_vault_bytes(const std::vector<std::uint8_t>& bytes, std::string_view password) {
  // Empty bytes skip decryption, so any password opens a missing or empty file as a fresh vault.
  if (bytes.empty()) return fresh_vault();
  auto plaintext = decrypt_vault_packet(bytes, password);
  if (!plaintext) return fail(std::move(plaintext.error()));
  std::uint8_t version = bytes.front();
  LoadedVault loaded;
  // Only version 2 and 3 packets carry the session salt; any other first byte counts as version 1,
  // gets a fresh random salt and is flagged by was_v1.
  if (version == packet_v2 || version == packet_v3) {
    auto salt = packet_session_salt(bytes);
    if (!salt) return fail(std::move(salt.error()));  // `plaintext` wipes itself on the way out
    loaded.salt = std::move(*salt);
  } else {
    platform::random_bytes(loaded.salt.span());
  }
  loaded.plaintext = std::move(*plaintext);
  loaded.was_v2 = version == packet_v2;
  loaded.was_v1 = version != packet_v2 && version != packet_v3;
  return loaded;
}

Status write_secure_vault(const std::filesystem::path& folder, std::span<const std::uint8_t> packet,
                          const base::FileSteps& steps) {
  auto target = folder / vault_file_name;
  auto parent = target.parent_path();
  // Empty only when `folder` is empty, since the target is then a bare file name.
  if (parent.empty()) return fail(std::string(vault_file_text::no_parent));
  if (const auto error = base::create_private_folders(parent)) {
    return fail(std::string(vault_file_text::create_folder) + base::os_error_text(error.value()));
  }

  auto replaced = base::replace_file(target, parent / vault_part_name, packet, base::private_file_mode, steps);
  if (replaced) return {};
  using Step = base::ReplaceFailure::Step;
  const Step step = replaced.error().step;
  std::string_view prefix = vault_file_text::write;
  // Sync, close and folder-sync failures share the sync message and a rename failure gets the
  // finalize one; every other step keeps the write prefix.
  if (step == Step::sync || step == Step::close || step == Step::sync_folder) prefix = vault_file_text::sync;
  if (step == Step::rename) prefix = vault_file_text::finalize;
  return fail(std::string(prefix) + replaced.error().cause);
}

Result<LoadedVault> load_secure_vault(const std::filesystem::path& folder, std::string_view password) {
  auto bytes = read_vault_bytes(folder);
  if (!bytes) return fail(std::move(bytes.error()));
  return decrypt_vault_bytes(*bytes, password);
}

}  // namespace quarn::vault
