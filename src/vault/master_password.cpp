/*
 * Sets and checks the master password kept in vault_config.json. Setting hashes a
 * NewMasterPassword into an Argon2id PHC string, wraps it in the config document and replaces the
 * file through its .part sibling with mode 0600. Verifying reads the file as UTF-8, parses the
 * config and then takes one of two paths. A 64-hex-digit legacy SHA-256 digest is compared in
 * constant time and, on a match, upgraded to an Argon2id record; any other hash is read as a PHC
 * string and checked by verify_phc_password.
 */
#include "vault/master_password.h"

#include <algorithm>
#include <array>

#include "base/os_error.h"
#include "base/utf8.h"
#include "vault/phc_string.h"
#include "vault/sha256.h"

namespace quarn::vault {
namespace {

namespace fs = std::filesystem;
namespace texts = vault_config_text;

bool is_legacy_digest(std::string_view hash) {
  // A legacy record is exactly 64 hex digits, the length of a hex SHA-256 digest; digits of either
  // case pass this test.
  return hash.size() == 64 && std::all_of(hash.begin(), hash.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// All 64 bytes are compared, whatever differs first. The error is the digest's own.
Result<bool> legacy_digest_matches(std::string_view stored, std::string_view password) {
  auto digest = sha256(std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
  if (!digest) return fail(std::move(digest.error()));
  // 32 digest bytes give 64 lower-case hex characters. is_legacy_digest has already ensured the
  // stored text is 64 long, so the comparison reads within both buffers.
  auto hex = base::hex_lower(digest->span());
  return base::equal_in_constant_time(hex.data(), stored.data(), hex.size());
}

// The file's text, or the cause of the failure to read it as UTF-8.
Result<std::string> read_text(const fs::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes) return fail(base::os_error_text(bytes.error()));
  std::string text(bytes->begin(), bytes->end());
  // The whole text is validated before any parsing, so the config reader only ever sees UTF-8.
  if (!base::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

}  // namespace

Result<NewMasterPassword> NewMasterPassword::of(std::string_view password) {
  // Counts bytes: "äöüß" is four characters but eight bytes, so it passes.
  if (password.size() < min_master_password_bytes) return fail(std::string(texts::too_short));
  return NewMasterPassword(password);
}

bool vault_config_exists(const fs::path& folder) {
  std::error_code unreadable;  // metadata that cannot be read counts as no entry
  // The error_code overload reports rather than throws, and a failed check then answers false.
  return fs::exists(folder / vault_config_file_name, unreadable);
}

Status set_master_password(const fs::path& folder, const NewMasterPassword& password, const base::FileSteps& steps) {
  auto phc = hash_master_password(password.view());
  if (!phc) return fail(std::string(texts::hash_failed) + phc.error());
  std::string record = write_vault_config(VaultConfig{*phc});
  auto replaced =
      base::replace_file(folder / vault_config_file_name, folder / vault_config_part_name,
                         std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()), 0600, steps);
  if (!replaced) return fail(std::string(texts::write) + replaced.error().cause);
  return {};
}

Status set_master_password(const fs::path& folder, std::string_view password, const base::FileSteps& steps) {
  auto fresh = NewMasterPassword::of(password);
  if (!fresh) return fail(std::move(fresh.error()));
  return set_master_password(folder, *fresh, steps);
}

Result<bool> verify_master_password(const fs::path& folder, std::string_view password) {
  auto path = folder / vault_config_file_name;
  // A vault without a record answers false, not an error, so callers can tell "not set up" from
  // "unreadable".
  if (!vault_config_exists(folder)) return false;
  auto text = read_text(path);
  if (!text) return fail(std::string(texts::read) + text.error());
  auto config = read_vault_config(*text);
  if (!config) return fail(std::string(texts::parse) + config.error());

  if (is_legacy_digest(config->password_hash)) {
    auto matches = legacy_digest_matches(config->password_hash, password);
    if (!matches) return fail(std::string(texts::hash_failed) + matches.error());
    if (!*matches) return false;
    // A legacy password under the minimum length stays with its legacy record: it must still unlock.
    auto fresh = NewMasterPassword::of(password);
    // true without rewriting: the short password could not pass NewMasterPassword::of, so the
    // legacy digest stays as it is.
    if (!fresh) return true;
    // The password already matched, but a failed rewrite is still returned as an error rather than
    // true.
    if (auto replaced = set_master_password(folder, *fresh); !replaced) return fail(std::move(replaced.error()));
    return true;
  }
  auto phc = parse_phc_string(config->password_hash);
  if (!phc) return fail(std::string(texts::invalid_hash) + phc.error());
  return verify_phc_password(*phc, password);
}

}  // namespace quarn::vault
