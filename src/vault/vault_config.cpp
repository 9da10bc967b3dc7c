/*
 * Converts the master-password record between JSON text and VaultConfig: reading goes through the
 * shared record reader with a one-field shape, and writing builds the object with nlohmann::json.
 */
#include "vault/vault_config.h"

#include <array>

#include <nlohmann/json.hpp>

#include "vault/record_reader.h"

namespace quarn::vault {
namespace {

constexpr std::array<std::string_view, 1> config_fields = {"password_hash"};
constexpr StringRecordShape config_shape{"VaultConfig", config_fields};

}  // namespace

Result<VaultConfig> read_vault_config(std::string_view text) {
  std::array<base::SecretString, 1> fields;
  auto read = read_record_document(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                   config_shape, Quoting::content, fields);
  if (!read) return fail(std::move(read.error()));
  // The field is copied out of its wiping buffer into a plain string.
  return VaultConfig{std::string(fields[0].view())};
}

std::string write_vault_config(const VaultConfig& config) {
  return nlohmann::json{{"password_hash", config.password_hash}}.dump();
}

}  // namespace quarn::vault
