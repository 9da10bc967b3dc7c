#include "shell/desktop/menu_bar.h"

#include "shell/desktop/accelerator.h"

namespace quarn::shell::desktop {
namespace {

struct EditItem {
  const char* label;  // with its access letter
  const char* accelerator;
};

EditItem edit_item(StandardEditItem item) {
  switch (item) {
    case StandardEditItem::cut: return {"Cu_t", "Ctrl+X"};
    case StandardEditItem::copy: return {"_Copy", "Ctrl+C"};
    case StandardEditItem::paste: return {"_Paste", "Ctrl+V"};
    case StandardEditItem::select_all: break;
  }
  return {"Select _All", "Ctrl+A"};
}

}  // namespace

MenuBar::MenuBar(MenuBarCallbacks callbacks)
    : callbacks_(std::move(callbacks)), bar_(gtk_menu_bar_new()), accel_group_(gtk_accel_group_new()) {
  g_object_ref_sink(bar_);
}

MenuBar::~MenuBar() {
  if (window_ != nullptr) {
    g_signal_handler_disconnect(window_, key_handler_);
    gtk_window_remove_accel_group(window_, accel_group_);
  }
  // Destroying disconnects the items' handlers before the bindings go.
  gtk_widget_destroy(bar_);
  g_object_unref(bar_);
  g_object_unref(accel_group_);
}

Result<std::unique_ptr<MenuBar>> MenuBar::build(const MenuSpec& spec, MenuBarCallbacks callbacks) {
  std::unique_ptr<MenuBar> bar(new MenuBar(std::move(callbacks)));
  for (const auto& submenu : spec.submenus) {
    GtkWidget* title = gtk_menu_item_new_with_label(submenu.title.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), bar->accel_group_);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar->bar_), title);
    for (const auto& entry : submenu.entries) {
      if (auto added = bar->add_entry(GTK_MENU_SHELL(menu), entry); !added) return fail(std::move(added.error()));
    }
  }
  gtk_widget_show_all(bar->bar_);
  return bar;
}

Status MenuBar::add_entry(GtkMenuShell* menu, const MenuEntrySpec& entry) {
  GtkWidget* item = nullptr;
  std::string_view accelerator;
  if (const auto* plain = std::get_if<MenuItemSpec>(&entry)) {
    item = gtk_menu_item_new_with_label(plain->label.c_str());
    accelerator = plain->accelerator;
    bind(item, plain->id, std::nullopt);
  } else if (const auto* check = std::get_if<CheckMenuItemSpec>(&entry)) {
    item = gtk_check_menu_item_new_with_label(check->label.c_str());
    // Set before binding, so the initial state is not reported as a choice.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), check->checked ? TRUE : FALSE);
    accelerator = check->accelerator;
    bind(item, check->id, std::nullopt);
  } else if (const auto* edit = std::get_if<StandardEditItem>(&entry)) {
    EditItem standard = edit_item(*edit);
    item = gtk_menu_item_new_with_mnemonic(standard.label);
    accelerator = standard.accelerator;
    bind(item, {}, *edit);
  } else {
    item = gtk_separator_menu_item_new();
  }
  gtk_menu_shell_append(menu, item);
  if (accelerator.empty()) return {};
  return add_accelerator(item, accelerator);
}

Status MenuBar::add_accelerator(GtkWidget* item, std::string_view text) {
  auto accelerator = parse_accelerator(text);
  if (!accelerator) return fail(std::move(accelerator.error()));
  gtk_widget_add_accelerator(item, "activate", accel_group_, accelerator->key, accelerator->modifiers,
                             GTK_ACCEL_VISIBLE);
  return {};
}

void MenuBar::bind(GtkWidget* item, std::string id, std::optional<StandardEditItem> edit) {
  bindings_.push_back(std::make_unique<Binding>(Binding{this, std::move(id), edit}));
  g_signal_connect(item, "activate", G_CALLBACK(on_activate), bindings_.back().get());
}

void MenuBar::on_activate(GtkMenuItem*, gpointer data) {
  const auto* binding = static_cast<const Binding*>(data);
  const MenuBarCallbacks& callbacks = binding->owner->callbacks_;
  if (binding->edit) {
    if (callbacks.on_edit) callbacks.on_edit(*binding->edit);
  } else if (callbacks.on_choice) {
    callbacks.on_choice(binding->id);
  }
}

// GTK's own order runs a window's accelerators before its focused widget, so the bar's Ctrl+S ("Save", which
// keeps a draft a draft) took the key from the page's editor, whose Ctrl+S saves a draft permanently. The page
// goes first, as where the web view owns the keyboard; a key it does not take comes back to the window (the
// web view hands unhandled keys on) and meets the accelerators then.
gboolean MenuBar::on_window_key(GtkWidget* window, GdkEventKey* event, gpointer) {
  if (gtk_window_propagate_key_event(GTK_WINDOW(window), event)) return TRUE;
  if (gtk_window_activate_key(GTK_WINDOW(window), event)) return TRUE;
  // The rest of the window's default handling (its key bindings); stopping here keeps the default handler
  // from offering the key to the focused widget a second time.
  gtk_bindings_activate_event(G_OBJECT(window), event);
  return TRUE;
}

void MenuBar::attach(GtkWindow* window, GtkBox* slot) {
  if (window_ != nullptr) return;
  window_ = window;
  gtk_window_add_accel_group(window, accel_group_);
  gtk_box_pack_start(slot, bar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(slot, bar_, 0);
  // After packing: the bar's own F10 handler on the window stays ahead of this one.
  key_handler_ = g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key), nullptr);
}

}  // namespace quarn::shell::desktop
