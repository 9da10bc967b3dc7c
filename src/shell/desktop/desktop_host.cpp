#include "shell/desktop/desktop_host.h"

namespace quarn::shell::desktop {

Status GtkDesktopHost::install_menu(const MenuSpec& spec) {
  if (parts_.window == nullptr || parts_.menu_slot == nullptr) return fail("the main window has no menu slot");
  auto bar = MenuBar::build(spec, {parts_.on_menu_choice, parts_.on_edit});
  if (!bar) return fail(std::move(bar.error()));
  menu_bar_.reset();  // the earlier bar leaves the window first
  menu_bar_ = std::move(*bar);
  menu_bar_->attach(parts_.window, parts_.menu_slot);
  return {};
}

Status GtkDesktopHost::create_tray(const TraySpec& spec, TrayHandlers handlers) {
  auto tray = StatusNotifierTray::create(spec, std::move(handlers));
  if (!tray) return fail(std::move(tray.error()));
  trays_.push_back(std::move(*tray));
  return {};
}

Status GtkDesktopHost::register_shortcut(std::string_view accelerator, ShortcutHandler handler) {
  auto shortcut = GlobalShortcut::grab(accelerator, std::move(handler));
  if (!shortcut) return fail(std::move(shortcut.error()));
  shortcuts_.push_back(std::move(*shortcut));
  return {};
}

Icon icon_from_pixbuf(GdkPixbuf* pixbuf) {
  Icon icon;
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < 3) return icon;
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  icon.width = static_cast<std::uint32_t>(width);
  icon.height = static_cast<std::uint32_t>(height);
  icon.rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guint8* pixel = row + static_cast<std::ptrdiff_t>(x) * channels;
      icon.rgba.insert(icon.rgba.end(), {pixel[0], pixel[1], pixel[2], alpha ? pixel[3] : guint8{255}});
    }
  }
  return icon;
}

}  // namespace quarn::shell::desktop
