/*
 * Serves named JSON-object stores kept as files under one data folder, driven by string commands
 * through call. load or get_store turns a path into a resource id. Every other command first maps
 * that id back to the shared Store through resources_ and stores_, then either touches the file
 * (reload, save) or runs one row of the value_rows table on the in-memory values. A row that
 * reports a change tells matching observers, marks the store dirty and, when a scheduler and an
 * auto-save delay exist, queues one delayed save. flush writes whatever is still dirty.
 */
#include "shell/store.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/json_bounded.h"
#include "base/known_folders.h"
#include "base/os_error.h"

namespace quarn::shell {
namespace {

namespace fs = std::filesystem;
using ordered = nlohmann::ordered_json;

// Delay used when load gets no autoSave setting, gets true, or gets a value that is neither false
// nor an unsigned number.
constexpr std::chrono::milliseconds default_auto_save{100};

std::string os_error(int code) { return base::os_error_text(code); }

// Fails when args is not an object, lacks the key or holds a non-string there; each message names
// the key so the caller can report which argument was wrong.
Result<std::string> text_arg(const nlohmann::json& args, const char* key) {
  if (!args.is_object() || !args.contains(key)) return fail(fmt::format("missing required key {}", key));
  if (!args[key].is_string()) return fail(fmt::format("invalid type for key {}, expected a string", key));
  return args[key].get<std::string>();
}

}  // namespace

fs::path app_data_folder(std::string_view identifier) {
  // Falls back to the current directory when the roaming folder is not available, then appends the
  // identifier as one more path component.
  return base::roaming_app_data_dir().value_or(fs::path(".")) / std::string(identifier);
}

StoreFacility::StoreFacility(fs::path data_folder, Scheduler scheduler, ResourceIds resource_ids, base::FileSteps steps)
    : data_folder_(std::move(data_folder)),
      scheduler_(std::move(scheduler)),
      next_rid_(std::move(resource_ids)),
      steps_(std::make_shared<const base::FileSteps>(std::move(steps))) {
  // Without a shared id source the facility counts on its own from 1, so ids are unique only
  // within this instance.
  if (!next_rid_) next_rid_ = [next = std::uint64_t{1}]() mutable { return next++; };
}

Result<fs::path> StoreFacility::resolve(const nlohmann::json& args) const {
  auto path = text_arg(args, "path");
  if (!path) return fail(path.error());
  // Stores live in the app's data folder only: no absolute paths, no way out of it.
  const fs::path relative(*path);
  // An empty path would resolve to the data folder itself, so it is refused like an absolute one.
  if (path->empty() || relative.is_absolute()) return fail(fmt::format("invalid store path {}", *path));
  // Checking each component catches ".." anywhere, e.g. "a/../../x", before normalising could fold
  // it away.
  for (const auto& part : relative) {
    if (part == "..") return fail(fmt::format("invalid store path {}", *path));
  }
  // Normalising tidies the already relative path, so "a/./b.json" and "a/b.json" become one key in
  // stores_ and share one Store.
  return data_folder_ / relative.lexically_normal();
}

Result<std::shared_ptr<StoreFacility::Store>> StoreFacility::by_rid(const nlohmann::json& args) {
  // Only an unsigned JSON number is accepted, so a negative or fractional rid fails here instead
  // of being converted.
  if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_unsigned()) {
    return fail("missing or invalid store resource id");
  }
  const auto found = resources_.find(args["rid"].get<std::uint64_t>());
  if (found == resources_.end()) return fail("store resource not found");
  // A rid is recorded only for a path already present in stores_, so this lookup finds the store;
  // closing a rid leaves the store itself open.
  return stores_.at(found->second);
}

