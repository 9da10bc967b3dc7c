#include "shell/desktop/menu_bar.h"

#include <algorithm>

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

constexpr const char* light_class = "page-light";

// The page's light colours (its light background and text), over the desktop theme's dark variant.
constexpr const char* light_rules =
    "menubar.page-light, menu.page-light { background-color: #f3f4f6; background-image: none; color: #1f2937; }"
    "menubar.page-light > menuitem, menu.page-light menuitem { color: #1f2937; }"
    "menubar.page-light > menuitem:hover, menu.page-light menuitem:hover { background-color: #e5e7eb; }"
    "menu.page-light .accelerator { color: #6b7280; }"
    "menu.page-light separator { background-color: #d1d5db; }";

}  // namespace

MenuBar::MenuBar(MenuBarCallbacks callbacks)
    : callbacks_(std::move(callbacks)), bar_(gtk_menu_bar_new()), accel_group_(gtk_accel_group_new()) {
  g_object_ref_sink(bar_);
  light_css_ = gtk_css_provider_new();
  gtk_css_provider_load_from_data(light_css_, light_rules, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(light_css_),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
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
  gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(light_css_));
  g_object_unref(light_css_);
}

Result<std::unique_ptr<MenuBar>> MenuBar::build(const MenuSpec& spec, MenuBarCallbacks callbacks) {
  std::unique_ptr<MenuBar> bar(new MenuBar(std::move(callbacks)));
  for (const auto& submenu : spec.submenus) {
    GtkWidget* title = gtk_menu_item_new_with_label(submenu.title.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), bar->accel_group_);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar->bar_), title);
    bar->menus_.push_back(menu);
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
  bool page_decides = false;
  if (const auto* plain = std::get_if<MenuItemSpec>(&entry)) {
    accelerator = plain->accelerator;
    page_decides = plain->page_decides;
    item = new_item(gtk_menu_item_new(), plain->label, false, accelerator);
    bind(item, plain->id, std::nullopt);
  } else if (const auto* check = std::get_if<CheckMenuItemSpec>(&entry)) {
    accelerator = check->accelerator;
    page_decides = check->page_decides;
    item = new_item(gtk_check_menu_item_new(), check->label, false, accelerator);
    // Set before binding, so the initial state is not reported as a choice.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), check->checked ? TRUE : FALSE);
    bind(item, check->id, std::nullopt);
  } else if (const auto* edit = std::get_if<StandardEditItem>(&entry)) {
    EditItem standard = edit_item(*edit);
    accelerator = standard.accelerator;
    item = new_item(gtk_menu_item_new(), standard.label, true, accelerator);
    bind(item, {}, *edit);
  } else {
    item = gtk_separator_menu_item_new();
  }
  gtk_menu_shell_append(menu, item);
  if (accelerator.empty()) return {};
  return add_accelerator(item, accelerator, page_decides);
}

// The label, and the accelerator right-aligned as the entry writes it ("Ctrl+Shift+N"): GTK's own
// accelerator label would name the modifiers in its order ("Shift+Ctrl+N").
GtkWidget* MenuBar::new_item(GtkWidget* item, std::string_view label, bool mnemonic, std::string_view accelerator) {
  const std::string text(label);
  if (accelerator.empty()) {
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(item), mnemonic ? TRUE : FALSE);
    gtk_menu_item_set_label(GTK_MENU_ITEM(item), text.c_str());
    return item;
  }
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
  GtkWidget* name = mnemonic ? gtk_label_new_with_mnemonic(text.c_str()) : gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(name), 0.0F);
  if (mnemonic) gtk_label_set_mnemonic_widget(GTK_LABEL(name), item);
  GtkWidget* keys = gtk_label_new(std::string(accelerator).c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(keys), "accelerator");
  gtk_box_pack_start(GTK_BOX(row), name, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(row), keys, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(item), row);
  return item;
}

Status MenuBar::add_accelerator(GtkWidget* item, std::string_view text, bool page_decides) {
  auto accelerator = parse_accelerator(text);
  if (!accelerator) return fail(std::move(accelerator.error()));
  // Not GTK_ACCEL_VISIBLE: the item shows its own text.
  gtk_widget_add_accelerator(item, "activate", accel_group_, accelerator->key, accelerator->modifiers,
                             GTK_ACCEL_LOCKED);
  if (page_decides) page_keys_.push_back(*accelerator);
  return {};
}

bool MenuBar::page_decides(const GdkEventKey* event) const {
  const guint key = gdk_keyval_to_lower(event->keyval);
  const guint modifiers = event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  return std::ranges::any_of(page_keys_, [&](const Accelerator& accelerator) {
    return gdk_keyval_to_lower(accelerator.key) == key && static_cast<guint>(accelerator.modifiers) == modifiers;
  });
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
//
// A key that carries a page meaning is the page's to decide: when the focused page declines it (Ctrl+P in a
// text field), it goes no further. Without a focused widget, or from the bar's open menus, the accelerators
// still act.
gboolean MenuBar::on_window_key(GtkWidget* window, GdkEventKey* event, gpointer self) {
  if (gtk_window_propagate_key_event(GTK_WINDOW(window), event)) return TRUE;
  if (gtk_window_get_focus(GTK_WINDOW(window)) != nullptr && static_cast<MenuBar*>(self)->page_decides(event)) {
    return TRUE;
  }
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
  key_handler_ = g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key), this);
  // The content keeps the window's size; the bar comes on top of it.
  gint bar_height = 0;
  gtk_widget_get_preferred_height(bar_, nullptr, &bar_height);
  gint width = 0;
  gint height = 0;
  gtk_window_get_default_size(window, &width, &height);
  if (width > 0 && height > 0) {
    gtk_window_set_default_size(window, width, height + bar_height);
    gtk_window_resize(window, width, height + bar_height);
  }
}

void MenuBar::set_light(bool light) {
  const auto apply = [light](GtkWidget* widget) {
    auto* style = gtk_widget_get_style_context(widget);
    if (light) {
      gtk_style_context_add_class(style, light_class);
    } else {
      gtk_style_context_remove_class(style, light_class);
    }
  };
  apply(bar_);
  for (GtkWidget* menu : menus_) apply(menu);
}

}  // namespace quarn::shell::desktop
