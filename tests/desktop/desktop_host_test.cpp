/*
 * Runs the application's setup against a real GtkDesktopHost inside a GTK window, with
 * FakeAppHandle recording events, window calls and store reads in place of the shell. Each fixture
 * test builds a toplevel window whose slot box holds a page label. The host puts its menu bar into
 * that slot and sends menu choices to window::menu_event_listener. Tests drive it as a user would,
 * through keys typed on the display, tray calls from a TestWatcher peer and GTK settings changes,
 * pumping the main loop until the recorded effect appears. A last test checks the pixel conversion
 * in icon_from_pixbuf.
 */
#include "shell/desktop/desktop_host.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "bus_peer.h"
#include "desktop_session.h"
#include "other_grabber.h"
#include "startup/setup_app.h"
#include "support/desktop_fakes.h"
#include "window/app_menu.h"

namespace quarn::shell::desktop {
namespace {

using namespace quarn::testing;
using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// The application's own handlers on the real menu bar, tray and shortcut, with a recording application
// handle in place of the shell's.
class DesktopSetup : public ::testing::Test {
 protected:
  // gtk_ready is false when main found no display; the test then stops here instead of calling
  // into GTK.
  void SetUp() override {
    ASSERT_TRUE(gtk_ready) << "no display";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    slot_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(slot_), gtk_label_new("page"), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), slot_);
    // The menu callback captures this and reads app_ and state_ only when a choice fires, after
    // both are set; the edit-item handler ignores its argument.
    host_ = std::make_unique<GtkDesktopHost>(
        DesktopHostParts{GTK_WINDOW(window_), GTK_BOX(slot_), Icon{1, 1, {1, 2, 3, 4}},
                         [this](std::string_view id) { window::menu_event_listener(*app_, *state_, std::string(id)); },
                         [](StandardEditItem) {}});
  }
  void TearDown() override {
    // The host is released before the window holding its bar is destroyed.
    host_.reset();
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  void setup_and_focus() {
    // setup_app installs the host's menu, tray and shortcut; the window must then be active before
    // typed keys can reach its accelerators.
    ASSERT_TRUE(startup::setup_app(app_, state_, *host_));
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window_)) != FALSE; }));
  }

  std::size_t events_named(const std::string& name) const {
    std::size_t count = 0;
    // Counts recorded events with this name, whatever their payload.
    for (const auto& [event, payload] : app_->events()) count += event == name ? 1u : 0u;
    return count;
  }

  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  // Registered on the fake as "main"; the visibility checks below read this window.
  std::shared_ptr<FakeWindow> main_ = app_->add_window("main");
  // The desktop touches neither the data folder nor the clipboard.
  std::shared_ptr<quarn::app::AppState> state_ = quarn::app::make_app_state(
      filesystem::DataFolder::of_user(), nullptr, quarn::app::make_clip_history(),
      quarn::app::make_clipboard_filter_switch(), vault::Vault(filesystem::DataFolder::of_user(), nullptr));
  GtkWidget* window_ = nullptr;
  GtkWidget* slot_ = nullptr;
  std::unique_ptr<GtkDesktopHost> host_;
  LogCapture logs_;
};

TEST_F(DesktopSetup, KeysTrayAndMenuReachTheApplication) {
  TestWatcher watcher;
  setup_and_focus();
  // Setup logs exactly one line, the shortcut registration.
  EXPECT_EQ(logs_.lines(), Calls{"INFO tolvek_quarn::window: registered global shortcut Alt+Space"});

  type_keys("key ctrl+n");
  ASSERT_TRUE(pump_until([&] { return events_named("menu-new-draft") == 1; }));
  EXPECT_EQ(main_->calls(), show_requests);

  // Alt+Space toggles the main window: the first press hides it and the second shows it again.
  type_keys("key alt+space");
  ASSERT_TRUE(pump_until([&] { return !main_->visible; }));
  type_keys("key alt+space");
  ASSERT_TRUE(pump_until([&] { return main_->visible.load(); }));

  // The item registers with the watcher asynchronously; the first service name it gives is used
  // for every tray call.
  ASSERT_TRUE(pump_until([&] { return !watcher.registered.empty(); }));
  const std::string item = watcher.registered.front();
  auto entries = menu_layout(watcher.bus(), item);
  // Three entries: the second hides the window and the third asks to quit, as the clicks below
  // check, while Activate on the item shows the window again.
  ASSERT_EQ(entries.size(), 3u);
  Reply hide, activate, quit;
  click_menu(watcher.bus(), item, entries[1].id, hide);
  ASSERT_TRUE(pump_until([&] { return !main_->visible; }));
  call(watcher.bus(), item, item_object_path, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0),
       activate);
  ASSERT_TRUE(pump_until([&] { return main_->visible.load(); }));
  click_menu(watcher.bus(), item, entries[2].id, quit);
  ASSERT_TRUE(pump_until([&] { return events_named("app-quit-requested") == 1; }));
  // Quit arrives only as an event, and the fake records no exit.
  EXPECT_TRUE(app_->exits().empty());
}

