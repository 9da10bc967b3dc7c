#include "shell/desktop/global_shortcut.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <keybinder.h>

#include "shell/desktop/accelerator.h"

namespace quarn::shell::desktop {
namespace {

// keybinder keeps one list of bindings per process and unbinds by text: one owner per text.
std::set<std::string>& grabbed() {
  static std::set<std::string> texts;
  return texts;
}

// keybinder reports a refused grab with its own warning on standard error (no log domain); the refusal is
// our error value, so the warning is dropped while we bind.
bool bind_quietly(const std::string& keystring, KeybinderHandler handler, void* data) {
  const guint silenced = g_log_set_handler(
      nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  const bool bound = keybinder_bind(keystring.c_str(), handler, data) != FALSE;
  g_log_remove_handler(nullptr, silenced);
  return bound;
}

}  // namespace

GlobalShortcut::GlobalShortcut(std::string text, std::string keystring, ShortcutHandler handler)
    : text_(std::move(text)), keystring_(std::move(keystring)), handler_(std::move(handler)) {}

Result<std::unique_ptr<GlobalShortcut>> GlobalShortcut::grab(std::string_view accelerator, ShortcutHandler handler) {
  auto parsed = parse_accelerator(accelerator);
  if (!parsed) return fail(std::move(parsed.error()));
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return fail("global shortcuts need an X11 display");
  static std::once_flag initialised;
  std::call_once(initialised, [] { keybinder_init(); });

  std::string keystring = gtk_accelerator_text(*parsed);
  if (grabbed().contains(keystring)) return fail(fmt::format("{} is already registered", accelerator));
  std::unique_ptr<GlobalShortcut> shortcut(new GlobalShortcut(std::string(accelerator), keystring, std::move(handler)));
  if (!bind_quietly(keystring, on_key, shortcut.get())) {
    return fail(fmt::format("could not grab {}: another program holds it", accelerator));
  }
  grabbed().insert(keystring);
  // keybinder reports every key press, the keyboard's repeats of a held key too (GDK asks X for repeats
  // without releases between them). The releases, which come to the root window while the grab is active,
  // tell a new press from a repeat.
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), parsed->key, &keys, &count)) {
    for (gint i = 0; i < count; ++i) shortcut->keycodes_.push_back(keys[i].keycode);
    g_free(keys);
  }
  shortcut->root_ = gdk_get_default_root_window();
  gdk_window_add_filter(shortcut->root_, on_root_event, shortcut.get());
  return shortcut;
}

GlobalShortcut::~GlobalShortcut() {
  gdk_window_remove_filter(root_, on_root_event, this);
  keybinder_unbind(keystring_.c_str(), on_key);
  grabbed().erase(keystring_);
}

void GlobalShortcut::on_key(const char*, void* self) {
  auto* shortcut = static_cast<GlobalShortcut*>(self);
  if (std::exchange(shortcut->held_, true)) return;  // the keyboard repeating a held key
  if (shortcut->handler_) shortcut->handler_(shortcut->text_, ShortcutState::pressed);
}

GdkFilterReturn GlobalShortcut::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* shortcut = static_cast<GlobalShortcut*>(self);
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type == KeyRelease &&
      std::ranges::find(shortcut->keycodes_, event->xkey.keycode) != shortcut->keycodes_.end()) {
    shortcut->held_ = false;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace quarn::shell::desktop
