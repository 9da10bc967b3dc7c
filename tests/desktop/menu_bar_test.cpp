/*
 * Builds the application's menu spec into a GTK menu bar and inspects the result through GTK
 * alone. describe flattens every entry into a line with its label, shown keys, bound accelerator
 * and kind, and find_item looks entries up by label. The fixture's handlers record the ids and
 * standard edit items that choices report. Tests attach the bar to windows and check accelerators
 * fired directly and by typed keys, light and themed styling by background luminance, keys stopped
 * by a focused entry, the window's grown size, and that destroying the bar removes its widget and
 * accelerator group.
 */
#include "shell/desktop/menu_bar.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "desktop_session.h"
#include "window/app_menu.h"

namespace quarn::shell::desktop {
namespace {

using quarn::testing::pump_until;

// Lists a container's direct children in order; the GList is freed, but the widgets are only
// borrowed.
std::vector<GtkWidget*> children(GtkWidget* shell) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* at = list; at != nullptr; at = at->next) out.push_back(GTK_WIDGET(at->data));
  g_list_free(list);
  return out;
}

// The accelerator that activates the item, as GTK names it; empty when none.
std::string accel_of(GtkWidget* item) {
  std::string text;
  // Each closure that an accelerator group holds for the item is matched back to its key by
  // searching its group for that very closure. A later match overwrites an earlier one, so an item
  // with several accelerators reports only one.
  GList* closures = gtk_widget_list_accel_closures(item);
  for (GList* at = closures; at != nullptr; at = at->next) {
    auto* closure = static_cast<GClosure*>(at->data);
    GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
    // The callback compares each candidate with the closure passed as data; a closure with no key
    // in its group is skipped.
    GtkAccelKey* key = gtk_accel_group_find(
        group, [](GtkAccelKey*, GClosure* candidate, gpointer wanted) { return candidate == wanted ? TRUE : FALSE; },
        closure);
    if (key == nullptr) continue;
    // GTK's own naming, such as <Primary><Shift>n for Ctrl+Shift+N; the string is copied, then
    // freed.
    gchar* name = gtk_accelerator_name(key->accel_key, key->accel_mods);
    text = name;
    g_free(name);
  }
  g_list_free(closures);
  return text;
}

// The item's own label and the accelerator text it shows beside it (empty when it shows none).
struct Shown {
  std::string label;
  std::string keys;
  // True when the label reads an underscore as a mnemonic marker.
  bool mnemonic = false;
};

Shown shown(GtkWidget* item) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  // A bare label child is GTK's own layout; any other child is a container whose first label holds
  // the text and whose second holds the keys.
  if (GTK_IS_LABEL(child)) {
    Shown out{gtk_label_get_label(GTK_LABEL(child)), "", gtk_label_get_use_underline(GTK_LABEL(child)) != FALSE};
    // GTK's own accelerator label shows only accelerators marked visible, which the bar sets none of.
    if (GTK_IS_ACCEL_LABEL(child)) {
      guint key = 0;
      GdkModifierType modifiers{};
      gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &modifiers);
      // Only a marker is recorded, so a visible GTK accelerator shows up in describe's output.
      if (key != 0) out.keys = "(GTK's)";
    }
    return out;
  }
  // at throws when the container has fewer than two children, so an unexpected layout fails
  // loudly.
  std::vector<GtkWidget*> parts = children(child);
  return {gtk_label_get_label(GTK_LABEL(parts.at(0))), gtk_label_get_label(GTK_LABEL(parts.at(1))),
          gtk_label_get_use_underline(GTK_LABEL(parts.at(0))) != FALSE};
}

