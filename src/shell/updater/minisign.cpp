/*
 * Reads minisign keys and signatures, each given as Base64 of the whole minisign file, and checks
 * an update package against them with libsodium. decode_text_file unwraps that outer Base64 and
 * splits the file into lines; the two parsers then decode the inner Base64 lines into fixed byte
 * layouts. verify_minisign checks the key id, the signature over the package and the global
 * signature over the trusted comment. check_signed_release then reads that comment for the file
 * name, which package_file_name derives from the download address, and for the version.
 */
#include "shell/updater/minisign.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <ranges>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "base/base64.h"

namespace quarn::shell::updater {
namespace {

// Comment lines of a minisign file must start with these prefixes. The trusted prefix is also cut
// off to get the comment text.
constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// Caps the outer Base64 text, and the check comes before decoding.
constexpr std::size_t max_file_size = 4096;

std::string_view trim(std::string_view s) {
  // Only ASCII space, tab, carriage return and line feed count as blanks.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Splits on line feeds, dropping a carriage return before each; a final line feed ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // Example: a\r\nb\n gives the lines a and b, with no empty third line. a\n\nb gives a, an empty
  // line and b, so a blank line changes the line count the parsers check.
  while (!text.empty()) {
    std::size_t at = text.find('\n');
    std::string_view line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return lines;
}

// Base64 text of a small file, decoded and split into lines.
Result<std::vector<std::string>> decode_text_file(std::string_view base64_file) {
  std::string_view text = trim(base64_file);
  // The size is measured after trimming, so blanks around the text do not count toward the limit.
  if (text.size() > max_file_size) return fail("it is too long");
  auto bytes = base::base64_decode(text, base::Base64Padding::padded);
  if (!bytes) return fail("it is not Base64");
  std::string decoded(bytes->begin(), bytes->end());
  std::vector<std::string> lines;
  for (std::string_view line : lines_of(decoded)) lines.emplace_back(line);
  return lines;
}

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  // minisign prints the id as a little-endian 64-bit number in upper-case hex.
  std::string text;
  // Example: the id bytes 01 02 03 04 05 06 07 08 print as 0807060504030201.
  for (std::uint8_t byte : std::ranges::reverse_view(id)) text += fmt::format("{:02X}", byte);
  return text;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_key_file) {
  auto invalid = [](std::string_view why) { return fail(fmt::format("the update public key is not valid: {}", why)); };
  auto lines = decode_text_file(base64_key_file);
  if (!lines) return invalid(lines.error());
  // Exactly two lines are required, so an extra blank line anywhere makes a third and the key is
  // refused.
  if (lines->size() != 2 || !lines->front().starts_with(untrusted_prefix)) {
    return invalid("it is not a minisign public key");
  }
  auto key = base::base64_decode(trim((*lines)[1]), base::Base64Padding::padded);
  // The decoded key line has 42 bytes: two algorithm bytes, the 8-byte key id at offset 2, and the
  // 32-byte Ed25519 key at offset 10.
  if (!key || key->size() != 42) return invalid("its key line is not a minisign key");
  if ((*key)[0] != 'E' || (*key)[1] != 'd') return invalid("its algorithm is not Ed25519");
  MinisignPublicKey result;
  std::copy_n(key->begin() + 2, 8, result.key_id.begin());
  std::copy_n(key->begin() + 10, 32, result.key.begin());
  return result;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_signature_file) {
  auto invalid = [](std::string_view why) { return fail(fmt::format("the update signature is not valid: {}", why)); };
  auto lines = decode_text_file(base64_signature_file);
  if (!lines) return invalid(lines.error());
  // The four lines must come in this order: untrusted comment, signature line, trusted comment,
  // global signature.
  if (lines->size() != 4 || !(*lines)[0].starts_with(untrusted_prefix) || !(*lines)[2].starts_with(trusted_prefix)) {
    return invalid("it is not a minisign signature");
  }
  auto sig = base::base64_decode(trim((*lines)[1]), base::Base64Padding::padded);
  // The signature line has 74 bytes: two algorithm bytes, the 8-byte key id at offset 2, and the
  // 64-byte Ed25519 signature at offset 10.
  if (!sig || sig->size() != 74) return invalid("its signature line is malformed");
  MinisignSignature result;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    result.prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    result.prehashed = true;
  } else {
    return invalid("its algorithm is unknown");
  }
  std::copy_n(sig->begin() + 2, 8, result.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, result.signature.begin());
  // The comment is kept exactly as it follows its prefix, without trimming, because the global
  // signature is checked over these bytes.
  result.trusted_comment = (*lines)[2].substr(trusted_prefix.size());
  auto global = base::base64_decode(trim((*lines)[3]), base::Base64Padding::padded);
  if (!global || global->size() != 64) return invalid("its global signature is malformed");
  std::copy_n(global->begin(), 64, result.global_signature.begin());
  return result;
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> message) {
  // sodium_init answers 1 when the library is already initialized, so only a negative result
  // counts as failure and the check can run more than once.
  if (sodium_init() < 0) return fail("the signature check could not start");
  // The key id is compared first, so a package signed with another key gets a message naming both
  // ids instead of a bare mismatch.
  if (signature.key_id != key.key_id) {
    return fail(fmt::format("the update package was signed with another key ({}, expected {})",
                            key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  int verified = 0;
  if (signature.prehashed) {
    // In the prehashed form the Ed25519 check runs over the unkeyed 64-byte BLAKE2b digest of the
    // package, not over the package itself.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data());
  }
  if (verified != 0) return fail("the update package's signature does not match it");

  // The global message is the 64 signature bytes followed by the trusted comment's bytes. It is
  // checked only after the package signature has matched, so a failure here points at the comment.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return fail("the update signature's trusted comment does not match it");
  }
  return {};
}

std::string package_file_name(std::string_view url) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    path.remove_prefix(scheme + 3);
    auto slash = path.find('/');
    // An address with a host and no path leaves nothing here, so the name comes out empty.
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash);
  }
  if (auto last = path.rfind('/'); last != std::string_view::npos) path.remove_prefix(last + 1);
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string name;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // An escape is decoded only when two hex digits follow it. A short one such as a trailing %4,
    // or a lone %, is copied as it stands.
    if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
      name.push_back(static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2])));
      i += 2;
    } else {
      name.push_back(path[i]);
    }
  }
  return name;
}

