/*
 * Switches on Xlib's thread locking by calling XInitThreads once.
 */
#include "platform/x11/x11_threads.h"

#include <X11/Xlib.h>

namespace quarn::platform {

// XInitThreads's status result is ignored here.
void init_x11_threads() { XInitThreads(); }

}  // namespace quarn::platform
