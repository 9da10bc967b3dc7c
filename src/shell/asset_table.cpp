/*
 * Looks up the embedded asset table by exact path, scanning linearly, so the first match wins.
 */
#include "shell/context.h"

namespace quarn::shell {

const AssetEntry* AssetTable::find(std::string_view path) const {
  for (const auto& entry : entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

std::span<const std::string_view> AssetTable::inline_hashes(std::string_view path) const {
  for (const auto& page : page_hashes) {
    if (page.path == path) return page.hashes;
  }
  // A page with no recorded hashes yields an empty span.
  return {};
}

}  // namespace quarn::shell
