#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quarn::shell::updater {

// One platform's package in a release manifest.
struct ManifestPackage {
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

// A release manifest: {"version", "notes", "pub_date", "platforms": {"<target>": {"url", "signature"}}}.
struct ReleaseManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<ManifestPackage> package;  // the entry for the requested target, when the manifest has one
  // The whole manifest as it came, a checked JSON text: passed on as text, never copied or written again as a
  // value.
  std::string raw_text;
};

// Reads and checks every field; the target's entry is looked up but may be absent. A manifest nesting deeper
// than the shared JSON bound is refused.
[[nodiscard]] Result<ReleaseManifest> parse_release_manifest(std::string_view text, std::string_view target);

}  // namespace quarn::shell::updater
