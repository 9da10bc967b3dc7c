#include "shell/gtk/updater_facility.h"

#include <cstdlib>
#include <exception>
#include <optional>

#include <fmt/format.h>
#include <gio/gio.h>

#include "base/json_string.h"
#include "shell/engine/engine.h"

namespace quarn::shell::gtk {
namespace {

using base::json_text;

std::string error_text(std::string_view text) { return base::json_string(text); }

// Work for GLib's blocking pool with what to do afterwards on the event loop.
struct BlockingJob {
  std::function<void()> work;
  std::function<void()> done;
};

void run_blocking(std::function<void()> work, std::function<void()> done) {
  auto* job = new BlockingJob{std::move(work), std::move(done)};
  // The completion runs in the main context the task was made in: the event loop.
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        static_cast<BlockingJob*>(g_task_get_task_data(G_TASK(result)))->done();
      },
      nullptr);
  g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<BlockingJob*>(data); });
  g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
    static_cast<BlockingJob*>(data)->work();
    g_task_return_boolean(running, TRUE);
  });
  g_object_unref(task);
}

// The page's end of a progress channel: a callback it registered with transformCallback, called with each
// message in the order sent.
class PageChannel : public std::enable_shared_from_this<PageChannel> {
 public:
  PageChannel(std::weak_ptr<engine::Engine> app, std::weak_ptr<engine::PageWindow> window, std::uint64_t callback)
      : app_(std::move(app)), window_(std::move(window)), callback_(callback) {}

  // From any thread; the page gets the messages in this order.
  void send(nlohmann::ordered_json message) {
    auto app = app_.lock();
    if (!app) return;
    // Posted jobs run in the order posted, and the page runs scripts in the order given.
    app->backend().post([self = shared_from_this(), message = std::move(message)] {
      auto live = self->app_.lock();
      auto window = self->window_.lock();
      if (live && window) window->run_callback(self->callback_, json_text(message));
    });
  }

 private:
  std::weak_ptr<engine::Engine> app_;
  std::weak_ptr<engine::PageWindow> window_;
  std::uint64_t callback_;
};

// The callback id of the `onEvent` argument; none when absent (no progress wanted).
Result<std::optional<std::uint64_t>> channel_argument(const Json& args) {
  if (!args.is_object() || !args.contains("onEvent") || args["onEvent"].is_null()) return std::nullopt;
  if (args["onEvent"].is_number_unsigned()) return args["onEvent"].get<std::uint64_t>();
  return fail("missing or invalid argument onEvent");
}

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

UpdaterSetup updater_setup(const GeneratedContext& context, std::filesystem::path executable) {
  UpdaterSetup setup;
  setup.endpoints = context.config.updater.endpoints;
  setup.settings.pubkey = context.config.updater.pubkey;
  setup.settings.current_version = context.config.version;
  setup.settings.executable = std::move(executable);
  // Nothing in the environment can send a release build to another server or make it trust another key.
  if (updater::accepts_test_settings()) {
    if (const char* endpoint = environment("TOLVEK_UPDATER_TEST_ENDPOINT")) setup.endpoints = {endpoint};
    if (const char* key = environment("TOLVEK_UPDATER_TEST_PUBKEY")) setup.settings.pubkey = key;
    if (const char* authority = environment("TOLVEK_UPDATER_TEST_CA_FILE")) setup.settings.extra_ca_file = authority;
  }
  return setup;
}

UpdaterFacility::UpdaterFacility(engine::Engine& app, UpdaterSetup setup)
    : app_(app), setup_(std::make_shared<const UpdaterSetup>(std::move(setup))) {}

bool UpdaterFacility::close_resource(std::uint64_t rid) { return updates_.erase(rid) > 0; }

void UpdaterFacility::check(std::unique_ptr<Responder> answer) {
  std::shared_ptr<Responder> responder(std::move(answer));
  auto found = std::make_shared<Result<std::optional<updater::Update>>>(fail("the update check did not run"));
  auto work = [setup = setup_, found] {
    try {
      // The endpoints in turn: the first that answers decides.
      for (const auto& endpoint : setup->endpoints) {
        auto settings = setup->settings;
        settings.endpoint = endpoint;
        *found = updater::check(settings);
        if (found->has_value()) return;
      }
      if (setup->endpoints.empty()) *found = fail("no update endpoint is configured");
    } catch (const std::exception& error) {
      *found = fail(fmt::format("the update check failed: {}", error.what()));
    }
  };
  auto done = [this, app = app_.weak_from_this(), found, responder] {
    if (app.expired()) return;
    if (!found->has_value()) {
      responder->reject(error_text(found->error()));
      return;
    }
    if (!found->value()) {
      responder->resolve("null");
      return;
    }
    const auto rid = app_.next_resource_id();
    auto update = std::make_shared<const updater::Update>(std::move(*found->value()));
    updates_[rid] = update;
    responder->resolve(updater::update_json(*update, rid));
  };
  run_blocking(std::move(work), std::move(done));
}

void UpdaterFacility::download_and_install(const Json& args, const std::shared_ptr<engine::PageWindow>& window,
                                           std::unique_ptr<Responder> answer) {
  std::shared_ptr<Responder> responder(std::move(answer));
  if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_unsigned()) {
    responder->reject(error_text("missing or invalid argument rid"));
    return;
  }
  const auto found = updates_.find(args["rid"].get<std::uint64_t>());
  if (found == updates_.end()) {
    responder->reject(error_text("resource not found"));
    return;
  }
  auto callback = channel_argument(args);
  if (!callback) {
    responder->reject(error_text(callback.error()));
    return;
  }
  std::shared_ptr<PageChannel> channel;
  if (*callback) channel = std::make_shared<PageChannel>(app_.weak_from_this(), window, **callback);

  auto outcome = std::make_shared<Status>(fail("the update install did not run"));
  auto work = [setup = setup_, update = found->second, channel, outcome] {
    updater::ProgressCallback progress;
    if (channel) {
      progress = [&channel](const updater::DownloadEvent& event) {
        channel->send(updater::download_event_json(event));
      };
    }
    try {
      *outcome = updater::download_and_install(setup->settings, *update, progress);
    } catch (const std::exception& error) {
      *outcome = fail(fmt::format("the update install failed: {}", error.what()));
    }
  };
  // The progress messages were posted before this runs, so the page has them all before the answer.
  auto done = [app = app_.weak_from_this(), outcome, responder] {
    if (app.expired()) return;
    if (*outcome) {
      responder->resolve("null");
    } else {
      responder->reject(error_text(outcome->error()));
    }
  };
  run_blocking(std::move(work), std::move(done));
}

}  // namespace quarn::shell::gtk
