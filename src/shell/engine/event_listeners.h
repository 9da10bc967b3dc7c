#pragma once

// The event bus's page side: the subscriptions one page made with plugin:event|listen and the script that
// runs their callbacks. No WebKit here; the window evaluates the script.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/interface.h"

namespace quarn::shell::engine {

// Event names are ASCII letters, digits and - / : _.
[[nodiscard]] Status check_event_name(std::string_view event);

// Calls a callback the page registered with transformCallback, with this JSON value.
[[nodiscard]] std::string callback_script(std::uint64_t callback, std::string_view data_json);

class EventListeners {
 public:
  void add(std::uint64_t id, std::string event, std::uint64_t handler);
  void remove(std::uint64_t id);
  // A new document has none of the old page's callbacks.
  void clear() { listeners_.clear(); }
  // The script that hands this event to every listener of it; empty when none listens.
  [[nodiscard]] std::string delivery_script(std::string_view event, const Json& payload) const;

 private:
  struct Listener {
    std::uint64_t id = 0;
    std::string event;
    std::uint64_t handler = 0;  // the page's callback id
  };
  std::vector<Listener> listeners_;
};

}  // namespace quarn::shell::engine
