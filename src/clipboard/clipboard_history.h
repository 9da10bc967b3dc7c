#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/shared.h"

namespace quarn::clipboard {

// One recorded text: trimmed, never empty; timestamp in whole seconds since 1970 UTC.
struct ClipboardEntry {
  std::string text;
  std::uint64_t timestamp = 0;
};

// The system clock in whole seconds since 1970 UTC; 0 before 1970.
std::uint64_t unix_seconds_now();

// The copied-text history, newest first, at most max_entries distinct texts.
struct ClipboardHistory {
  std::vector<ClipboardEntry> entries;
  std::size_t max_entries = 15;

  // Records a trimmed, non-blank text in front, unless the filter drops it or it already is the newest;
  // an older entry with the same text gives up its place.
  void push(std::string_view text, bool filter_enabled, std::uint64_t now = unix_seconds_now());
  // Removes every entry with exactly this text, keeping the others' order.
  void remove_text(std::string_view text);
};

inline constexpr std::size_t history_capacity = 15;

// A copy of the entries, newest first; empty when the history's mutex is broken.
std::vector<ClipboardEntry> get_clipboard_history(const Shared<ClipboardHistory>& history);

// The page's form: [{"text":...,"timestamp":...}, ...].
nlohmann::ordered_json to_json(const std::vector<ClipboardEntry>& entries);

}  // namespace quarn::clipboard
