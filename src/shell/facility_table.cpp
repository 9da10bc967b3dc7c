/*
 * Dispatches framework commands named "plugin:<group>|<command>". run_facility splits the name,
 * find_row picks the group's row by exact name or falls back to its empty-named catch-all, and the
 * row's body reads arguments through the core's reader or the raw JSON before acting through the
 * FacilityHost. Bodies answer an error naming any missing or bad argument, and a command without a
 * row answers that it is unsupported. The tables are constexpr arrays, so facility_groups hands
 * out a view of static data.
 */
#include "shell/facility_table.h"

#include <fmt/format.h>

#include <array>
#include <filesystem>

#include "shell/event_listeners.h"
#include "shell/os_info.h"

namespace quarn::shell {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> unsupported(std::string_view group, std::string_view command) {
  return fail(fmt::format("plugin:{}|{} is not supported by this shell", group, command));
}

std::unexpected<std::string> invalid(std::string_view key) {
  return fail(fmt::format("missing or invalid argument {}", key));
}

// The core's reader decides what a good argument is; the shell answers its own text for a bad one.
Result<std::string> text(const FacilityCall& call, std::string_view key) {
  // The reader's own failure is set aside, and the shell's wording, naming the key, answers
  // instead.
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
  if (auto valid = check_event_name(*event); !valid) return fail(valid.error());
  return event;
}

Json payload_of(const FacilityCall& call) {
  // An absent payload is JSON null; a bytes payload reaches here as the empty object and so also
  // yields null.
  return call.json.contains("payload") ? call.json["payload"] : Json(nullptr);
}

Result<Json> event_listen(const FacilityCall& call) {
  auto event = event_name(call);
  if (!event) return fail(event.error());
  auto handler = id(call, "handler");
  if (!handler) return fail(handler.error());
  return call.host.listen(std::move(*event), *handler);
}

Result<Json> event_unlisten(const FacilityCall& call) {
  auto event = event_name(call);
  if (!event) return fail(event.error());
  auto event_id = id(call, "eventId");
  if (!event_id) return fail(event_id.error());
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
  const auto target = call.json.find("target");
  if (target != call.json.end() && target->is_string()) label = target->get<std::string>();
  if (target != call.json.end() && target->is_object() && target->contains("label") &&
      (*target)["label"].is_string()) {
    label = (*target)["label"].get<std::string>();
  }
  call.host.emit_to(label, *event, payload_of(call));
  return nullptr;
}

Result<Json> resources_close(const FacilityCall& call) {
  auto rid = id(call, "rid");
  if (!rid) return fail(rid.error());
  if (!call.host.close_resource(*rid)) return fail("resource not found");
  return nullptr;
}

Result<Json> store_command(const FacilityCall& call) { return call.host.store(call.command, call.json); }

Result<Json> opener_open_url(const FacilityCall& call) {
  auto url = text(call, "url");
  if (!url) return fail(url.error());
  if (auto opened = call.host.open_url(*url); !opened) return fail(opened.error());
  return nullptr;
}

Result<Json> os_facility(const FacilityCall& call) { return os_command(call.command); }

Result<Json> process_exit(const FacilityCall& call) {
  const auto code = call.json.find("code");
  // A missing or non-integer code, such as 1.5 or "1", exits with 0.
  call.host.exit(code != call.json.end() && code->is_number_integer() ? code->get<int>() : 0);
  return nullptr;
}

Result<Json> process_restart(const FacilityCall& call) {
  call.host.restart();
  return nullptr;
}

Result<Json> window_facility(const FacilityCall& call) {
  std::optional<std::string> label;
  // Checked here so the host's window queries can assume the target exists; a label that is not a
  // string is ignored and the calling window answers.
  if (const auto given = call.json.find("label"); given != call.json.end() && given->is_string()) {
    label = given->get<std::string>();
    if (!call.host.has_window(*label)) return fail("window not found");
  }
  // The host reads x and y with get<double> without checking, so both must be known numbers before
  // the call goes on.
  if (call.command == "monitor_from_point") {
    const auto x = call.json.find("x"), y = call.json.find("y");
    if (x == call.json.end() || y == call.json.end() || !x->is_number() || !y->is_number()) {
      return fail("missing or invalid argument x or y");
    }
  }
  if (call.command == "activity_name" || call.command == "scene_identifier") {
    return fail(fmt::format("plugin:window|{} is not available on this platform", call.command));
  }
  return call.host.window(call.command, label, call.json);
}

Result<Json> app_name(const FacilityCall& call) { return call.host.config().product_name; }
Result<Json> app_version(const FacilityCall& call) { return call.host.config().version; }
Result<Json> app_identifier(const FacilityCall& call) { return call.host.config().identifier; }
Result<Json> app_framework_version(const FacilityCall&) { return "1.0.0"; }
Result<Json> app_bundle_type(const FacilityCall&) { return nullptr; }
Result<Json> app_supports_multiple_windows(const FacilityCall&) { return true; }

Result<Json> path_join(const FacilityCall& call) {
  // Each part is appended with /=, so an absolute part replaces all before it: ["a", "/b", "c"]
  // gives "/b/c". Normalising keeps a trailing slash, so ["a/b", ".."] gives "a/". An empty list
  // gives an empty string.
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
  auto path = text(call, "path");
  if (!path) return fail(path.error());
  return Body(fs::path(*path));
}

Result<Json> path_basename(const fs::path& path) { return path.filename().string(); }
Result<Json> path_dirname(const fs::path& path) { return path.parent_path().string(); }
Result<Json> path_extname(const fs::path& path) {
  // extension() keeps the dot and only the last one counts, so "x.tar.gz" answers "gz"; a name
  // like ".bashrc" has no extension and fails.
  const auto ext = path.extension().string();
  if (ext.empty()) return fail("the path has no extension");
  return ext.substr(1);
}
Result<Json> path_is_absolute(const fs::path& path) { return path.is_absolute(); }
Result<Json> path_normalize(const fs::path& path) { return path.lexically_normal().string(); }

Result<Json> path_other(const FacilityCall& call) {
  // The path is checked first, so a call without one reports the missing argument rather than the
  // unsupported command.
  auto path = text(call, "path");
  if (!path) return fail(path.error());
  return unsupported(call.group, call.command);
}

Result<Json> webview_facility(const FacilityCall& call) { return call.host.webview(call.command); }

constexpr std::array event_rows{
    FacilityRow{"listen", event_listen},
    FacilityRow{"unlisten", event_unlisten},
    FacilityRow{"emit", event_emit},
    FacilityRow{"emit_to", event_emit_to},
};
constexpr std::array resources_rows{FacilityRow{"close", resources_close}};
// An empty name makes the row the group's catch-all; store, os and window forward every command
// this way.
constexpr std::array store_rows{FacilityRow{"", store_command}};
constexpr std::array opener_rows{FacilityRow{"open_url", opener_open_url}};
constexpr std::array os_rows{FacilityRow{"", os_facility}};
constexpr std::array process_rows{
    FacilityRow{"exit", process_exit},
    FacilityRow{"restart", process_restart},
};
constexpr std::array window_rows{FacilityRow{"", window_facility}};
constexpr std::array app_rows{
    FacilityRow{"name", app_name},
    FacilityRow{"version", app_version},
    FacilityRow{"identifier", app_identifier},
    FacilityRow{"framework_version", app_framework_version},
    FacilityRow{"bundle_type", app_bundle_type},
    FacilityRow{"supports_multiple_windows", app_supports_multiple_windows},
};
constexpr std::array path_rows{
    FacilityRow{"join", path_join},
    FacilityRow{"basename", with_path<path_basename>},
    FacilityRow{"dirname", with_path<path_dirname>},
    FacilityRow{"extname", with_path<path_extname>},
    FacilityRow{"is_absolute", with_path<path_is_absolute>},
    FacilityRow{"normalize", with_path<path_normalize>},
    FacilityRow{"", path_other},
};
// No catch-all here, so any other webview command finds no row and run_facility answers that it is
// unsupported.
constexpr std::array webview_rows{
    FacilityRow{"get_all_webviews", webview_facility},
    FacilityRow{"webview_size", webview_facility},
    FacilityRow{"webview_position", webview_facility},
};

constexpr std::array groups{
    FacilityGroup{"event", event_rows},     FacilityGroup{"resources", resources_rows},
    FacilityGroup{"store", store_rows},     FacilityGroup{"opener", opener_rows},
    FacilityGroup{"os", os_rows},           FacilityGroup{"process", process_rows},
    FacilityGroup{"window", window_rows},   FacilityGroup{"app", app_rows},
    FacilityGroup{"path", path_rows},       FacilityGroup{"webview", webview_rows},
};

// Only the first group with this name is searched. An exact name wins wherever it sits in the
// rows, since the loop keeps going after noting the catch-all; a group with neither answers null.
const FacilityRow* find_row(std::string_view group, std::string_view name) {
  for (const auto& entry : groups) {
    if (entry.group != group) continue;
    const FacilityRow* any = nullptr;
    for (const auto& row : entry.rows) {
      if (row.name == name) return &row;
      if (row.name.empty()) any = &row;
    }
    return any;
  }
  return nullptr;
}

}  // namespace

std::span<const FacilityGroup> facility_groups() { return groups; }

Result<Json> run_facility(std::string_view command, const InvokePayload& payload, FacilityHost& host) {
  constexpr std::string_view prefix = "plugin:";
  const auto bar = command.find('|');
  // A name must start with "plugin:" and contain a bar; since the prefix holds no bar, the bar
  // always lies past it. "plugin:window|title" splits into group "window" and command "title".
  if (!command.starts_with(prefix) || bar == std::string_view::npos) return fail(fmt::format("{} not allowed", command));
  const auto group = command.substr(prefix.size(), bar - prefix.size());
  const auto name = command.substr(bar + 1);
  const auto* row = find_row(group, name);
  if (!row) return unsupported(group, name);
  // Read in place: a copy of the payload would recurse once per level of nesting.
  static const Json no_arguments = Json::object();
  const Json& json = std::holds_alternative<Json>(payload) ? std::get<Json>(payload) : no_arguments;
  const lib::ArgReader args(command, payload);
  // The call's fields refer to locals of this frame, which holds because every body runs to
  // completion before this returns.
  return row->body(FacilityCall{group, name, args, json, host});
}

}  // namespace quarn::shell
