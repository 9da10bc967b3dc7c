#pragma once

// The updater facility: finds a newer release in the release manifest, downloads its package, checks the
// package's minisign signature and replaces the program with the one inside. No GTK here; the shell's
// "plugin:updater|..." handlers call these on a worker thread (every call blocks, each network step with its
// own time limit) and restart the program themselves.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quarn::shell::updater {

// The name of the program, inside the package and on disk.
inline constexpr std::string_view program_name = "tolvek-quarn";
// This build's entry in the manifest's `platforms`.
inline constexpr std::string_view default_target = "linux-x86_64";

struct UpdaterLimits {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds manifest_timeout{30'000};
  std::chrono::milliseconds download_timeout{15 * 60'000};
  std::chrono::seconds stall_timeout{30};
  std::size_t max_manifest_bytes = 1 << 20;
  std::size_t max_package_bytes = std::size_t{256} << 20;
  std::uint64_t max_program_bytes = std::uint64_t{512} << 20;
};

struct UpdaterSettings {
  std::string endpoint;         // HTTPS address of the release manifest
  std::string pubkey;           // Base64 of the minisign public-key file
  std::string current_version;  // the running version, e.g. "1.0.0-alpha.1"
  std::string target{default_target};
  std::filesystem::path executable;  // the running program, replaced by an install
  // A certificate authority trusted besides the system store: test builds only (see test_authority_allowed).
  std::optional<std::filesystem::path> extra_ca_file;
  UpdaterLimits limits;
};

// A newer release that `check` found; the handle for `download_and_install`.
struct Update {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;  // the manifest's `pub_date`
  std::optional<std::string> body;  // the manifest's `notes`
  std::string download_url;
  std::string signature;
  std::string raw_json;  // the whole manifest's checked JSON text
};

struct DownloadEvent {
  enum class Kind { started, progress, finished };
  Kind kind = Kind::started;
  std::optional<std::uint64_t> content_length;  // started: the announced size, when the server gave one
  std::uint64_t chunk_length = 0;               // progress: bytes received since the last event
};

// Called on the thread that runs download_and_install; an exception it throws ends the download.
using ProgressCallback = std::function<void(const DownloadEvent&)>;

// Whether this build accepts test settings: an extra certificate authority, and (in the shell) an update server
// and key named by the environment. Only builds made for tests answer true; release builds never read them.
[[nodiscard]] bool accepts_test_settings();

// The running program's path, read from /proc/self/exe. Read it once at start-up: after an install the old
// image's link names a deleted file.
[[nodiscard]] Result<std::filesystem::path> running_executable();

// Reads the manifest and answers the update when its version is newer than the running one, else nullopt.
[[nodiscard]] Result<std::optional<Update>> check(const UpdaterSettings& settings);

// Downloads the package (reporting progress), verifies its signature against `settings.pubkey`, unpacks the
// program in a private temporary folder and then replaces `settings.executable` with it. Nothing outside the
// temporary folder is written before the signature and the whole package have been checked.
[[nodiscard]] Status download_and_install(const UpdaterSettings& settings, const Update& update,
                                          const ProgressCallback& progress);

// The page's view of an update as JSON text: {"rid","currentVersion","version","date","body","rawJson"}, the
// manifest's own text standing as `rawJson`.
[[nodiscard]] std::string update_json(const Update& update, std::uint64_t rid);
// A progress event for the page's channel: {"event":"Started","data":{"contentLength":N|null}},
// {"event":"Progress","data":{"chunkLength":N}}, {"event":"Finished"}.
[[nodiscard]] nlohmann::ordered_json download_event_json(const DownloadEvent& event);

}  // namespace quarn::shell::updater
