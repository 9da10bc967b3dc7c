#pragma once

// The framework commands ("plugin:<group>|<command>"), one row each, read with the base's argument reader.
// No GTK here: what needs the windows or the platform goes through FacilityHost, which the engine implements
// for the calling window. Permission has been checked before a row runs.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/command_args.h"
#include "base/result.h"
#include "shell/context.h"
#include "shell/engine/page_window.h"
#include "shell/interface.h"

namespace quarn::shell::engine {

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
  // One store command ("load", "get", ...) with its JSON arguments.
  virtual Result<Json> store(std::string_view command, const Json& args) = 0;
  virtual Status open_url(std::string_view url) = 0;
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
  // The window with this label, the calling one when none is given; null when there is none.
  virtual PageWindow* window(const std::optional<std::string>& label) = 0;
  // Every window's label, in order.
  [[nodiscard]] virtual std::vector<std::string> window_labels() = 0;
  // The updater's network and disk work: the responder is answered later, from the event loop.
  virtual void check_update(std::unique_ptr<Responder> responder) = 0;
  virtual void download_and_install(const Json& args, std::unique_ptr<Responder> responder) = 0;
};

struct FacilityCall {
  std::string_view group;
  std::string_view command;  // within its group
  const base::ArgReader& args;
  // The arguments in place (the empty object for a bytes payload), for the values the reader has no
  // accessor of: any JSON value, numbers, lists.
  const Json& json;
  FacilityHost& host;
};

using FacilityBody = Result<Json> (*)(const FacilityCall& call);
// A body that answers later, through the responder it is handed.
using DeferredFacilityBody = void (*)(const FacilityCall& call, std::unique_ptr<Responder> responder);

struct FacilityRow {
  std::string_view group;
  std::string_view name;
  std::variant<FacilityBody, DeferredFacilityBody> body;
};

[[nodiscard]] std::span<const FacilityRow> facility_rows();

// Runs one framework command ("plugin:<group>|<command>") with its payload and answers it through the
// responder; a command no row carries out answers an error saying so.
void run_facility(std::string_view command, const InvokePayload& payload, FacilityHost& host,
                  std::unique_ptr<Responder> responder);

}  // namespace quarn::shell::engine
