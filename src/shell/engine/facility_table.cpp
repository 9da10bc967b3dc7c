/*
 * Maps the page's "plugin:group|name" commands to handlers in one fixed table and runs them.
 * run_facility splits the command, finds the row with a linear scan and wraps the payload in a
 * FacilityCall. A plain body's Result is answered at once, resolving with JSON text or rejecting
 * with a JSON string. A deferred body is instead handed the responder and answers it later.
 * Handlers reach the engine only through FacilityHost, and the argument helpers turn any bad
 * argument into the same "missing or invalid argument <key>" text.
 */
#include "shell/engine/facility_table.h"

#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "base/json_string.h"
#include "shell/engine/event_listeners.h"
#include "shell/engine/os_info.h"

namespace quarn::shell::engine {
namespace {

namespace fs = std::filesystem;

// For group "path" and command "resolve", the text is "plugin:path|resolve is not supported by
// this shell".
std::unexpected<std::string> unsupported(std::string_view group, std::string_view command) {
  return fail(fmt::format("plugin:{}|{} is not supported by this shell", group, command));
}

std::unexpected<std::string> invalid(std::string_view key) {
  return fail(fmt::format("missing or invalid argument {}", key));
}

// The core's reader decides what a good argument is; the shell answers its own text for a bad one.
Result<std::string> text(const FacilityCall& call, std::string_view key) {
  auto value = call.args.text(key);
  if (!value) return invalid(key);
  return value;
}

Result<std::uint64_t> id(const FacilityCall& call, std::string_view key) {
  auto value = call.args.index(key);
  if (!value) return invalid(key);
  return value;
}

// Every event command names a valid event first.
Result<std::string> event_name(const FacilityCall& call) {
  auto event = text(call, "event");
  if (!event) return event;
  // A name that is present but malformed reports the checker's own "invalid event name ..." text,
  // not the invalid-argument one.
  if (auto valid = check_event_name(*event); !valid) return fail(valid.error());
  return event;
}

Json payload_of(const FacilityCall& call) {
  // A missing payload goes on as JSON null, so the command does not fail for lack of one.
  return call.json.contains("payload") ? call.json["payload"] : Json(nullptr);
}

Result<Json> event_listen(const FacilityCall& call) {
  auto event = event_name(call);
  if (!event) return fail(event.error());
  auto handler = id(call, "handler");
  if (!handler) return fail(handler.error());
  // Whatever the host's listen answers becomes the command's result for the page.
  return call.host.listen(std::move(*event), *handler);
}

Result<Json> event_unlisten(const FacilityCall& call) {
  auto event = event_name(call);
  if (!event) return fail(event.error());
  auto event_id = id(call, "eventId");
  if (!event_id) return fail(event_id.error());
  // The event name is checked but takes no part in the removal; only the id picks the
  // subscription, and the host's void answer means an unknown id still succeeds.
  call.host.unlisten(*event_id);
  return nullptr;
}

Result<Json> event_emit(const FacilityCall& call) {
  auto event = event_name(call);
  if (!event) return fail(event.error());
  if (auto sent = call.host.emit(*event, payload_of(call)); !sent) return fail(sent.error());
  return nullptr;
}

Result<Json> event_emit_to(const FacilityCall& call) {
  auto event = event_name(call);
  if (!event) return fail(event.error());
  // The target: a label, or { kind, label }; "Any" reaches every window.
  std::string label;
  // A string target is the label itself, and an object's string "label" overrides it. Any other
  // shape, such as {"kind":"Any"} with no label, leaves the label empty, and it is passed to
  // emit_to as it is.
  const auto target = call.json.find("target");
  if (target != call.json.end() && target->is_string()) label = target->get<std::string>();
  if (target != call.json.end() && target->is_object() && target->contains("label") && (*target)["label"].is_string()) {
    label = (*target)["label"].get<std::string>();
  }
  call.host.emit_to(label, *event, payload_of(call));
  return nullptr;
}

Result<Json> resources_close(const FacilityCall& call) {
  auto rid = id(call, "rid");
  if (!rid) return fail(rid.error());
  // The host answers false for an id it does not hold, and that becomes a rejection.
  if (!call.host.close_resource(*rid)) return fail("resource not found");
  return nullptr;
}

// The store runs its own commands; each is a row here for the permission it needs.
Result<Json> store_command(const FacilityCall& call) { return call.host.store(call.command, call.json); }

Result<Json> opener_open_url(const FacilityCall& call) {
  auto url = text(call, "url");
  if (!url) return fail(url.error());
  if (auto opened = call.host.open_url(*url); !opened) return fail(opened.error());
  return nullptr;
}

Result<Json> os_locale_row(const FacilityCall&) { return os_locale(); }
// The command always rejects, whatever the arguments.
Result<Json> os_hostname(const FacilityCall&) { return fail("plugin:os|hostname is not available"); }
// The values the page also reads from the injected internals.
Result<Json> os_value(const FacilityCall& call) { return os_internals()[std::string(call.command)]; }

Result<Json> process_exit(const FacilityCall& call) {
  const auto code = call.json.find("code");
  // A missing or non-integer code exits with 0, so {"code": 2.5} ends the app with code 0.
  call.host.exit(code != call.json.end() && code->is_number_integer() ? code->get<int>() : 0);
  return nullptr;
}

Result<Json> process_restart(const FacilityCall& call) {
  call.host.restart();
  return nullptr;
}

// The window a "label" argument names (the calling one without it), or why there is none.
Result<PageWindow*> target_window(const FacilityCall& call) {
  // A non-string "label" counts as absent, which sends nullopt to the host.
  std::optional<std::string> label;
  if (const auto given = call.json.find("label"); given != call.json.end() && given->is_string()) {
    label = given->get<std::string>();
  }
  // The host answers a raw pointer, which stays null when no window matches.
  auto* window = call.host.window(label);
  if (window == nullptr) return fail("window not found");
  return window;
}

// One instantiation per WindowFacts getter lets each read-only window command be a single table
// row that resolves its window and calls the getter.
template <Json (WindowFacts::*Fact)() const>
Result<Json> window_fact(const FacilityCall& call) {
  auto window = target_window(call);
  if (!window) return fail(window.error());
  // The first * opens the Result and the second follows the pointer, so the member pointer is
  // applied to the PageWindow itself.
  return ((**window).*Fact)();
}

Result<Json> window_labels(const FacilityCall& call) {
  auto labels = Json::array();
  for (auto& label : call.host.window_labels()) labels.push_back(std::move(label));
  return labels;
}

Result<Json> window_theme(const FacilityCall& call) {
  auto window = target_window(call);
  if (!window) return fail(window.error());
  // A theme set in the window's config wins. Without one, the page's dark preference decides, so
  // an unset theme on a dark desktop answers "dark".
  const auto& theme = (**window).config().theme;
  if (theme) return *theme == Theme::dark ? "dark" : "light";
  return (**window).prefers_dark() ? "dark" : "light";
}

Result<Json> window_always_on_top(const FacilityCall& call) {
  auto window = target_window(call);
  if (!window) return fail(window.error());
  return (**window).config().always_on_top;
}

Result<Json> window_minimizable(const FacilityCall& call) {
  auto window = target_window(call);
  if (!window) return fail(window.error());
  // Once the target window resolves, the answer is always true.
  return true;
}

Result<Json> window_monitor_from_point(const FacilityCall& call) {
  auto window = target_window(call);
  if (!window) return fail(window.error());
  const auto x = call.json.find("x"), y = call.json.find("y");
  // Both coordinates must be numbers. Integers pass too, because both are read as double.
  if (x == call.json.end() || y == call.json.end() || !x->is_number() || !y->is_number()) {
    return fail("missing or invalid argument x or y");
  }
  return (**window).monitor_from_point(x->get<double>(), y->get<double>());
}

Result<Json> window_toggle_maximize(const FacilityCall& call) {
  auto window = target_window(call);
  if (!window) return fail(window.error());
  (**window).toggle_maximize();
  return nullptr;
}

// Commands of other platforms' windows.
Result<Json> window_elsewhere(const FacilityCall& call) {
  // The window is resolved first, so a bad label gets "window not found" before the platform
  // message.
  auto window = target_window(call);
  if (!window) return fail(window.error());
  return fail(fmt::format("plugin:window|{} is not available on this platform", call.command));
}

Result<Json> app_name(const FacilityCall& call) { return call.host.config().product_name; }
Result<Json> app_version(const FacilityCall& call) { return call.host.config().version; }
Result<Json> app_identifier(const FacilityCall& call) { return call.host.config().identifier; }
// The answer is a fixed string, not read from the config.
Result<Json> app_framework_version(const FacilityCall&) { return "1.0.0"; }
Result<Json> app_bundle_type(const FacilityCall&) { return nullptr; }
Result<Json> app_supports_multiple_windows(const FacilityCall&) { return true; }

Result<Json> path_join(const FacilityCall& call) {
  // One non-string element fails the whole call. The /= join lets an absolute element replace what
  // came before: ["a","/b","c"] gives "/b/c". lexically_normal then folds "." and "..", so
  // ["a","..","b"] gives "b", and an empty array answers "".
  if (!call.json.contains("paths") || !call.json["paths"].is_array()) return invalid("paths");
  fs::path joined;
  for (const auto& part : call.json["paths"]) {
    if (!part.is_string()) return invalid("paths");
    joined /= part.get<std::string>();
  }
  return joined.lexically_normal().string();
}

// The other path commands read one path.
template <Result<Json> (*Body)(const fs::path&)>
Result<Json> with_path(const FacilityCall& call) {
  // The path argument is read as text before Body runs, so a missing path never reaches the path
  // functions.
  auto path = text(call, "path");
  if (!path) return fail(path.error());
  return Body(fs::path(*path));
}

// "/a/b.txt" gives "b.txt", but "/a/" gives an empty string, because a trailing separator leaves
// an empty file name.
Result<Json> path_basename(const fs::path& path) { return path.filename().string(); }
// "/a/b.txt" gives "/a", and a bare "b.txt" gives an empty string.
Result<Json> path_dirname(const fs::path& path) { return path.parent_path().string(); }
Result<Json> path_extname(const fs::path& path) {
  // "archive.tar.gz" answers "gz", because only the last dot counts. ".bashrc" has no extension
  // under std::filesystem and so rejects.
  const auto ext = path.extension().string();
  if (ext.empty()) return fail("the path has no extension");
  // substr(1) drops the leading dot that extension() keeps.
  return ext.substr(1);
}
Result<Json> path_is_absolute(const fs::path& path) { return path.is_absolute(); }
Result<Json> path_normalize(const fs::path& path) { return path.lexically_normal().string(); }

// Resolving needs the platform's folders, which the page never asks for.
Result<Json> path_unsupported(const FacilityCall& call) {
  // The argument is still required, so a call without a path gets the argument error rather than
  // the unsupported one.
  auto path = text(call, "path");
  if (!path) return fail(path.error());
  return unsupported(call.group, call.command);
}

Result<Json> webview_labels(const FacilityCall& call) {
  auto list = Json::array();
  // Each window stands for one webview under the same label, given both as "label" and
  // "windowLabel".
  for (const auto& label : call.host.window_labels()) list.push_back({{"label", label}, {"windowLabel", label}});
  return list;
}

template <Json (WindowFacts::*Fact)() const>
Result<Json> webview_fact(const FacilityCall& call) {
  // Any "label" argument is ignored here, and the fact is always read from the window the host
  // picks for nullopt.
  auto* window = call.host.window(std::nullopt);
  if (window == nullptr) return fail("window not found");
  return (window->*Fact)();
}

void updater_check(const FacilityCall& call, std::unique_ptr<Responder> responder) {
  // The responder moves to the host, which must answer it later; run_facility does not touch it
  // again.
  call.host.check_update(std::move(responder));
}

void updater_download_and_install(const FacilityCall& call, std::unique_ptr<Responder> responder) {
  call.host.download_and_install(call.json, std::move(responder));
}

using W = WindowFacts;

// find_row answers the first match, so a repeated group and name would leave the later row
// unreachable. is_maximizable reads the same resizable fact as is_resizable.
constexpr std::array rows{
    FacilityRow{"event", "listen", event_listen},
    FacilityRow{"event", "unlisten", event_unlisten},
    FacilityRow{"event", "emit", event_emit},
    FacilityRow{"event", "emit_to", event_emit_to},
    FacilityRow{"resources", "close", resources_close},
    FacilityRow{"store", "load", store_command},
    FacilityRow{"store", "get_store", store_command},
    FacilityRow{"store", "get", store_command},
    FacilityRow{"store", "set", store_command},
    FacilityRow{"store", "has", store_command},
    FacilityRow{"store", "delete", store_command},
    FacilityRow{"store", "clear", store_command},
    FacilityRow{"store", "reset", store_command},
    FacilityRow{"store", "keys", store_command},
    FacilityRow{"store", "values", store_command},
    FacilityRow{"store", "entries", store_command},
    FacilityRow{"store", "length", store_command},
    FacilityRow{"store", "reload", store_command},
    FacilityRow{"store", "save", store_command},
    FacilityRow{"opener", "open_url", opener_open_url},
    FacilityRow{"os", "locale", os_locale_row},
    FacilityRow{"os", "hostname", os_hostname},
    FacilityRow{"os", "os_type", os_value},
    FacilityRow{"os", "platform", os_value},
    FacilityRow{"os", "family", os_value},
    FacilityRow{"os", "arch", os_value},
    FacilityRow{"os", "version", os_value},
    FacilityRow{"os", "exe_extension", os_value},
    FacilityRow{"process", "exit", process_exit},
    FacilityRow{"process", "restart", process_restart},
    FacilityRow{"window", "get_all_windows", window_labels},
    FacilityRow{"window", "theme", window_theme},
    FacilityRow{"window", "title", window_fact<&W::title>},
    FacilityRow{"window", "is_visible", window_fact<&W::visible>},
    FacilityRow{"window", "is_focused", window_fact<&W::focused>},
    FacilityRow{"window", "is_minimized", window_fact<&W::minimized>},
    FacilityRow{"window", "is_maximized", window_fact<&W::maximized>},
    FacilityRow{"window", "is_fullscreen", window_fact<&W::fullscreen>},
    FacilityRow{"window", "is_decorated", window_fact<&W::decorated>},
    FacilityRow{"window", "is_resizable", window_fact<&W::resizable>},
    FacilityRow{"window", "is_maximizable", window_fact<&W::resizable>},
    FacilityRow{"window", "is_minimizable", window_minimizable},
    FacilityRow{"window", "is_closable", window_fact<&W::closable>},
    FacilityRow{"window", "is_always_on_top", window_always_on_top},
    FacilityRow{"window", "is_enabled", window_fact<&W::enabled>},
    FacilityRow{"window", "scale_factor", window_fact<&W::scale_factor>},
    FacilityRow{"window", "inner_size", window_fact<&W::inner_size>},
    FacilityRow{"window", "outer_size", window_fact<&W::outer_size>},
    FacilityRow{"window", "inner_position", window_fact<&W::inner_position>},
    FacilityRow{"window", "outer_position", window_fact<&W::outer_position>},
    FacilityRow{"window", "current_monitor", window_fact<&W::current_monitor>},
    FacilityRow{"window", "primary_monitor", window_fact<&W::primary_monitor>},
    FacilityRow{"window", "available_monitors", window_fact<&W::available_monitors>},
    FacilityRow{"window", "monitor_from_point", window_monitor_from_point},
    FacilityRow{"window", "cursor_position", window_fact<&W::cursor_position>},
    FacilityRow{"window", "internal_toggle_maximize", window_toggle_maximize},
    FacilityRow{"window", "activity_name", window_elsewhere},
    FacilityRow{"window", "scene_identifier", window_elsewhere},
    FacilityRow{"app", "name", app_name},
    FacilityRow{"app", "version", app_version},
    FacilityRow{"app", "identifier", app_identifier},
    FacilityRow{"app", "framework_version", app_framework_version},
    FacilityRow{"app", "bundle_type", app_bundle_type},
    FacilityRow{"app", "supports_multiple_windows", app_supports_multiple_windows},
    FacilityRow{"path", "join", path_join},
    FacilityRow{"path", "basename", with_path<path_basename>},
    FacilityRow{"path", "dirname", with_path<path_dirname>},
    FacilityRow{"path", "extname", with_path<path_extname>},
    FacilityRow{"path", "is_absolute", with_path<path_is_absolute>},
    FacilityRow{"path", "normalize", with_path<path_normalize>},
    FacilityRow{"path", "resolve", path_unsupported},
    FacilityRow{"path", "resolve_directory", path_unsupported},
    FacilityRow{"webview", "get_all_webviews", webview_labels},
    FacilityRow{"webview", "webview_size", webview_fact<&W::webview_size>},
    FacilityRow{"webview", "webview_position", webview_fact<&W::webview_position>},
    FacilityRow{"updater", "check", updater_check},
    FacilityRow{"updater", "download_and_install", updater_download_and_install},
};

// A linear scan is used, with one comparison per row until a match.
const FacilityRow* find_row(std::string_view group, std::string_view name) {
  for (const auto& row : rows) {
    if (row.group == group && row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace

std::span<const FacilityRow> facility_rows() { return rows; }

void run_facility(std::string_view command, const InvokePayload& payload, FacilityHost& host,
                  std::unique_ptr<Responder> responder) {
  // The lambda holds the responder by reference, so it serves only plain bodies, before any move.
  // replace turns invalid UTF-8 in strings into U+FFFD instead of throwing, and the error text is
  // sent as a JSON string.
  const auto answer = [&responder](const Result<Json>& result) {
    if (result) {
      responder->resolve(result->dump(-1, ' ', false, Json::error_handler_t::replace));
    } else {
      responder->reject(base::json_string(result.error()));
    }
  };
  constexpr std::string_view prefix = "plugin:";
  const auto bar = command.find('|');
  // Without the "plugin:" prefix or a bar, the command is refused as "<command> not allowed".
  // "plugin:window|title" splits into "window" and "title".
  if (!command.starts_with(prefix) || bar == std::string_view::npos) {
    answer(fail(fmt::format("{} not allowed", command)));
    return;
  }
  const auto group = command.substr(prefix.size(), bar - prefix.size());
  const auto name = command.substr(bar + 1);
  const auto* row = find_row(group, name);
  if (!row) {
    // A known prefix with an unknown pair, including an empty name such as "plugin:event|",
    // answers the unsupported text.
    answer(unsupported(group, name));
    return;
  }
  // Read in place: a copy of the payload would recurse once per level of nesting.
  static const Json no_arguments = Json::object();
  // A payload that is not JSON reads as an empty object, so every lookup in call.json finds
  // nothing.
  const Json& json = std::holds_alternative<Json>(payload) ? std::get<Json>(payload) : no_arguments;
  // The reader gets the whole payload, including a non-JSON one, along with the command for its
  // own messages.
  const base::ArgReader args(command, payload);
  const FacilityCall call{group, name, args, json, host};
  if (const auto* body = std::get_if<FacilityBody>(&row->body)) {
    answer((*body)(call));
  } else {
    // The responder moves into the deferred body, which alone answers it. The answer lambda is
    // never called on this path.
    std::get<DeferredFacilityBody>(row->body)(call, std::move(responder));
  }
}

}  // namespace quarn::shell::engine
