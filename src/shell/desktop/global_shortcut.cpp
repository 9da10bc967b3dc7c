#include "shell/desktop/global_shortcut.h"

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <keybinder.h>

#include <mutex>
#include <set>

#include "shell/desktop/accelerator.h"

namespace quarn::shell::desktop {
namespace {

// keybinder keeps one list of bindings per process and unbinds by text: one owner per text.
std::set<std::string>& grabbed() {
  static std::set<std::string> texts;
  return texts;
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
  std::unique_ptr<GlobalShortcut> shortcut(
      new GlobalShortcut(std::string(accelerator), keystring, std::move(handler)));
  if (keybinder_bind(keystring.c_str(), on_key, shortcut.get()) == FALSE) {
    return fail(fmt::format("could not grab {}: another program holds it", accelerator));
  }
  grabbed().insert(keystring);
  return shortcut;
}

GlobalShortcut::~GlobalShortcut() {
  keybinder_unbind(keystring_.c_str(), on_key);
  grabbed().erase(keystring_);
}

void GlobalShortcut::on_key(const char*, void* self) {
  auto* shortcut = static_cast<GlobalShortcut*>(self);
  if (shortcut->handler_) shortcut->handler_(shortcut->text_, ShortcutState::pressed);
}

}  // namespace quarn::shell::desktop