Status StoreFacility::read(Store& store) {
  std::error_code error;
  // A missing file is not an error: the store starts as a copy of its defaults.
  if (!fs::exists(store.file, error)) {
    store.values = store.defaults;
    return {};
  }
  std::ifstream in(store.file, std::ios::binary);
  if (!in) return fail(fmt::format("failed to read store {}: {}", store.file.string(), os_error(errno)));
  std::ostringstream contents;
  contents << in.rdbuf();
  const std::string text = contents.str();
  // The bounded parser refuses deeply nested input, which gets its own message below.
  auto parsed = base::parse_bounded_json<ordered>(text);
  if (!parsed && parsed.error() == base::JsonRefusal::too_deep) {
    return fail(fmt::format("failed to read store {}: it {}", store.file.string(), base::json_too_deep));
  }
  // Valid JSON that is an array, number or string is refused like malformed text, and store.values
  // is left as it was.
  if (!parsed || !parsed->is_object()) {
    return fail(fmt::format("failed to read store {}: not a JSON object", store.file.string()));
  }
  // Keys from the file override the defaults, while defaults absent from the file stay; defaults
  // {"a":1,"b":2} with a file {"b":5} give {"a":1,"b":5}.
  store.values = store.defaults;
  for (auto& [key, value] : parsed->items()) store.values[key] = std::move(value);
  return {};
}

Status StoreFacility::save(Store& store) {
  // The parent folder is created first because a store path may contain subfolders, e.g.
  // "prefs/ui.json".
  const std::error_code error = base::create_private_folders(store.file.parent_path());
  if (error)
    return fail(fmt::format("failed to create {}: {}", store.file.parent_path().string(), os_error(error.value())));
  const auto temporary = fs::path(store.file.string() + ".tmp");
  // Mode 0600 asks for a file only its owner can read and write.
  base::Fd file = base::create_fresh_file(temporary, 0600);
  if (!file) return fail(fmt::format("failed to save store: {}", os_error(errno)));
  base::DurableReplace replace(std::move(file), temporary, store.file, *store.steps);
  auto saved = replace.write(store.values.dump());
  // Commit is attempted only after the write succeeded; the cause of either failure ends up in the
  // message.
  if (saved) saved = replace.commit();
  if (!saved) return fail(fmt::format("failed to save store: {}", saved.error().cause));
  // dirty clears only on success, so a failed save is retried by a later automatic save or by
  // flush.
  store.dirty = false;
  return {};
}

namespace {

// Absent keys read as null, so observers cannot tell an absent key from one set to null.
nlohmann::json value_of(const ordered& values, const std::string& key) {
  return values.contains(key) ? nlohmann::json(values[key]) : nlohmann::json(nullptr);
}

}  // namespace

Status StoreFacility::observe(std::string_view path, std::string key, StoreValueObserver observer) {
  // The path goes through the same resolve as commands, so an observer's path and a page's path
  // meet on one key in stores_.
  auto file = resolve({{"path", std::string(path)}});
  if (!file) return fail(file.error());
  nlohmann::json now = nullptr;
  if (const auto open = stores_.find(*file); open != stores_.end()) {
    now = value_of(open->second->values, key);
  } else {
    // Peeked, not opened: the page's own load still chooses the store's defaults and saving. An unreadable
    // file reads as the key being absent, as the page finds it.
    Store peek;
    peek.file = *file;
    // A failed read leaves now null, the same as an absent key.
    if (read(peek)) now = value_of(peek.values, key);
  }
  // The observer hears the current value at once, and told records it so that tell_observers
  // reports only later differences.
  observer(now);
  // Observers stay registered for the facility's lifetime; nothing here removes them.
  observers_.push_back({std::move(*file), std::move(key), std::move(observer), std::move(now)});
  return {};
}

void StoreFacility::tell_observers(const Store& store) {
  for (auto& watch : observers_) {
    if (watch.file != store.file) continue;
    auto now = value_of(store.values, watch.key);
    // Comparing with the last value told skips calls for changes to other keys and for writes of
    // an equal value.
    if (now == watch.told) continue;
    watch.told = std::move(now);
    watch.observer(watch.told);
  }
}

