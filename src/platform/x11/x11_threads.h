#pragma once

namespace quarn::platform {

// Makes Xlib safe for connections used from several threads. Must run before any other Xlib call in the
// process: the clipboard's thread and GTK's main thread open their displays at the same time otherwise, and
// Xlib's locks switched on midway can deadlock the start.
void init_x11_threads();

}  // namespace quarn::platform
