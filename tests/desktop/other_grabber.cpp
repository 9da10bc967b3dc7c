/*
 * Holds Alt+Space on the root window through its own X connection from construction to
 * destruction, where the grab is released and the connection closed.
 */
#include "other_grabber.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace quarn::testing {

struct OtherGrabber::Connection {
  Display* display = nullptr;
  int keycode = 0;
};

OtherGrabber::OtherGrabber() : connection_(std::make_unique<Connection>()) {
  connection_->display = XOpenDisplay(nullptr);
  connection_->keycode = XKeysymToKeycode(connection_->display, XK_space);
  XGrabKey(connection_->display, connection_->keycode, Mod1Mask, DefaultRootWindow(connection_->display), True,
           GrabModeAsync, GrabModeAsync);
  // XSync makes the grab reach the server before the constructor returns, so code run afterwards
  // already meets it.
  XSync(connection_->display, False);
}

OtherGrabber::~OtherGrabber() {
  XUngrabKey(connection_->display, connection_->keycode, Mod1Mask, DefaultRootWindow(connection_->display));
  XSync(connection_->display, False);
  XCloseDisplay(connection_->display);
}

}  // namespace quarn::testing
