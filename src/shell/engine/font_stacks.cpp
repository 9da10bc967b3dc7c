/*
 * Rewrites a style sheet's font stacks so that the families `lacking` names are dropped, leaving
 * every other byte as it was. without_lacking_families scans the sheet once, skipping over
 * strings, comments and parentheses, and cuts out each declaration. declares_stack picks the
 * font-family and custom-property declarations. pruned splits their values on commas into entries,
 * and only a value that lost a family is spliced into the output in place of the old one.
 */
#include "shell/engine/font_stacks.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace quarn::shell::engine {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Compared in lower case, so SANS-SERIF is generic too. Callers pass only bare words here, because
// a quoted "serif" is a family name.
bool is_generic(std::string_view name) {
  static constexpr std::array<std::string_view, 13> generic = {
      "serif",         "sans-serif",   "monospace",  "cursive", "fantasy", "system-ui", "ui-serif",
      "ui-sans-serif", "ui-monospace", "ui-rounded", "math",    "emoji",   "fangsong"};
  const auto name_lower = lower(name);
  return std::find(generic.begin(), generic.end(), name_lower) != generic.end();
}

// Bytes 0x80 and up pass, so UTF-8 names read as identifiers. A '-' may start a word, but family()
// refuses a leading digit.
bool is_name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' || c == '_' ||
         u >= 0x80;
}

// One entry of a stack: the family it names, and whether it was a bare word (only those can be generic).
struct Family {
  std::string_view text;
  // What `lacking` is asked about: the inner text of a quoted entry, or the bare words joined by
  // single spaces ("Noto   Sans" gives "Noto Sans").
  std::string name;
  bool quoted = false;
};

// A quoted string without escapes, or identifiers apart by white space; nothing else is a family name here.
std::optional<Family> family(std::string_view item) {
  item = trimmed(item);
  if (item.empty()) return std::nullopt;
  if (item.front() == '"' || item.front() == '\'') {
    if (item.size() < 2 || item.back() != item.front()) return std::nullopt;
    const auto inner = item.substr(1, item.size() - 2);
    if (inner.find_first_of("\"'\\") != std::string_view::npos || trimmed(inner).empty()) return std::nullopt;
    return Family{item, std::string(inner), true};
  }
  std::string name;
  bool at_word_start = true;
  for (char c : item) {
    if (is_space(c)) {
      if (!at_word_start) name += ' ';
      at_word_start = true;
      continue;
    }
    // Any other character makes the whole value no stack, so it is left untouched.
    if (!is_name_char(c) || (at_word_start && c >= '0' && c <= '9')) return std::nullopt;
    at_word_start = false;
    name += c;
  }
  return Family{item, name, false};
}

// The value with the lacking families left out, or nothing when it is no stack or loses none.
std::optional<std::string> pruned(std::string_view value, const std::function<bool(std::string_view)>& lacking) {
  std::vector<Family> families;
  std::size_t from = 0;
  // Treating at == value.size() as a closing comma reads the last entry too. An empty entry
  // ("a,,serif") fails family() and keeps the stack whole.
  for (std::size_t at = 0; at <= value.size(); ++at) {
    if (at < value.size() && value[at] != ',') continue;
    auto entry = family(value.substr(from, at - from));
    if (!entry) return std::nullopt;
    families.push_back(std::move(*entry));
    from = at + 1;
  }
  // Example: ` "Inter", Foo, sans-serif` with Foo lacking gives `"Inter",sans-serif`, because kept
  // entries are rejoined without spaces. The final generic is never asked about, so it always
  // survives.
  if (families.size() < 2 || families.back().quoted || !is_generic(families.back().name)) return std::nullopt;
  std::string out;
  bool dropped = false;
  for (const auto& entry : families) {
    const bool generic = !entry.quoted && is_generic(entry.name);
    if (!generic && lacking(entry.name)) {
      dropped = true;
      continue;
    }
    if (!out.empty()) out += ',';
    out += entry.text;
  }
  // Returning nothing makes the caller keep the original text, spacing included.
  if (!dropped) return std::nullopt;
  return out;
}

bool declares_stack(std::string_view property) {
  property = trimmed(property);
  if (property.starts_with("--")) {
    // A custom property needs a character after the dashes, and only name characters.
    return property.size() > 2 && std::all_of(property.begin(), property.end(), is_name_char);
  }
  return lower(property) == "font-family";
}

}  // namespace

std::string without_lacking_families(std::string_view css,
                                     const std::function<bool(std::string_view family)>& lacking) {
  std::string out;
  out.reserve(css.size());
  std::size_t copied = 0;
  std::size_t segment = 0;
  int depth = 0;
  char quote = 0;
  // A declaration's text runs from the last `{`, `}` or `;` to the next `;` or `}`; one that ends in `{` is a
  // selector or a rule's head. Strings, comments and parentheses hide those marks.
  for (std::size_t at = 0; at < css.size(); ++at) {
    const char c = css[at];
    if (quote != 0) {
      if (c == '\\')
        ++at;
      else if (c == quote)
        quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '/' && at + 1 < css.size() && css[at + 1] == '*') {
      const auto end = css.find("*/", at + 2);
      // Jumps to the comment's closing '/', which the loop's increment steps past. An unclosed
      // comment ends the scan.
      at = end == std::string_view::npos ? css.size() : end + 1;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      depth = std::max(0, depth - 1);
    } else if (depth == 0 && (c == '{' || c == '}' || c == ';')) {
      // A run ending in '{' is a selector or rule head and is not examined.
      if (c != '{') {
        const auto declaration = css.substr(segment, at - segment);
        const auto colon = declaration.find(':');
        if (colon != std::string_view::npos && declares_stack(declaration.substr(0, colon))) {
          const auto value = declaration.substr(colon + 1);
          if (auto kept = pruned(value, lacking)) {
            const auto value_at = segment + colon + 1;
            // Only the value is replaced: the text up to just after the colon is copied first.
            // `copied` then stops at the terminator, so the ';' or '}' goes out with the next
            // copy.
            out.append(css.substr(copied, value_at - copied));
            out += *kept;
            copied = at;
          }
        }
      }
      segment = at + 1;
    }
  }
  // The rest after the last rewrite, or the whole sheet when nothing changed.
  out.append(css.substr(copied));
  return out;
}

}  // namespace quarn::shell::engine