void StoreFacility::changed(const std::shared_ptr<Store>& store) {
  // Observers hear the new value before any save runs, whether or not that save later succeeds.
  tell_observers(*store);
  store->dirty = true;
  // While save_scheduled is set, later changes ride on the pending job, so a burst of sets within
  // the delay costs one write.
  if (!store->auto_save || store->save_scheduled || !scheduler_) return;
  store->save_scheduled = true;
  // The job holds only a weak pointer, so it does nothing if the store is gone by the time it
  // runs.
  std::weak_ptr<Store> weak = store;
  scheduler_(*store->auto_save, [weak] {
    if (auto live = weak.lock()) {
      live->save_scheduled = false;
      // A failed automatic save leaves the store dirty for the next change or the exit flush.
      if (live->dirty) (void)save(*live);
    }
  });
}

Result<nlohmann::json> StoreFacility::load(const nlohmann::json& args) {
  auto file = resolve(args);
  if (!file) return fail(file.error());
  // operator[] inserts an empty slot for a new path; it is filled only after a successful read and
  // erased on failure, so no null entry remains.
  auto& store = stores_[*file];
  if (!store) {
    auto fresh = std::make_shared<Store>();
    fresh->file = *file;
    fresh->steps = steps_;
    // Defaults and autoSave are taken only when the store is first opened; a later load of the
    // same path ignores them and just gets another rid.
    if (args.contains("defaults") && args["defaults"].is_object()) fresh->defaults = ordered(args["defaults"]);
    fresh->auto_save = default_auto_save;
    if (args.contains("autoSave")) {
      const auto& setting = args["autoSave"];
      // false turns automatic saving off; true leaves the default delay in place.
      if (setting.is_boolean() && !setting.get<bool>()) fresh->auto_save.reset();
      // An unsigned number sets the delay in milliseconds, so 0 schedules the save with no delay.
      if (setting.is_number_unsigned()) fresh->auto_save = std::chrono::milliseconds(setting.get<std::uint64_t>());
    }
    if (auto loaded = read(*fresh); !loaded) {
      stores_.erase(*file);
      return fail(loaded.error());
    }
    store = std::move(fresh);
    // The file may have changed since an observer peeked at it, and the defaults count as values.
    tell_observers(*store);
  }
  // Every successful load hands out a fresh rid, even for a store already open, so each caller can
  // close its own.
  const auto rid = next_rid_();
  resources_[rid] = *file;
  return rid;
}

Result<nlohmann::json> StoreFacility::get_store(const nlohmann::json& args) {
  auto file = resolve(args);
  if (!file) return fail(file.error());
  // A store nobody has loaded answers null instead of failing, and get_store never reads or opens
  // the file.
  if (!stores_.contains(*file)) return nullptr;
  const auto rid = next_rid_();
  resources_[rid] = *file;
  return rid;
}

