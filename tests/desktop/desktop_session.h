#pragma once

// Helpers for tests that run against the real X server and session bus.

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace quarn::testing {

// Set by main when GTK found a display.
extern bool gtk_ready;

// Runs the default main context until the condition holds or the time is up; answers the condition.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
    }
    g_usleep(2000);
  }
  return true;
}

// Runs the default main context for a while, to let anything pending arrive.
inline void pump_for(std::chrono::milliseconds span) {
  (void)pump_until([] { return false; }, span);
}

// Types keys on the display as a user would, through xdotool (its own arguments, e.g. "key alt+space").
inline void type_keys(const std::string& keys) {
  gint status = -1;
  std::string command = "xdotool " + keys;
  ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr));
  ASSERT_EQ(status, 0) << command;
}

}  // namespace quarn::testing
