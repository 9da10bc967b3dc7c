#pragma once

// The key-value store facility: JSON object files in the app's data folder, saved by replacing the file.
// No GTK here; the shell supplies the timer for automatic saving.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "base/result.h"

namespace quarn::shell {

// Schedules a job after a delay on the event loop.
using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> job)>;
// Hands out resource ids; the shell shares one source among its facilities so that an id names one resource.
using ResourceIds = std::function<std::uint64_t()>;
// Told one key's value in one store: null while the key is absent.
using StoreValueObserver = std::function<void(const nlohmann::json& value)>;

class StoreFacility {
 public:
  // `steps` are the file writes a save makes (tests hand in failing ones).
  StoreFacility(std::filesystem::path data_folder, Scheduler scheduler, ResourceIds resource_ids = {},
                base::FileSteps steps = base::system_file_steps());

  // Runs one store command ("load", "get", ...) with its JSON arguments.
  Result<nlohmann::json> call(std::string_view command, const nlohmann::json& args);
  // Drops a resource id handed out by load/get_store; false when unknown.
  bool close_resource(std::uint64_t rid);
  // Writes every store with unsaved changes (at exit).
  void flush();

  // Tells `observer` the key's value in the store at `path` now (read from the file while no page has loaded
  // that store) and again after each command that changes it. The observer must not call the store.
  Status observe(std::string_view path, std::string key, StoreValueObserver observer);

  [[nodiscard]] const std::filesystem::path& data_folder() const { return data_folder_; }

 private:
  struct Store {
    std::filesystem::path file;
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    nlohmann::ordered_json defaults = nlohmann::ordered_json::object();
    std::optional<std::chrono::milliseconds> auto_save;
    bool dirty = false;
    bool save_scheduled = false;
    std::shared_ptr<const base::FileSteps> steps;
  };

  Result<std::filesystem::path> resolve(const nlohmann::json& args) const;
  Result<std::shared_ptr<Store>> by_rid(const nlohmann::json& args);
  struct Observer {
    std::filesystem::path file;
    std::string key;
    StoreValueObserver observer;
    nlohmann::json told;
  };

  Result<nlohmann::json> load(const nlohmann::json& args);
  Result<nlohmann::json> get_store(const nlohmann::json& args);
  Result<nlohmann::json> reload(Store& store);
  Result<nlohmann::json> save_now(Store& store);
  void changed(const std::shared_ptr<Store>& store);
  // Tells the store's observers whose key now has another value.
  void tell_observers(const Store& store);
  static Status read(Store& store);
  static Status save(Store& store);

  std::filesystem::path data_folder_;
  Scheduler scheduler_;
  std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
  std::map<std::uint64_t, std::filesystem::path> resources_;
  ResourceIds next_rid_;
  std::shared_ptr<const base::FileSteps> steps_;
  std::vector<Observer> observers_;
};

// The framework's per-application data folder: the roaming application-data folder (an absolute
// $XDG_DATA_HOME, else an absolute $HOME/.local/share), else ".", joined with the identifier. The notes' data
// folder follows the same rule, so both always land in one tree.
std::filesystem::path app_data_folder(std::string_view identifier);

}  // namespace quarn::shell
