/*
 * Pure navigation and link rules. decide_navigation sorts a request by four things: whether its
 * target lies under app_origin, whether it asks for a new window, whether the page has loaded, and
 * whether the user acted. mail_link_attaches scans a mailto query for an attach parameter,
 * decoding each name as a mail program would.
 */
#include "shell/engine/link_policy.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "shell/context.h"

namespace quarn::shell::engine {
namespace {

bool is_local(std::string_view uri) {
  // The origin must be followed by '/', so the bare origin, or a host that merely starts with it,
  // is not local.
  return uri.starts_with(app_origin) && uri.size() > app_origin.size() && uri[app_origin.size()] == '/';
}

std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::optional<int> hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

// A query parameter's name as the mail program reads it: percent escapes and '+' decoded.
std::string decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it stays literal.
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high && low) {
        out += static_cast<char>(*high * 16 + *low);
        i += 2;
        continue;
      }
    }
    out += text[i] == '+' ? ' ' : text[i];
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

NavigationVerdict decide_navigation(const NavigationAsk& ask) {
  const bool local = is_local(ask.target);
  // A new window showing one of the app's pages is always refused. Only a clicked outside address
  // opens outside.
  if (ask.new_window) return !local && ask.user_gesture ? NavigationVerdict::open_outside : NavigationVerdict::refuse;
  if (local) {
    // Before the first load, any local address is allowed, which lets the page itself load.
    if (!ask.page_loaded) return NavigationVerdict::allow;
    // Requires a '#' in the target, so a reload of the same address without one is refused.
    const bool same_document =
        ask.target.find('#') != std::string_view::npos && without_fragment(ask.target) == without_fragment(ask.current);
    return same_document ? NavigationVerdict::allow : NavigationVerdict::refuse;
  }
  return ask.user_gesture ? NavigationVerdict::open_outside : NavigationVerdict::refuse;
}

bool mail_link_attaches(std::string_view url) {
  constexpr std::string_view scheme = "mailto:";
  url = trimmed(url);
  if (url.size() < scheme.size() || !equal_ignoring_case(url.substr(0, scheme.size()), scheme)) return false;
  const auto mark = url.find('?');
  if (mark == std::string_view::npos) return false;
  // A '#' ends the query for a browser, not for every mail program: it separates parameters here too.
  auto query = url.substr(mark + 1);
  while (!query.empty()) {
    const auto end = query.find_first_of("&#");
    const auto pair = query.substr(0, end);
    // Only the name before '=' is checked, decoded then trimmed. So "att%61ch" and " ATTACHMENT"
    // match, and "mailto:a@b?body=x#attach=f" is true.
    const auto name_text = decoded(pair.substr(0, pair.find('=')));
    const auto name = trimmed(name_text);
    if (equal_ignoring_case(name, "attach") || equal_ignoring_case(name, "attachment")) return true;
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace quarn::shell::engine
