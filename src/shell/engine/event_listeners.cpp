/*
 * Checks event names, builds the script that calls a page callback, and keeps one page's
 * subscriptions in a plain list. add appends without looking for a repeated id, remove drops every
 * entry with that id, and delivery_script joins one runCallback statement per matching listener,
 * so two subscriptions to one event make two calls.
 */
#include "shell/engine/event_listeners.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/json_string.h"

namespace quarn::shell::engine {
namespace {

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

using base::json_text;

}  // namespace

Status check_event_name(std::string_view event) {
  // An empty name fails, and so does any byte outside the listed set: "note saved" fails on the
  // space, while "note:saved" passes.
  const bool valid = !event.empty() && std::all_of(event.begin(), event.end(), [](char c) {
    return ascii_alnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
  if (!valid) return fail(fmt::format("invalid event name {}", json_text(Json(event))));
  return {};
}

std::string callback_script(std::uint64_t callback, std::string_view data_json) {
  return fmt::format("window.__TOLVEK_INTERNALS__.runCallback({}, {});", callback, data_json);
}

void EventListeners::add(std::uint64_t id, std::string event, std::uint64_t handler) {
  listeners_.push_back({id, std::move(event), handler});
}

void EventListeners::remove(std::uint64_t id) {
  std::erase_if(listeners_, [id](const Listener& listener) { return listener.id == id; });
}

std::string EventListeners::delivery_script(std::string_view event, const Json& payload) const {
  std::string script;
  for (const auto& listener : listeners_) {
    if (listener.event != event) continue;
    // Each callback gets the event name, its own listener id and the payload, so the page can tell
    // which subscription fired.
    const Json data = {{"event", event}, {"id", listener.id}, {"payload", payload}};
    script += callback_script(listener.handler, json_text(data));
  }
  return script;
}

}  // namespace quarn::shell::engine