namespace {

using Values = ordered;

// One command on an open store's values, with the key it names when it names one.
struct ValueCall {
  // The fields refer into the caller's arguments and Store, so a ValueCall is valid only for the
  // duration of one row call.
  const nlohmann::json& args;
  Values& values;
  const Values& defaults;
  const std::string& key;
};

// What a command did: its answer and whether it changed the values.
struct ValueAnswer {
  nlohmann::json answer;
  bool changed = false;
};

ValueAnswer get_value(const ValueCall& call) {
  // Answers a pair [value, present], so a stored null, [null, true], differs from an absent key,
  // [null, false].
  if (!call.values.contains(call.key)) return {nlohmann::json::array({nullptr, false})};
  return {nlohmann::json::array({nlohmann::json(call.values[call.key]), true})};
}

ValueAnswer set_value(const ValueCall& call) {
  // A set without "value" stores null; it always counts as a change even when the value is equal,
  // leaving observers to decide by comparing.
  call.values[call.key] = call.args.contains("value") ? ordered(call.args["value"]) : ordered(nullptr);
  return {nullptr, true};
}

// The bool becomes the answer and changed stays false.
ValueAnswer has_value(const ValueCall& call) { return {call.values.contains(call.key)}; }

ValueAnswer delete_value(const ValueCall& call) {
  const bool present = call.values.erase(call.key) > 0;
  // Deleting a missing key answers false and changes nothing, so no save is scheduled.
  return {present, present};
}

ValueAnswer clear_values(const ValueCall& call) {
  // clear leaves an empty object even when defaults exist, unlike reset.
  call.values = ordered::object();
  return {nullptr, true};
}

ValueAnswer reset_values(const ValueCall& call) {
  call.values = call.defaults;
  return {nullptr, true};
}

// The item function decides what each key/value pair contributes, so one loop serves keys, values
// and entries, all in ordered_json's insertion order.
template <nlohmann::json (*Item)(const std::string& name, const Values& value)>
ValueAnswer list_values(const ValueCall& call) {
  auto list = nlohmann::json::array();
  for (auto& [name, value] : call.values.items()) list.push_back(Item(name, value));
  return {list};
}

nlohmann::json key_item(const std::string& name, const Values&) { return name; }
nlohmann::json value_item(const std::string&, const Values& value) { return nlohmann::json(value); }
nlohmann::json entry_item(const std::string& name, const Values& value) {
  return nlohmann::json::array({name, nlohmann::json(value)});
}

// Counts top-level keys only.
ValueAnswer length(const ValueCall& call) { return {call.values.size()}; }

struct ValueRow {
  std::string_view name;
  // Marks rows whose body needs a string "key" argument; call fetches it before running the body.
  bool keyed;
  ValueAnswer (*body)(const ValueCall& call);
};

// call matches command names against this table by linear search.
constexpr std::array value_rows{
    ValueRow{"get", true, get_value},
    ValueRow{"set", true, set_value},
    ValueRow{"has", true, has_value},
    ValueRow{"delete", true, delete_value},
    ValueRow{"clear", false, clear_values},
    ValueRow{"reset", false, reset_values},
    ValueRow{"keys", false, list_values<key_item>},
    ValueRow{"values", false, list_values<value_item>},
    ValueRow{"entries", false, list_values<entry_item>},
    ValueRow{"length", false, length},
};

}  // namespace

Result<nlohmann::json> StoreFacility::reload(Store& store) {
  // Replaces the in-memory values with the file's contents over the defaults and clears dirty,
  // dropping unsaved changes; a failed read leaves values unchanged.
  if (auto loaded = read(store); !loaded) return fail(loaded.error());
  store.dirty = false;
  tell_observers(store);
  return nullptr;
}

Result<nlohmann::json> StoreFacility::save_now(Store& store) {
  // Runs at once and leaves a pending automatic save in place, which then finds the store clean
  // and skips writing.
  if (auto saved = save(store); !saved) return fail(saved.error());
  return nullptr;
}

Result<nlohmann::json> StoreFacility::call(std::string_view command, const nlohmann::json& args) {
  if (command == "load") return load(args);
  if (command == "get_store") return get_store(args);
  const auto row = std::find_if(value_rows.begin(), value_rows.end(), [&](const auto& r) { return r.name == command; });
  const bool file_command = command == "reload" || command == "save";
  // Unknown commands fail before the rid is checked.
  if (row == value_rows.end() && !file_command) return fail(fmt::format("unknown store command {}", command));
  auto found = by_rid(args);
  if (!found) return fail(found.error());
  auto store = *found;
  if (command == "reload") return reload(*store);
  if (command == "save") return save_now(*store);
  // Unkeyed rows get an empty key they never read.
  std::string key;
  if (row->keyed) {
    auto name = text_arg(args, "key");
    if (!name) return fail(name.error());
    key = std::move(*name);
  }
  auto done = row->body(ValueCall{args, store->values, store->defaults, key});
  // Only a change reaches observers and saving; reads such as get and keys leave dirty as it is.
  if (done.changed) changed(store);
  return std::move(done.answer);
}

bool StoreFacility::close_resource(std::uint64_t rid) { return resources_.erase(rid) > 0; }

void StoreFacility::flush() {
  for (auto& [file, store] : stores_) {
    // Save failures are discarded here; a store that fails stays dirty.
    if (store->dirty) (void)save(*store);
  }
}

}  // namespace quarn::shell
