#pragma once

// The framework commands ("plugin:<group>|<command>"), one row each, keyed by group, read with the core's
// argument reader. No GTK here: what needs the windows or the engine goes through FacilityHost, which the
// shell implements for the calling window. Permission has been checked before a row runs.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/command_args.h"
#include "base/result.h"
#include "shell/context.h"
#include "shell/interface.h"

namespace quarn::shell {

// What the facilities need of the shell, for one call from one window.
class FacilityHost {
 public:
  FacilityHost() = default;
  FacilityHost(const FacilityHost&) = delete;
  FacilityHost& operator=(const FacilityHost&) = delete;
  virtual ~FacilityHost() = default;

  [[nodiscard]] virtual const AppConfig& config() const = 0;
  // Subscribes the calling page to an event; answers the subscription's id.
  virtual std::uint64_t listen(std::string event, std::uint64_t handler) = 0;
  virtual void unlisten(std::uint64_t id) = 0;
  virtual Status emit(std::string_view event, const Json& payload) = 0;
  // To the windows with this label; to every window for an empty one.
  virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;
  // False when no facility handed out this id.
  virtual bool close_resource(std::uint64_t rid) = 0;
  virtual Result<Json> store(std::string_view command, const Json& args) = 0;
  virtual Status open_url(std::string_view url) = 0;
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
  [[nodiscard]] virtual bool has_window(std::string_view label) = 0;
  // One "plugin:window|<command>" on the window with this label, the calling one when none is given.
  virtual Result<Json> window(std::string_view command, const std::optional<std::string>& label,
                              const Json& args) = 0;
  // One "plugin:webview|<command>" of those the table names.
  virtual Result<Json> webview(std::string_view command) = 0;
};

struct FacilityCall {
  std::string_view group;
  std::string_view command;  // within its group
  const lib::ArgReader& args;
  // The arguments in place (the empty object for a bytes payload), for the values the reader has no
  // accessor of: any JSON value, numbers, lists.
  const Json& json;
  FacilityHost& host;
};

using FacilityBody = Result<Json> (*)(const FacilityCall& call);

struct FacilityRow {
  // Empty: every command of the group that no other row names.
  std::string_view name;
  FacilityBody body;
};

struct FacilityGroup {
  std::string_view group;
  std::span<const FacilityRow> rows;
};

[[nodiscard]] std::span<const FacilityGroup> facility_groups();

// Runs one framework command ("plugin:<group>|<command>") with its payload; a command no row carries out
// answers an error saying so.
[[nodiscard]] Result<Json> run_facility(std::string_view command, const InvokePayload& payload, FacilityHost& host);

}  // namespace quarn::shell
