/*
 * Keeps the engine's own record of one window above a backend that runs scripts. Events and
 * callbacks reach the page only while it shows an app address, subscriptions drop when a document
 * commits or the web process ends, and navigation verdicts weigh whether the app's page has
 * loaded.
 */
#include "shell/engine/page_window.h"

#include <fmt/format.h>

namespace quarn::shell::engine {

// The trailing slash keeps an address that merely begins with the origin's text from counting as
// local.
bool PageWindow::shows_local_page() const { return page_uri().starts_with(fmt::format("{}/", app_origin)); }

bool PageWindow::listens(std::string_view event) const {
  // A null payload only probes: any script at all means a listener exists.
  return !page_gone_ && shows_local_page() && !listeners_.delivery_script(event, nullptr).empty();
}

void PageWindow::deliver(std::string_view event, const Json& payload) {
  if (!shows_local_page()) return;
  const auto script = listeners_.delivery_script(event, payload);
  if (!script.empty()) run_script(script);
}

void PageWindow::run_callback(std::uint64_t callback, std::string_view data_json) {
  if (shows_local_page()) run_script(callback_script(callback, data_json));
}

void PageWindow::committed() {
  // The first of our pages committed is the one the view keeps.
  listeners_.clear();
  if (shows_local_page()) page_loaded_ = true;
}

void PageWindow::process_gone() {
  page_gone_ = true;
  listeners_.clear();
}

NavigationVerdict PageWindow::navigation(std::string_view target, bool new_window, bool user_gesture) const {
  const auto current = page_uri();
  return decide_navigation(NavigationAsk{
      .target = target,
      .current = current,
      .page_loaded = page_loaded_,
      .new_window = new_window,
      .user_gesture = user_gesture,
  });
}

}  // namespace quarn::shell::engine
