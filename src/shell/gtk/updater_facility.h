#pragma once

// The updater facility on GLib: "plugin:updater|check" and "plugin:updater|download_and_install". The
// network and the install run on GLib's blocking pool, never on the event loop; the answers, the update
// resources and the progress messages are handled on the event loop.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "shell/engine/engine.h"
#include "shell/interface.h"
#include "shell/updater/updater.h"

namespace quarn::shell::gtk {

// The manifest addresses to try in turn and the settings shared by every try.
struct UpdaterSetup {
  std::vector<std::string> endpoints;
  updater::UpdaterSettings settings;
};

// The configured endpoints and key with the running version and program. A test build also takes an endpoint
// (TOLVEK_UPDATER_TEST_ENDPOINT), a key (TOLVEK_UPDATER_TEST_PUBKEY, Base64 like the setting) and a certificate
// authority file (TOLVEK_UPDATER_TEST_CA_FILE) from the environment; a release build ignores them.
[[nodiscard]] UpdaterSetup updater_setup(const GeneratedContext& context, std::filesystem::path executable);

class UpdaterFacility final : public engine::UpdaterPort {
 public:
  UpdaterFacility(engine::Engine& app, UpdaterSetup setup);

  void check(std::unique_ptr<Responder> responder) override;
  void download_and_install(const Json& args, const std::shared_ptr<engine::PageWindow>& window,
                            std::unique_ptr<Responder> responder) override;
  bool close_resource(std::uint64_t rid) override;

 private:
  engine::Engine& app_;
  std::shared_ptr<const UpdaterSetup> setup_;
  // Event loop only.
  std::map<std::uint64_t, std::shared_ptr<const updater::Update>> updates_;
};

}  // namespace quarn::shell::gtk
