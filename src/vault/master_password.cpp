#include "vault/master_password.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sys/stat.h>

#include "base/os_error.h"
#include "base/utf8.h"
#include "platform/random.h"
#include "vault/phc_string.h"
#include "vault/record_reader.h"

namespace quarn::vault {
namespace {

namespace fs = std::filesystem;
namespace texts = vault_config_text;

constexpr std::array<std::string_view, 1> config_fields = {"password_hash"};
constexpr StringRecordShape config_shape{"VaultConfig", config_fields};

bool is_legacy_digest(std::string_view hash) {
  return hash.size() == 64 && std::all_of(hash.begin(), hash.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// All 64 bytes are compared, whatever differs first.
bool legacy_digest_matches(std::string_view stored, std::string_view password) {
  platform::init_crypto();
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(password.data()), password.size());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  bool equal = sodium_memcmp(hex.data(), stored.data(), 64) == 0;
  sodium_memzero(digest.data(), digest.size());
  sodium_memzero(hex.data(), hex.size());
  return equal;
}

// The file's text, or the cause of the failure to read it as UTF-8.
Result<std::string> read_text(const fs::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes) return fail(base::os_error_text(bytes.error()));
  std::string text(bytes->begin(), bytes->end());
  if (!base::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

}  // namespace

Result<VaultConfig> read_vault_config(std::string_view text) {
  std::array<base::SecretString, 1> fields;
  auto read = read_record_document(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                   config_shape, Quoting::content, fields);
  if (!read) return fail(std::move(read.error()));
  return VaultConfig{std::string(fields[0].view())};
}

std::string write_vault_config(const VaultConfig& config) {
  return nlohmann::json{{"password_hash", config.password_hash}}.dump();
}

Result<NewMasterPassword> NewMasterPassword::of(std::string_view password) {
  if (password.size() < min_master_password_bytes) return fail(std::string(texts::too_short));
  return NewMasterPassword(password);
}

bool vault_config_exists(const fs::path& folder) {
  struct stat entry{};
  return ::stat((folder / vault_config_file_name).c_str(), &entry) == 0;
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
  if (!vault_config_exists(folder)) return false;
  auto text = read_text(path);
  if (!text) return fail(std::string(texts::read) + text.error());
  auto config = read_vault_config(*text);
  if (!config) return fail(std::string(texts::parse) + config.error());

  if (is_legacy_digest(config->password_hash)) {
    if (!legacy_digest_matches(config->password_hash, password)) return false;
    // A legacy password under the minimum length stays with its legacy record: it must still unlock.
    auto fresh = NewMasterPassword::of(password);
    if (!fresh) return true;
    if (auto replaced = set_master_password(folder, *fresh); !replaced) return fail(std::move(replaced.error()));
    return true;
  }
  auto phc = parse_phc_string(config->password_hash);
  if (!phc) return fail(std::string(texts::invalid_hash) + phc.error());
  return verify_phc_password(*phc, password);
}

}  // namespace quarn::vault
