#pragma once

#include "base/shared.h"

namespace quarn::clipboard {

// The switch's value; a broken mutex reads as on.
bool get_clipboard_filter_enabled(const Shared<bool>& filter_enabled);

// Stores the value; a broken mutex stores nothing.
void set_clipboard_filter_enabled(const Shared<bool>& filter_enabled, bool enabled);

}  // namespace quarn::clipboard