// One line per entry: "<Menu>/<label>|<accelerator>|<kind>", separators as "<Menu>/-".
std::vector<std::string> describe(GtkWidget* bar) {
  std::vector<std::string> lines;
  for (GtkWidget* title : children(bar)) {
    std::string menu = gtk_menu_item_get_label(GTK_MENU_ITEM(title));
    for (GtkWidget* item : children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(title)))) {
      if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
        lines.push_back(menu + "/-");
        continue;
      }
      Shown text = shown(item);
      // Check items report their state; other items are mnemonic when their label uses underlines
      // and plain otherwise, and a disabled item gets ,disabled appended.
      std::string kind = GTK_IS_CHECK_MENU_ITEM(item)
                             ? (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? "checked" : "unchecked")
                             : (text.mnemonic ? "mnemonic" : "plain");
      if (!gtk_widget_get_sensitive(item)) kind += ",disabled";
      std::string line = menu;
      // For example, Save gives File/Save|Ctrl+S|<Primary>s|plain, with the shown text second and
      // the bound accelerator third.
      line.append("/").append(text.label).append("|").append(text.keys).append("|").append(accel_of(item));
      lines.push_back(line.append("|").append(kind));
    }
  }
  return lines;
}

// Returns the first non-separator entry whose raw label matches, underscores included (for example
// _Copy), searching menus in bar order; returns null when none matches.
GtkWidget* find_item(GtkWidget* bar, const std::string& label) {
  for (GtkWidget* title : children(bar)) {
    for (GtkWidget* item : children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(title)))) {
      if (!GTK_IS_SEPARATOR_MENU_ITEM(item) && label == shown(item).label) return item;
    }
  }
  return nullptr;
}

// Weights the normal-state background with the Rec. 709 luma coefficients, so black is 0 and white
// 1; the tests treat below 0.5 as dark and above 0.9 as light.
double background_luminance(GtkWidget* widget) {
  GdkRGBA* colour = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(widget), GTK_STATE_FLAG_NORMAL, "background-color", &colour,
                        nullptr);
  const double luminance = 0.2126 * colour->red + 0.7152 * colour->green + 0.0722 * colour->blue;
  gdk_rgba_free(colour);
  return luminance;
}

class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(quarn::testing::gtk_ready) << "no display";
    // Plain menu ids and standard edit items are recorded separately.
    auto built = MenuBar::build(window::app_menu_spec(), {[this](std::string_view id) { choices.emplace_back(id); },
                                                          [this](StandardEditItem item) { edits.push_back(item); }});
    ASSERT_TRUE(built) << built.error();
    // Each test owns the built bar and may reset it to check teardown.
    bar = std::move(*built);
  }
  std::unique_ptr<MenuBar> bar;
  std::vector<std::string> choices;
  std::vector<StandardEditItem> edits;
};

TEST_F(MenuBarTest, TheAppMenuBecomesAGtkBar) {
  const std::vector<std::string> expected = {
      "File/New Scratchpad Draft|Ctrl+N|<Primary>n|plain",
      "File/New Saved Note|Ctrl+Shift+N|<Primary><Shift>n|plain",
      "File/Save|Ctrl+S|<Primary>s|plain",
      "File/Save as Permanent Note|Ctrl+Shift+S|<Primary><Shift>s|plain",
      "File/-",
      "File/Delete Current Note|||plain",
      "File/Archive Stale Scratchpad Notes|||plain",
      "File/-",
      "File/Close|Ctrl+W|<Primary>w|plain",
      "File/Exit Tolvek Quarn|Alt+F4|<Alt>F4|plain",
      "Edit/Cu_t|Ctrl+X|<Primary>x|mnemonic",
      "Edit/_Copy|Ctrl+C|<Primary>c|mnemonic",
      "Edit/_Paste|Ctrl+V|<Primary>v|mnemonic",
      "Edit/-",
      "Edit/Select _All|Ctrl+A|<Primary>a|mnemonic",
      "View/Edit Mode|||plain",
      "View/Split Mode|||plain",
      "View/Preview Mode|||plain",
      "View/-",
      "View/Command Palette|Ctrl+P|<Primary>p|plain",
      "View/Clipboard History|Ctrl+Shift+V|<Primary><Shift>v|plain",
      "View/-",
      "View/Show Line Numbers|||unchecked",
      "View/-",
      "View/Light Theme|||plain",
      "View/Dark Theme|||plain",
      "View/System Theme|||plain",
      "Window/Minimize|||plain",
      "Window/Hide Window|Alt+Space|<Alt>space|plain",
      "Window/Show Window|||plain",
      "Window/-",
      "Window/Close Window|||plain",
      "Help/Tolvek Quarn Help|F1|F1|plain",
      "Help/Contact Support\u2026|||plain",
      "Help/-",
      "Help/About Tolvek Quarn|||plain",
      "Help/Check for Updates\u2026|||plain",
  };
  // The whole bar in order, separators included, so any change to the spec or to how items are
  // built shows up here.
  EXPECT_EQ(describe(bar->widget()), expected);
}

