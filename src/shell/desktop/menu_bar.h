#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "base/result.h"
#include "shell/desktop/accelerator.h"
#include "shell/desktop_interface.h"

namespace quarn::shell::desktop {

struct MenuBarCallbacks {
  // A plain or check item was chosen, by click or accelerator.
  std::function<void(std::string_view id)> on_choice;
  // A standard edit item was chosen: carry it out on the focused web view.
  std::function<void(StandardEditItem item)> on_edit;
};

// A GTK menu bar built from a description, with its accelerator group. Destroying it takes the bar out of
// its window and removes the accelerators.
class MenuBar {
 public:
  // The first entry that cannot be built (an unreadable accelerator) fails the whole bar.
  static Result<std::unique_ptr<MenuBar>> build(const MenuSpec& spec, MenuBarCallbacks callbacks);

  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;
  ~MenuBar();

  // Packs the bar at the top of the slot and puts its accelerators on the window, and makes the window taller
  // by the bar's height, so the content below keeps its size. Once. From then on a key press goes to the
  // focused widget (the page) first, and the accelerators act only on what it leaves; a key the page
  // decides goes no further when the page leaves it.
  void attach(GtkWindow* window, GtkBox* slot);

  // Light: the bar and its menus in light colours over whatever the desktop theme draws; otherwise the theme's.
  void set_light(bool light);

  [[nodiscard]] GtkWidget* widget() const { return bar_; }
  [[nodiscard]] GtkAccelGroup* accel_group() const { return accel_group_; }

 private:
  struct Binding {
    MenuBar* owner;
    std::string id;
    std::optional<StandardEditItem> edit;
  };

  MenuBar(MenuBarCallbacks callbacks);
  Status add_entry(GtkMenuShell* menu, const MenuEntrySpec& entry);
  GtkWidget* new_item(GtkWidget* item, std::string_view label, bool mnemonic, std::string_view accelerator);
  Status add_accelerator(GtkWidget* item, std::string_view text, bool page_decides);
  [[nodiscard]] bool page_decides(const GdkEventKey* event) const;
  void bind(GtkWidget* item, std::string id, std::optional<StandardEditItem> edit);
  static void on_activate(GtkMenuItem* item, gpointer data);
  static gboolean on_window_key(GtkWidget* window, GdkEventKey* event, gpointer self);

  MenuBarCallbacks callbacks_;
  GtkWidget* bar_ = nullptr;
  GtkAccelGroup* accel_group_ = nullptr;
  GtkWindow* window_ = nullptr;
  gulong key_handler_ = 0;
  std::vector<std::unique_ptr<Binding>> bindings_;
  // The bar's submenus, which GTK draws in windows of their own: each carries the light class too.
  std::vector<GtkWidget*> menus_;
  GtkCssProvider* light_css_ = nullptr;
  std::vector<Accelerator> page_keys_;
};

}  // namespace quarn::shell::desktop
