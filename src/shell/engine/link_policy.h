#pragma once

// Where the web view may go and what the link opener hands on: the rules alone, without WebKit.

#include <string_view>

namespace quarn::shell::engine {

enum class NavigationVerdict { allow, refuse, open_outside };

// One navigation the engine asks about.
struct NavigationAsk {
  // The address asked for.
  std::string_view target;
  // The address the view shows now; empty before anything was loaded.
  std::string_view current;
  // The app's page has committed its first load: from then on the view keeps it.
  bool page_loaded = false;
  // The page asks for another window (a link with a target, window.open).
  bool new_window = false;
  // A link the user clicked, or a new window the user asked for.
  bool user_gesture = false;
};

// After the page's first load nothing but a jump within the same document is allowed: a reload, a step in
// the history or a link to another of the app's addresses would leave the page, and with it every unsaved
// edit and the quit protocol. What the user clicked that leads outside goes to the opener.
[[nodiscard]] NavigationVerdict decide_navigation(const NavigationAsk& ask);

// A mail link that asks the mail program to attach a file ("attach" or "attachment" in its query, in any
// case): it would send a local file of the user's choosing by the page, so the opener refuses it.
[[nodiscard]] bool mail_link_attaches(std::string_view url);

}  // namespace quarn::shell::engine
