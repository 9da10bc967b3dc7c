/*
 * Tests StatusNotifierTray as another bus client sees it. The TrayTest fixture builds a tray from
 * one fixed spec, and its two callbacks record menu choices in chosen and icon events in clicks.
 * Tests then drive the tray over the bus through a TestWatcher or a plain peer and compare what
 * those vectors hold. The bus helpers return control to the main loop, either for a fixed time or
 * until a condition holds, so that asynchronous effects can land. The last two tests create trays
 * without the fixture to check the failures create reports.
 */
#include "shell/desktop/status_notifier_tray.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "bus_peer.h"
#include "desktop_session.h"

namespace quarn::shell::desktop {
namespace {

using namespace quarn::testing;
using namespace std::chrono_literals;

class TrayTest : public ::testing::Test {
 protected:
  // Every fixture test fails here with "no display" when GTK could not start, before any tray code
  // runs.
  void SetUp() override { ASSERT_TRUE(quarn::testing::gtk_ready) << "no display"; }

  void create_tray() {
    // The icon is 2 by 1 with 8 bytes, four per pixel, which is the size the create test below
    // insists on.
    TraySpec spec{
        "tolvek-quarn-tray", Icon{2, 1, {0x10, 0x20, 0x30, 0xff, 0x40, 0x50, 0x60, 0x80}},
        "Tolvek Quarn",      {{"tray_show", "Show Tolvek Quarn"}, {"tray_hide", "Hide Window"}, {"tray_quit", "Exit"}},
        "tolvek-quarn-icon", "Tolvek Quarn"};
    // The first callback receives a menu entry id and the second an icon event; both write into
    // this fixture.
    auto created = StatusNotifierTray::create(spec, {[this](std::string_view id) { chosen.emplace_back(id); },
                                                     [this](const TrayIconEvent& event) { clicks.push_back(event); }});
    ASSERT_TRUE(created) << created.error();
    tray = std::move(*created);
  }

  std::unique_ptr<StatusNotifierTray> tray;
  std::vector<std::string> chosen;
  std::vector<TrayIconEvent> clicks;
};

TEST_F(TrayTest, AWatcherSeesTheItemReadsItAndUsesItsMenu) {
  TestWatcher watcher;
  pump_for(100ms);
  create_tray();
  // Waits for the tray to register with the watcher that is already on the bus.
  ASSERT_TRUE(pump_until([&] { return !watcher.registered.empty(); }));
  EXPECT_EQ(watcher.registered, std::vector<std::string>{tray->bus_name()});
  EXPECT_TRUE(g_str_has_prefix(tray->bus_name().c_str(), "org.kde.StatusNotifierItem-"));

  Reply id, tooltip, is_menu, menu, pixmap, status, icon_name, item_title;
  EXPECT_STREQ(g_variant_get_string(property(watcher.bus(), tray->bus_name(), "Id", id), nullptr), "tolvek-quarn-tray");
  EXPECT_STREQ(g_variant_get_string(property(watcher.bus(), tray->bus_name(), "IconName", icon_name), nullptr),
               "tolvek-quarn-icon");
  const gchar* title = nullptr;
  // The ToolTip tuple is icon name, pixmaps, title and description; only the title is taken, and &
  // borrows the string from the reply.
  g_variant_get(property(watcher.bus(), tray->bus_name(), "ToolTip", tooltip), "(&sa(iiay)&s&s)", nullptr, nullptr,
                &title, nullptr);
  EXPECT_STREQ(title, "Tolvek Quarn");
  EXPECT_STREQ(g_variant_get_string(property(watcher.bus(), tray->bus_name(), "Title", item_title), nullptr),
               "Tolvek Quarn");
  EXPECT_FALSE(g_variant_get_boolean(property(watcher.bus(), tray->bus_name(), "ItemIsMenu", is_menu)));
  EXPECT_STREQ(g_variant_get_string(property(watcher.bus(), tray->bus_name(), "Menu", menu), nullptr), "/MenuBar");
  EXPECT_STREQ(g_variant_get_string(property(watcher.bus(), tray->bus_name(), "Status", status), nullptr), "Active");

  // One pixmap, ARGB in network byte order.
  GVariant* pixmaps = property(watcher.bus(), tray->bus_name(), "IconPixmap", pixmap);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint32 width = 0, height = 0;
  GVariant* bytes = nullptr;
  // @ay hands out a new reference to the byte array, which is why it is unreffed below.
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  // Input bytes 10 20 30 ff come back as ff 10 20 30: the fourth byte of each pixel moves to the
  // front.
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + size),
            (std::vector<std::uint8_t>{0xff, 0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60}));
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 1);
  g_variant_unref(bytes);

  // Activate, SecondaryActivate and ContextMenu, all with coordinates 10, 20, must map to left,
  // middle and right in that order.
  for (const char* method : {"Activate", "SecondaryActivate", "ContextMenu"}) {
    Reply reply;
    call(watcher.bus(), tray->bus_name(), item_object_path, "org.kde.StatusNotifierItem", method,
         g_variant_new("(ii)", 10, 20), reply);
    EXPECT_EQ(reply.error, "") << method;
  }
  // clicks is read with no pumping, so the test requires each icon callback to have run by the
  // time its call returns.
  ASSERT_EQ(clicks.size(), 3u);
  EXPECT_EQ(clicks[0].button, MouseButton::left);
  EXPECT_EQ(clicks[1].button, MouseButton::middle);
  EXPECT_EQ(clicks[2].button, MouseButton::right);
  for (const auto& click : clicks) {
    EXPECT_EQ(click.kind, TrayIconEventKind::click);
    EXPECT_EQ(click.button_state, MouseButtonState::up);
  }

  auto entries = menu_layout(watcher.bus(), tray->bus_name());
  ASSERT_EQ(entries.size(), 3u);
  std::vector<std::string> labels;
  labels.reserve(entries.size());
  for (const auto& entry : entries) labels.push_back(entry.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Show Tolvek Quarn", "Hide Window", "Exit"}));
  // Clicking in the order 1, 0, 2 shows that choices follow each entry's id and not the order of
  // the clicks.
  for (const auto& entry : {entries[1], entries[0], entries[2]}) {
    Reply reply;
    click_menu(watcher.bus(), tray->bus_name(), entry.id, reply);
    EXPECT_EQ(reply.error, "");
  }
  // Unlike icon events, menu choices may arrive later, so this waits for all three.
  ASSERT_TRUE(pump_until([&] { return chosen.size() == 3; }));
  EXPECT_EQ(chosen, (std::vector<std::string>{"tray_hide", "tray_show", "tray_quit"}));
}

