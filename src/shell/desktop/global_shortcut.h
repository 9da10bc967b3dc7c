#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gdk/gdk.h>

#include "base/result.h"
#include "shell/desktop_interface.h"

namespace quarn::shell::desktop {

// A system-wide key grab on the X root window through keybinder. The handler runs on the GTK main loop,
// once per press: a key held down until the keyboard repeats it is still one press. Destroying it releases
// the grab.
class GlobalShortcut {
 public:
  // Needs GTK initialised on an X11 display. An unreadable text, or a grab the X server refuses (another
  // client holds it), is the error.
  static Result<std::unique_ptr<GlobalShortcut>> grab(std::string_view accelerator, ShortcutHandler handler);

  GlobalShortcut(const GlobalShortcut&) = delete;
  GlobalShortcut& operator=(const GlobalShortcut&) = delete;
  ~GlobalShortcut();

 private:
  GlobalShortcut(std::string text, std::string keystring, ShortcutHandler handler);
  static void on_key(const char* keystring, void* self);
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self);

  std::string text_;       // as the caller wrote it
  std::string keystring_;  // in GTK's syntax, as keybinder reads it
  ShortcutHandler handler_;
  std::vector<guint> keycodes_;  // the key's hardware codes, to see it released
  GdkWindow* root_ = nullptr;
  bool held_ = false;  // pressed and not yet released
};

}  // namespace quarn::shell::desktop
