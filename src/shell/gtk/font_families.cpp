#include "shell/gtk/font_families.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string>

#include <fontconfig/fontconfig.h>

namespace quarn::shell::gtk {
namespace {

struct PatternFree {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetFree {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct ObjectSetFree {
  void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};

// WebKit tries these in each other's place when one is missing.
bool has_stand_in(std::string_view family) {
  static constexpr std::array<std::string_view, 6> names = {"Arial",       "Helvetica", "Courier",
                                                            "Courier New", "Times",     "Times New Roman"};
  const auto same = [family](std::string_view name) {
    // ranges::equal also demands equal length, so "arial" matches but "Arial Black" does not.
    return std::ranges::equal(name, family, [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
  };
  return std::ranges::any_of(names, same);
}

}  // namespace

bool font_family_missing(std::string_view family) {
  const std::string name(family);
  if (name.empty() || has_stand_in(family)) return false;
  std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
  // If the pattern cannot be built, the answer leans to "present".
  if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()))) {
    return false;
  }
  std::unique_ptr<FcObjectSet, ObjectSetFree> families(FcObjectSetBuild(FC_FAMILY, nullptr));
  // Lists only fonts whose family matches the pattern; any hit, or a failed listing, means not
  // missing.
  std::unique_ptr<FcFontSet, FontSetFree> installed(FcFontList(nullptr, pattern.get(), families.get()));
  if (!installed || installed->nfont > 0) return false;
  // A family the configuration puts in its place as strongly as the name itself is what the engine then uses.
  if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return false;
  for (int id = 0;; ++id) {
    FcValue value;
    FcValueBinding binding = FcValueBindingWeak;
    if (FcPatternGetWithBinding(pattern.get(), FC_FAMILY, id, &value, &binding) != FcResultMatch) break;
    // Weak bindings and non-string values do not replace the name.
    if (binding == FcValueBindingWeak || value.type != FcTypeString) continue;
    // E.g. for "Foo" with "DejaVu Sans" bound strongly, the answer is false.
    if (FcStrCmpIgnoreCase(value.u.s, reinterpret_cast<const FcChar8*>(name.c_str())) != 0) return false;
  }
  return true;
}

}  // namespace quarn::shell::gtk