TEST_F(MenuBarTest, ChoicesReportTheirIdOrEditAction) {
  // Show Line Numbers is activated twice and reports its id each time; the four edit entries
  // report their StandardEditItem instead of an id.
  for (const char* label : {"New Scratchpad Draft", "Show Line Numbers", "Show Line Numbers", "Contact Support\u2026",
                            "Cu_t", "_Copy", "_Paste", "Select _All"}) {
    GtkWidget* item = find_item(bar->widget(), label);
    ASSERT_NE(item, nullptr) << label;
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
  }
  EXPECT_EQ(choices,
            (std::vector<std::string>{"new_draft", "toggle_line_numbers", "toggle_line_numbers", "contact_support"}));
  EXPECT_EQ(edits, (std::vector<StandardEditItem>{StandardEditItem::cut, StandardEditItem::copy,
                                                  StandardEditItem::paste, StandardEditItem::select_all}));
}

TEST_F(MenuBarTest, AcceleratorsWorkOnceAttachedAndGoWithTheBar) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* slot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* content = gtk_label_new("page");
  gtk_box_pack_start(GTK_BOX(slot), content, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), slot);
  // attach must place the bar first in the slot, ahead of the content.
  bar->attach(GTK_WINDOW(window), GTK_BOX(slot));
  EXPECT_EQ(children(slot).front(), bar->widget());
  gtk_widget_show_all(window);
  // Waits until the bar is mapped, so the presses below act on a shown bar.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(bar->widget()) != FALSE; }));

  struct Press {
    guint key;
    GdkModifierType modifiers;
  } presses[] = {
      {GDK_KEY_n, GDK_CONTROL_MASK},   {GDK_KEY_n, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
      {GDK_KEY_F1, GdkModifierType{}}, {GDK_KEY_space, GDK_MOD1_MASK},
      {GDK_KEY_q, GDK_CONTROL_MASK},  // not ours
      {GDK_KEY_c, GDK_CONTROL_MASK}};
  // These presses go straight to the window's accelerator groups, with no focus involved. Ctrl+Q
  // has no binding and Ctrl+C reaches the edit handler, leaving new_draft, new_saved_note,
  // help_guide and window_hide as the choices.
  for (const auto& press : presses) gtk_accel_groups_activate(G_OBJECT(window), press.key, press.modifiers);

  // And from the keyboard, through the X server.
  gtk_window_present(GTK_WINDOW(window));
  // Typed keys reach the accelerators only once the window is active.
  ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window)) != FALSE; }));
  std::size_t before = choices.size();
  quarn::testing::type_keys("key ctrl+p");
  ASSERT_TRUE(pump_until([&] { return choices.size() > before; }));
  EXPECT_EQ(choices.back(), "command_palette");
  // Removing the typed choice lets the rest be compared with the direct presses.
  choices.pop_back();
  EXPECT_EQ(choices, (std::vector<std::string>{"new_draft", "new_saved_note", "help_guide", "window_hide"}));
  EXPECT_EQ(edits, std::vector<StandardEditItem>{StandardEditItem::copy});

  // Destroying the bar takes its widget out of the slot and its accelerator group off the window,
  // and leaves the content in place.
  bar.reset();
  EXPECT_EQ(children(slot), std::vector<GtkWidget*>{content});
  EXPECT_EQ(gtk_accel_groups_from_object(G_OBJECT(window)), nullptr);
  gtk_widget_destroy(window);
}

