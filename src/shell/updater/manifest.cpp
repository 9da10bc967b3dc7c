/*
 * Parses a release manifest's JSON text into a ReleaseManifest and checks it. The text first goes
 * through a depth-bounded JSON parser. read_text then pulls each string field with a type check
 * and a length cap; version must parse as a semantic version, and pub_date, when given, must have
 * the RFC 3339 shape. Only the platforms entry for the requested target is read, and the text is
 * kept whole so it can be passed on unchanged. Every refusal gets the same lead-in from invalid
 * and names the field by its dotted path.
 */
#include "shell/updater/manifest.h"

#include <fmt/format.h>

#include "base/json_bounded.h"
#include "shell/updater/semver.h"

namespace quarn::shell::updater {
namespace {

using Json = nlohmann::ordered_json;

// These caps count bytes of the decoded JSON string. A longer value fails the whole manifest; it
// is not cut short.
constexpr std::size_t max_version_length = 128;
constexpr std::size_t max_notes_length = 64 * 1024;
constexpr std::size_t max_date_length = 64;
constexpr std::size_t max_url_length = 4096;
constexpr std::size_t max_signature_length = 4096;

std::unexpected<std::string> invalid(std::string_view why) {
  return fail(fmt::format("the update manifest is not valid: {}", why));
}

// The text at `key`: absent (or null, when optional) gives nullopt.
Result<std::optional<std::string>> read_text(const Json& object, std::string_view path, const char* key,
                                             std::size_t max_length, bool required) {
  auto it = object.find(key);
  // A required field that is null does not stop here. It falls through to the string check and is
  // reported as null, expected a string.
  if (it == object.end() || (it->is_null() && !required)) {
    if (required) return invalid(fmt::format("`{}` is missing", path));
    return std::optional<std::string>();
  }
  if (!it->is_string()) {
    return invalid(fmt::format("`{}` is {}, expected a string", path, it->type_name()));
  }
  // get_ref reads the stored string without copying it; the copy is made only after the size
  // passes.
  const auto& text = it->get_ref<const std::string&>();
  if (text.size() > max_length) {
    return invalid(fmt::format("`{}` is longer than {} characters", path, max_length));
  }
  return std::optional<std::string>(text);
}

bool digits(std::string_view s, std::size_t from, std::size_t count) {
  // A run that would reach past the end counts as not all digits, so callers can test fixed
  // positions without checking the length first.
  if (from + count > s.size()) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// RFC 3339: 2024-05-01T12:00:00Z, with optional fractional seconds and a numeric offset.
bool is_rfc3339(std::string_view s) {
  // digits bounds-checks the year. Requiring at least 20 characters makes every fixed position up
  // to s[19] readable: 19 for the date and time, plus at least one for the zone.
  if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2) ||
      (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) ||
      s[16] != ':' || !digits(s, 17, 2)) {
    return false;
  }
  std::size_t at = 19;
  // Example: for 2024-05-01T12:00:00.25+02:00 the fraction runs over indexes 20 and 21, at stops
  // at 22, and the zone +02:00 has the required six characters. A dot with no digit after it is
  // refused.
  if (s[at] == '.') {
    std::size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return false;
  }
  std::string_view zone = s.substr(at);
  if (zone == "Z" || zone == "z") return true;
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) && zone[3] == ':' &&
         digits(zone, 4, 2);
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view text, std::string_view target) {
  auto parsed = base::parse_bounded_json<Json>(text);
  if (!parsed) {
    // A document nested too deeply gets its own reason from the shared text. Every other parse
    // refusal reads as not JSON.
    if (parsed.error() == base::JsonRefusal::too_deep) return invalid(fmt::format("it {}", base::json_too_deep));
    return invalid("it is not JSON");
  }
  const Json& root = *parsed;
  if (!root.is_object()) {
    return invalid(fmt::format("it is {}, expected an object", root.type_name()));
  }

  ReleaseManifest manifest;
  auto version = read_text(root, "version", "version", max_version_length, true);
  if (!version) return std::unexpected(version.error());
  manifest.version = **version;
  // The version is only checked here. The parsed form is discarded and the string is kept as
  // written.
  if (!parse_semver(manifest.version)) {
    return invalid(fmt::format("`version` \"{}\" is not a semantic version", manifest.version));
  }
  auto notes = read_text(root, "notes", "notes", max_notes_length, false);
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = *notes;
  auto date = read_text(root, "pub_date", "pub_date", max_date_length, false);
  if (!date) return std::unexpected(date.error());
  // A pub_date that is absent or null skips the format check.
  if (*date && !is_rfc3339(**date)) {
    return invalid(fmt::format("`pub_date` \"{}\" is not an RFC 3339 date", **date));
  }
  manifest.pub_date = *date;

  auto platforms = root.find("platforms");
  if (platforms == root.end()) return invalid("`platforms` is missing");
  if (!platforms->is_object()) {
    return invalid(fmt::format("`platforms` is {}, expected an object", platforms->type_name()));
  }
  // A missing entry for this target leaves package empty, and the manifest is still accepted. An
  // entry that is present must be an object holding both url and signature.
  auto entry = platforms->find(std::string(target));
  if (entry != platforms->end()) {
    // The dotted path, such as platforms.<target>.url, names the field in error texts.
    std::string path = fmt::format("platforms.{}", target);
    if (!entry->is_object()) {
      return invalid(fmt::format("`{}` is {}, expected an object", path, entry->type_name()));
    }
    auto url = read_text(*entry, path + ".url", "url", max_url_length, true);
    if (!url) return std::unexpected(url.error());
    auto signature = read_text(*entry, path + ".signature", "signature", max_signature_length, true);
    if (!signature) return std::unexpected(signature.error());
    manifest.package = ManifestPackage{**url, **signature};
  }
  // The reader skips a byte-order mark; the page's JSON reader would not.
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  // The mark is stripped only after the parse has succeeded, so raw_text starts at the JSON the
  // reader accepted.
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  manifest.raw_text = std::string(text);
  return manifest;
}

}  // namespace quarn::shell::updater
