/*
 * Turns accelerator text such as "Ctrl+Shift+N" into a GDK key and modifier mask, and renders one
 * back in GTK's syntax. parse_accelerator splits the text on '+'. Every part but the last must be
 * a modifier word, the last must be a key, and GTK then validates the pair.
 */
#include "shell/desktop/accelerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <fmt/format.h>
#include <gtk/gtk.h>

namespace quarn::shell::desktop {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

GdkModifierType modifier_named(const std::string& word) {
  constexpr std::array<std::pair<std::string_view, GdkModifierType>, 6> names = {{
      {"ctrl", GDK_CONTROL_MASK},
      {"control", GDK_CONTROL_MASK},
      {"shift", GDK_SHIFT_MASK},
      {"alt", GDK_MOD1_MASK},
      {"super", GDK_SUPER_MASK},
      {"meta", GDK_SUPER_MASK},
  }};
  for (const auto& [name, modifier] : names) {
    if (word == name) return modifier;
  }
  // An unknown word yields an empty mask, which callers treat as "not a modifier".
  return static_cast<GdkModifierType>(0);
}

guint key_named(std::string_view word) {
  if (word.size() == 1 && std::isalnum(static_cast<unsigned char>(word[0])) != 0) {
    // A single letter or digit maps through its lowercase code point, so "N" and "n" give the same
    // keyval.
    return gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(static_cast<unsigned char>(word[0]))));
  }
  constexpr std::array<std::pair<std::string_view, std::string_view>, 10> aliases = {{
      {"enter", "Return"},
      {"esc", "Escape"},
      {"escape", "Escape"},
      {"backspace", "BackSpace"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"plus", "plus"},
      {"minus", "minus"},
      {"space", "space"},
      {"delete", "Delete"},
  }};
  std::string name = lower(word);
  for (const auto& [alias, key] : aliases) {
    if (name == alias) return gdk_keyval_from_name(std::string(key).c_str());
  }
  // F1..F24, Tab, Home, End, Insert, Up, Down, Left, Right and the rest of GDK's names.
  guint key = gdk_keyval_from_name(std::string(word).c_str());
  // Retries with the first letter capitalised, so "f5" is looked up again as "F5".
  if (key == GDK_KEY_VoidSymbol && !name.empty()) {
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    key = gdk_keyval_from_name(name.c_str());
  }
  // VoidSymbol becomes 0, the value parse_accelerator rejects as unknown.
  return key == GDK_KEY_VoidSymbol ? 0 : key;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  auto invalid = [&] { return fail(fmt::format("invalid accelerator \"{}\"", text)); };
  Accelerator accelerator;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    std::string_view part = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    // An empty part rejects an empty string, a leading or trailing '+', and "Ctrl++" (write
    // "Ctrl+plus").
    if (part.empty()) return invalid();
    if (plus == std::string_view::npos) {
      accelerator.key = key_named(part);
      // A modifier word in last place is rejected, so valid text always ends in a key.
      if (accelerator.key == 0 || modifier_named(lower(part)) != 0) return invalid();
      break;
    }
    GdkModifierType modifier = modifier_named(lower(part));
    if (modifier == 0) return invalid();
    accelerator.modifiers = static_cast<GdkModifierType>(accelerator.modifiers | modifier);
    start = plus + 1;
  }
  // GTK's own check has the final say on the key and mask.
  if (gtk_accelerator_valid(accelerator.key, accelerator.modifiers) == FALSE) return invalid();
  return accelerator;
}

std::string gtk_accelerator_text(const Accelerator& accelerator) {
  gchar* name = gtk_accelerator_name(accelerator.key, accelerator.modifiers);
  std::string text(name);
  // gtk_accelerator_name returns newly allocated memory, freed once it is copied.
  g_free(name);
  return text;
}

}  // namespace quarn::shell::desktop