Status check_signed_release(std::string_view trusted_comment, std::string_view file, std::string_view version) {
  std::optional<std::string_view> signed_file;
  std::optional<std::string_view> signed_version;
  bool twice = false;
  // take stores the value and records whether the slot was already filled, so a repeated field
  // fails even when both copies agree.
  auto take = [&](std::optional<std::string_view>& slot, std::string_view value) {
    twice = twice || slot.has_value();
    slot = value;
  };
  std::string_view rest = trusted_comment;
  while (!rest.empty()) {
    // Fields are split at each single space or tab. A run of blanks yields empty fields, which
    // match neither prefix and are skipped.
    std::size_t end = rest.find_first_of(" \t");
    std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // A bare file: with nothing after it still counts, with an empty value, and then has to equal
    // an empty file name.
    if (field.starts_with("file:")) take(signed_file, field.substr(5));
    if (field.starts_with("version:")) take(signed_version, field.substr(8));
  }
  if (twice || !signed_file || !signed_version) {
    return fail("the update package's signature does not name one file and one version");
  }
  // Example: file:app.tar.gz version:1.4.0 passes only for the file app.tar.gz and the version
  // 1.4.0, compared byte for byte.
  if (*signed_file != file || *signed_version != version) {
    return fail(fmt::format("the update package is signed as {} version {}, not as the offered {} version {}",
                            *signed_file, *signed_version, file, version));
  }
  return {};
}

}  // namespace quarn::shell::updater