TEST_F(MenuBarTest, TheLightModeTurnsTheBarAndItsMenusLightAndBackToTheTheme) {
  // The desktop theme's dark variant, as a dark window asks for it.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* slot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(slot), gtk_label_new("page"), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), slot);
  bar->attach(GTK_WINDOW(window), GTK_BOX(slot));
  GtkWidget* file_menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(children(bar->widget()).front()));
  // The themed background must be dark under the dark preference, so the light mode's change is
  // measurable.
  const double themed = background_luminance(bar->widget());
  ASSERT_LT(themed, 0.5);

  // Repeats and reversals show that true adds page-light to both the bar and its File menu with a
  // near-white background, and false restores exactly the themed luminance.
  for (const bool light : {true, false, true, true, false}) {
    bar->set_light(light);
    for (GtkWidget* widget : {bar->widget(), file_menu}) {
      EXPECT_EQ(gtk_style_context_has_class(gtk_widget_get_style_context(widget), "page-light") != FALSE, light);
      if (light) {
        EXPECT_GT(background_luminance(widget), 0.9);
      }
    }
    if (!light) {
      EXPECT_DOUBLE_EQ(background_luminance(bar->widget()), themed);
    }
  }
  // The preference is shared by the whole process, so it is reset before the bar and window go.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  bar.reset();
  gtk_widget_destroy(window);
}

TEST_F(MenuBarTest, KeysThePageDecidesStopWhereTheFocusedWidgetLeavesThem) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* slot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* field = gtk_entry_new();  // takes no Ctrl+P, Ctrl+N or Ctrl+Shift+N of its own
  gtk_box_pack_start(GTK_BOX(slot), field, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), slot);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
  bar->attach(GTK_WINDOW(window), GTK_BOX(slot));
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window)) != FALSE; }));
  // Focus moves to the entry only after the window is active.
  gtk_widget_grab_focus(field);

  // The page's own keys (the palette, a new draft, Help) go no further; the menu's only keys still act.
  quarn::testing::type_keys("key --delay 50 ctrl+p ctrl+n F1 ctrl+shift+n");
  ASSERT_TRUE(pump_until([&] { return !choices.empty(); }));
  // The pump after the first choice gives any stray choice time to arrive, so the list must hold
  // exactly new_saved_note.
  quarn::testing::pump_for(std::chrono::milliseconds(200));
  EXPECT_EQ(choices, std::vector<std::string>{"new_saved_note"});

  // With nothing focused the accelerator acts.
  gtk_window_set_focus(GTK_WINDOW(window), nullptr);
  quarn::testing::type_keys("key ctrl+p");
  ASSERT_TRUE(pump_until([&] { return choices.size() == 2; }));
  EXPECT_EQ(choices.back(), "command_palette");

  // The window grew by the bar: the content keeps the size it was given.
  gint width = 0;
  gint height = 0;
  // Attaching added the bar's allocated height to the default height, so a 30-pixel bar would turn
  // 200 into 230; the width is unchanged.
  gtk_window_get_default_size(GTK_WINDOW(window), &width, &height);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 200 + gtk_widget_get_allocated_height(bar->widget()));
  bar.reset();
  gtk_widget_destroy(window);
}

TEST(MenuBarBuild, AnUnreadableAcceleratorFailsTheWholeBar) {
  ASSERT_TRUE(quarn::testing::gtk_ready) << "no display";
  // Ctrl+N parses but Ctrl+Nope does not, and one bad entry fails the whole build with that
  // entry's error.
  MenuSpec spec{{{"File", {MenuItemSpec{"a", "A", "Ctrl+N"}, MenuItemSpec{"b", "B", "Ctrl+Nope"}}}}};
  auto built = MenuBar::build(spec, {});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "invalid accelerator \"Ctrl+Nope\"");
}

}  // namespace
}  // namespace quarn::shell::desktop
