#pragma once

#include <string>
#include <string_view>

#include <gdk/gdk.h>

#include "base/result.h"

namespace quarn::shell::desktop {

struct Accelerator {
  guint key = 0;
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
};

// Reads "Modifier+...+Key" (modifiers Ctrl, Shift, Alt, Super in any letter case; a letter, digit, F1-F24 or
// a key name such as Space) into a GDK key and modifiers.
Result<Accelerator> parse_accelerator(std::string_view text);

// The same accelerator in GTK's own syntax, e.g. "<Alt>space".
std::string gtk_accelerator_text(const Accelerator& accelerator);

}  // namespace quarn::shell::desktop
