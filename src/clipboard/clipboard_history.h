#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarn::clipboard {

// One recorded text: trimmed, never empty; timestamp in whole seconds since 1970 UTC.
struct ClipboardEntry {
  std::string text;
  std::uint64_t timestamp = 0;
};

// The copied-text history, newest first, at most max_entries distinct texts.
struct ClipboardHistory {
  std::vector<ClipboardEntry> entries;
  std::size_t max_entries = 15;
};

inline constexpr std::size_t history_capacity = 15;

}  // namespace quarn::clipboard
