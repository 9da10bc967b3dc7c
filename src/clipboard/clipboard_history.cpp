#include "clipboard/clipboard_history.h"

#include <algorithm>
#include <chrono>

#include "clipboard/sensitive_filter.h"

namespace quarn::clipboard {

std::uint64_t unix_seconds_now() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return seconds.count() < 0 ? 0 : static_cast<std::uint64_t>(seconds.count());
}

void ClipboardHistory::push(std::string_view text, bool filter_enabled, std::uint64_t now) {
  if (filter_enabled && should_filter(text)) return;
  if (!entries.empty() && entries.front().text == text) return;
  remove_text(text);
  entries.push_back(ClipboardEntry{std::string(text), now});
  std::rotate(entries.rbegin(), entries.rbegin() + 1, entries.rend());
  if (entries.size() > max_entries) entries.resize(max_entries);
}

void ClipboardHistory::remove_text(std::string_view text) {
  std::erase_if(entries, [&](const ClipboardEntry& entry) { return entry.text == text; });
}

std::vector<ClipboardEntry> get_clipboard_history(const Shared<ClipboardHistory>& history) {
  auto guard = history.lock();
  if (!guard) return {};
  return (*guard)->entries;
}

nlohmann::ordered_json to_json(const std::vector<ClipboardEntry>& entries) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& entry : entries) list.push_back({{"text", entry.text}, {"timestamp", entry.timestamp}});
  return list;
}

}  // namespace quarn::clipboard
