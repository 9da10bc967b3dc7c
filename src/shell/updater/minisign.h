#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quarn::shell::updater {

// A minisign public key: its 8-byte id and the Ed25519 key.
struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// A minisign signature: "Ed" signs the message itself, "ED" signs its BLAKE2b-512 hash; the global signature
// covers the signature and the trusted comment together.
struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads the configured key: Base64 of a minisign public-key file (an untrusted comment, then the key line).
[[nodiscard]] Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_key_file);

// Reads a manifest's signature: Base64 of a minisign signature file (four lines).
[[nodiscard]] Result<MinisignSignature> parse_minisign_signature(std::string_view base64_signature_file);

// Checks the key id, the signature over the message and the global signature over the trusted comment.
[[nodiscard]] Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                     std::span<const std::uint8_t> message);

// The last segment of a download address's path, percent escapes decoded: the file a signature must name.
[[nodiscard]] std::string package_file_name(std::string_view url);

// Checks that a verified trusted comment names exactly this file and version: its fields, separated by spaces
// or tabs, hold "file:<name>" and "version:<version>" once each (others, such as minisign's timestamp, are
// left alone).
[[nodiscard]] Status check_signed_release(std::string_view trusted_comment, std::string_view file,
                                          std::string_view version);

}  // namespace quarn::shell::updater