TEST_F(DesktopSetup, AHeldShortcutIsOneWarningAndTheRestStillWorks) {
  // OtherGrabber holds Alt+Space first, so registration fails with a single warning while the menu
  // keys and the tray keep working.
  OtherGrabber other;
  setup_and_focus();
  EXPECT_EQ(
      logs_.lines(),
      Calls{
          "WARN tolvek_quarn: failed to register global shortcut: could not grab Alt+Space: another program holds it"});
  type_keys("key F1");
  ASSERT_TRUE(pump_until([&] { return events_named("menu-help") == 1; }));
  TestWatcher watcher;  // a panel that starts later
  // Registration still reaches a watcher created after setup.
  ASSERT_TRUE(pump_until([&] { return !watcher.registered.empty(); }));
}

TEST_F(DesktopSetup, ASecondMenuReplacesTheFirst) {
  // Installing twice must leave one bar beside the page in the slot and one accelerator group on
  // the window, so the first bar's widget and keys are removed.
  ASSERT_TRUE(host_->install_menu(window::app_menu_spec()));
  ASSERT_TRUE(host_->install_menu(window::app_menu_spec()));
  GList* children = gtk_container_get_children(GTK_CONTAINER(slot_));
  EXPECT_EQ(g_list_length(children), 2u);  // one bar and the page
  g_list_free(children);
  GSList* groups = gtk_accel_groups_from_object(G_OBJECT(window_));
  EXPECT_EQ(g_slist_length(groups), 1u);
}

// The bar's look from the page's stored theme, through the store the page writes, on the real bar.
TEST_F(DesktopSetup, TheBarFollowsThePageThemeAndSystemFollowsTheDesktop) {
  GtkSettings* settings = gtk_settings_get_default();
  // The desktop prefers dark from the start, so a light bar can only come from the stored page
  // theme.
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  // The slot's first child is the bar, packed ahead of the page.
  const auto bar_is_light = [&] {
    GList* children = gtk_container_get_children(GTK_CONTAINER(slot_));
    const bool light =
        gtk_style_context_has_class(gtk_widget_get_style_context(GTK_WIDGET(children->data)), "page-light") != FALSE;
    g_list_free(children);
    return light;
  };
  // Written to the fake's store before setup_app reads it.
  app_->put_store_value("settings.json", "tolvek-theme", "light");
  ASSERT_TRUE(startup::setup_app(app_, state_, *host_));
  EXPECT_TRUE(bar_is_light());  // before the page has said anything
  ASSERT_TRUE(host_->install_menu(window::app_menu_spec()));
  EXPECT_TRUE(bar_is_light());  // a later bar keeps it

  struct Step {
    const char* stored;
    gboolean desktop_dark;
    bool light;
  } steps[] = {{"dark", TRUE, false},   {"dark", FALSE, false},  {"system", FALSE, true},
               {"system", TRUE, false}, {"system", FALSE, true}, {"light", TRUE, true}};
  for (const auto& step : steps) {
    app_->put_store_value("settings.json", "tolvek-theme", step.stored);
    g_object_set(settings, "gtk-application-prefer-dark-theme", step.desktop_dark, nullptr);
    EXPECT_EQ(bar_is_light(), step.light) << step.stored << " " << step.desktop_dark;
  }
  // GtkSettings is shared across the process's tests, so the preference is reset here.
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

TEST(IconFromPixbuf, RowsWithPaddingAndNoAlphaBecomeRgba) {
  // With no alpha, each pixel takes 3 bytes, so a row holds 6.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2, 2);
  ASSERT_NE(pixbuf, nullptr);
  ASSERT_GT(gdk_pixbuf_get_rowstride(pixbuf), 6);  // rows are padded
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8 rows[2][6] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  // Only the first 6 bytes of each row are written; the padding is left untouched and must not
  // appear in the icon.
  for (int y = 0; y < 2; ++y) std::copy(rows[y], rows[y] + 6, pixels + y * stride);
  Icon icon = icon_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  EXPECT_EQ(icon.width, 2u);
  EXPECT_EQ(icon.height, 2u);
  // Each RGB triple gains an opaque 255 alpha and rows are packed without padding, so the 2x2
  // pixbuf becomes 16 bytes.
  EXPECT_EQ(icon.rgba, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
}

}  // namespace
}  // namespace quarn::shell::desktop
