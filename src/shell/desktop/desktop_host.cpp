/*
 * Implements the GTK desktop host. It swaps in menu bars, keeps the bar's colours in step with a
 * chosen or desktop theme, and owns the trays and shortcuts it creates. Each create or register
 * call builds its object first and stores it only on success, so a failure leaves earlier ones in
 * place.
 */
#include "shell/desktop/desktop_host.h"

namespace quarn::shell::desktop {

Status GtkDesktopHost::install_menu(const MenuSpec& spec) {
  // A missing window or slot is reported before any bar is built.
  if (parts_.window == nullptr || parts_.menu_slot == nullptr) return fail("the main window has no menu slot");
  auto bar = MenuBar::build(spec, {parts_.on_menu_choice, parts_.on_edit});
  // A bar that fails to build leaves the current one attached.
  if (!bar) return fail(std::move(bar.error()));
  menu_bar_.reset();  // the earlier bar leaves the window first
  menu_bar_ = std::move(*bar);
  menu_bar_->attach(parts_.window, parts_.menu_slot);
  // A theme chosen before this bar existed is applied to it now.
  apply_menu_theme();
  return {};
}

GtkDesktopHost::~GtkDesktopHost() {
  for (const gulong watch : theme_watches_) g_signal_handler_disconnect(gtk_settings_get_default(), watch);
}

void GtkDesktopHost::set_menu_theme(MenuTheme theme) {
  menu_theme_ = theme;
  // Watches are connected once, on the first switch to system. Later switches to light or dark
  // keep them, and on_desktop_theme then ignores changes.
  if (theme == MenuTheme::system && theme_watches_.empty()) {
    GtkSettings* settings = gtk_settings_get_default();
    for (const char* signal : {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"}) {
      theme_watches_.push_back(g_signal_connect(settings, signal, G_CALLBACK(on_desktop_theme), this));
    }
  }
  apply_menu_theme();
}

void GtkDesktopHost::apply_menu_theme() {
  if (!menu_bar_ || !menu_theme_) return;
  // Light colours come only from an explicit light choice, or from system when the desktop isn't
  // dark. Otherwise the theme's own look stays.
  const bool light = *menu_theme_ == MenuTheme::light || (*menu_theme_ == MenuTheme::system && !desktop_prefers_dark());
  menu_bar_->set_light(light);
}

void GtkDesktopHost::on_desktop_theme(GObject*, GParamSpec*, gpointer self) {
  auto* host = static_cast<GtkDesktopHost*>(self);
  if (host->menu_theme_ == MenuTheme::system) host->apply_menu_theme();
}

bool desktop_prefers_dark() {
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  // For example, a theme named "Adwaita-dark" counts as dark.
  const bool dark_name = name != nullptr && g_str_has_suffix(name, "-dark");
  g_free(name);
  if (prefer_dark || dark_name) return true;
  // GTK_THEME set as "Name:dark" also forces dark.
  const char* forced = g_getenv("GTK_THEME");
  return forced != nullptr && g_str_has_suffix(forced, ":dark");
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
  // Anything but 8-bit samples with at least three channels yields an empty icon of zero size.
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < 3) return icon;
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  icon.width = static_cast<std::uint32_t>(width);
  icon.height = static_cast<std::uint32_t>(height);
  icon.rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    // Rows are addressed by stride, which can exceed width times channels.
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guint8* pixel = row + static_cast<std::ptrdiff_t>(x) * channels;
      // Without alpha each pixel becomes opaque, e.g. RGB (10,20,30) becomes (10,20,30,255).
      icon.rgba.insert(icon.rgba.end(), {pixel[0], pixel[1], pixel[2], alpha ? pixel[3] : guint8{255}});
    }
  }
  return icon;
}

}  // namespace quarn::shell::desktop