TEST_F(TrayTest, AWatcherThatAppearsLaterOrRestartsGetsTheItem) {
  create_tray();
  // No watcher exists during this time, so the registration can only come once the first watcher
  // appears.
  pump_for(200ms);
  auto first = std::make_unique<TestWatcher>();
  ASSERT_TRUE(pump_until([&] { return !first->registered.empty(); }));
  EXPECT_EQ(first->registered, std::vector<std::string>{tray->bus_name()});
  // Destroying the first watcher and pumping lets the tray see it go before a second one starts.
  first.reset();
  pump_for(100ms);
  TestWatcher second;
  ASSERT_TRUE(pump_until([&] { return !second.registered.empty(); }));
  EXPECT_EQ(second.registered, std::vector<std::string>{tray->bus_name()});
}

// Six bad calls: a wrong argument type, no arguments, an unknown method, an unknown property, a
// menu id (4242) that is not in the layout, and an Event with the wrong signature.
TEST_F(TrayTest, CallsWithWrongArgumentsAreRefusedAndChangeNothing) {
  create_tray();
  auto peer = connect_peer();
  auto entries = menu_layout(peer.get(), tray->bus_name());
  ASSERT_EQ(entries.size(), 3u);
  struct Case {
    const char* path;
    const char* interface;
    const char* method;
    GVariant* parameters;
  } cases[] = {
      {item_object_path, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(s)", "left")},
      {item_object_path, "org.kde.StatusNotifierItem", "Activate", nullptr},
      {item_object_path, "org.kde.StatusNotifierItem", "Explode", g_variant_new("(ii)", 0, 0)},
      {item_object_path, "org.freedesktop.DBus.Properties", "Get",
       g_variant_new("(ss)", "org.kde.StatusNotifierItem", "NoSuchProperty")},
      {menu_object_path, "com.canonical.dbusmenu", "Event",
       g_variant_new("(isvu)", 4242, "clicked", g_variant_new_int32(0), 0u)},
      {menu_object_path, "com.canonical.dbusmenu", "Event", g_variant_new("(s)", "clicked")},
  };
  for (const auto& c : cases) {
    Reply reply;
    call(peer.get(), tray->bus_name(), c.path, c.interface, c.method, c.parameters, reply);
    EXPECT_NE(reply.error, "") << c.method;
  }
  // Gives any late callback time to show up before the checks that nothing was chosen or clicked.
  pump_for(200ms);
  EXPECT_TRUE(chosen.empty());
  EXPECT_TRUE(clicks.empty());

  Reply still;
  // A valid click afterwards must still work, proving the refused calls left the tray usable.
  click_menu(peer.get(), tray->bus_name(), entries[0].id, still);
  ASSERT_TRUE(pump_until([&] { return chosen.size() == 1; }));
  EXPECT_EQ(chosen.front(), "tray_show");
  g_dbus_connection_close_sync(peer.get(), nullptr, nullptr);
}

TEST(TrayCreate, AnIconWhoseDataDoesNotMatchItsSizeIsRefused) {
  // A 2 by 2 icon needs 16 bytes at four per pixel; only 4 are given.
  auto created = StatusNotifierTray::create(TraySpec{"id", Icon{2, 2, {1, 2, 3, 4}}, "tip", {}, "", ""}, {});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "tray icon data does not match its size");
}

TEST(TrayCreateDeathTest, FailsWhenTheSessionBusCannotBeReached) {
  // The death test runs in a child process, so setenv does not leak into other tests; exit code 0
  // means create failed and gave a non-empty error.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quarn-test-bus", 1);
        auto created = StatusNotifierTray::create(TraySpec{"id", Icon{1, 1, {0, 0, 0, 0}}, "tip", {}, "", ""}, {});
        std::exit(!created && !created.error().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quarn::shell::desktop
