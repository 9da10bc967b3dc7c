/*
 * Carries out the update flow. check fetches the release manifest and returns an Update only when
 * the manifest's version outranks the running one. download_and_install takes that Update,
 * downloads the package, verifies its signature and signed name, unpacks the program in a staging
 * folder and then swaps it in. The JSON helpers turn an Update and each DownloadEvent into the
 * page's messages.
 */
#include "shell/updater/updater.h"

#include <fmt/format.h>

#include "base/json_string.h"
#include "shell/updater/https_client.h"
#include "shell/updater/install.h"
#include "shell/updater/manifest.h"
#include "shell/updater/minisign.h"
#include "shell/updater/package.h"
#include "shell/updater/posix_file.h"
#include "shell/updater/semver.h"

namespace quarn::shell::updater {
namespace {

// Fills only the fields both requests share; each caller then sets its own accept type,
// total_timeout and max_bytes.
HttpsRequest request_for(const UpdaterSettings& settings, std::string_view what) {
  HttpsRequest request;
  request.what = what;
  request.extra_ca_file = settings.extra_ca_file;
  request.connect_timeout = settings.limits.connect_timeout;
  request.stall_timeout = settings.limits.stall_timeout;
  return request;
}

}  // namespace

bool accepts_test_settings() { return test_authority_allowed(); }

Result<std::filesystem::path> running_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(fmt::format("could not find the running program: {}", os_error_text(error.value())));
  return path;
}

Result<std::optional<Update>> check(const UpdaterSettings& settings) {
  auto current = parse_semver(settings.current_version);
  // A malformed running version fails the check before any request is sent.
  if (!current) return fail(fmt::format("the running version is not valid: {}", current.error()));

  HttpsRequest request = request_for(settings, "the update manifest");
  request.accept = "application/json";
  request.total_timeout = settings.limits.manifest_timeout;
  request.max_bytes = settings.limits.max_manifest_bytes;
  auto body = https_get(settings.endpoint, request);
  if (!body) return std::unexpected(body.error());

  // Views the body bytes as text in place, without a copy; they stay alive in `body` while the
  // manifest is parsed.
  std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
  auto manifest = parse_release_manifest(text, settings.target);
  if (!manifest) return std::unexpected(manifest.error());
  auto offered = parse_semver(manifest->version);
  if (!offered) return std::unexpected(offered.error());
  // An equal or older offer returns nullopt, not an error. For example, an offered 1.0.0 against a
  // running 1.0.0-alpha.1 ranks greater, so the check goes on.
  if (compare_semver(*offered, *current) != std::strong_ordering::greater) return std::optional<Update>();
  // A missing package for this target is an error only when the release is newer; otherwise the
  // return above has already ended the check.
  if (!manifest->package) {
    return fail(fmt::format("the update manifest has no package for {}", settings.target));
  }

  Update update;
  update.current_version = settings.current_version;
  update.version = manifest->version;
  update.date = manifest->pub_date;
  update.body = manifest->notes;
  update.download_url = manifest->package->url;
  update.signature = manifest->package->signature;
  update.raw_json = std::move(manifest->raw_text);
  return std::optional<Update>(std::move(update));
}

Status download_and_install(const UpdaterSettings& settings, const Update& update, const ProgressCallback& progress) {
  // Everything that can be checked before the download is checked first.
  auto key = parse_minisign_public_key(settings.pubkey);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_minisign_signature(update.signature);
  if (!signature) return std::unexpected(signature.error());
  auto target = resolve_executable(settings.executable);
  if (!target) return std::unexpected(target.error());

  HttpsRequest request = request_for(settings, "the update package");
  request.accept = "application/octet-stream";
  request.total_timeout = settings.limits.download_timeout;
  request.max_bytes = settings.limits.max_package_bytes;
  if (progress) {
    // The hooks are set only when a callback was given. The started event carries the announced
    // length when there is one; each progress event carries one chunk's size.
    request.on_start = [&](std::optional<std::uint64_t> length) {
      progress(DownloadEvent{DownloadEvent::Kind::started, length, 0});
    };
    request.on_chunk = [&](std::size_t bytes) {
      progress(DownloadEvent{DownloadEvent::Kind::progress, std::nullopt, bytes});
    };
  }
  auto package = https_get(update.download_url, request);
  if (!package) return std::unexpected(package.error());
  // Finished is reported only after https_get succeeds, so a failed download sends no finished
  // event.
  if (progress) progress(DownloadEvent{DownloadEvent::Kind::finished, std::nullopt, 0});

  // The signature is checked over the downloaded bytes before anything is unpacked; on failure,
  // verify_minisign's own Status is returned.
  if (auto verified = verify_minisign(*key, *signature, *package); !verified) return verified;
  // An old release's package is signed by the same key; only its signed name and version tell it apart.
  if (auto named =
          check_signed_release(signature->trusted_comment, package_file_name(update.download_url), update.version);
      !named) {
    return named;
  }

  // `staging` exists until this function returns. The program is unpacked there first, and only
  // then does replace_executable touch the installed file.
  auto staging = StagingFolder::create();
  if (!staging) return std::unexpected(staging.error());
  std::filesystem::path staged = staging->path() / program_name;
  if (auto extracted = extract_program(*package, program_name, staged, settings.limits.max_program_bytes); !extracted) {
    return extracted;
  }
  return replace_executable(*target, staged);
}

std::string update_json(const Update& update, std::uint64_t rid) {
  nlohmann::ordered_json out;
  out["rid"] = rid;
  out["currentVersion"] = update.current_version;
  out["version"] = update.version;
  // An absent date or body becomes JSON null rather than being left out, so the page always sees
  // all six keys.
  out["date"] = update.date ? nlohmann::ordered_json(*update.date) : nlohmann::ordered_json();
  out["body"] = update.body ? nlohmann::ordered_json(*update.body) : nlohmann::ordered_json();
  std::string text = base::json_text(out);
  // The manifest was read as JSON already: its text goes in as it is, never rebuilt from a value.
  text.pop_back();
  text += ",\"rawJson\":";
  // An empty raw_json is written as null so the result stays valid JSON.
  text += update.raw_json.empty() ? "null" : update.raw_json;
  text += '}';
  return text;
}

nlohmann::ordered_json download_event_json(const DownloadEvent& event) {
  nlohmann::ordered_json out;
  switch (event.kind) {
    case DownloadEvent::Kind::started:
      out["event"] = "Started";
      out["data"]["contentLength"] =
          event.content_length ? nlohmann::ordered_json(*event.content_length) : nlohmann::ordered_json();
      break;
    case DownloadEvent::Kind::progress:
      out["event"] = "Progress";
      out["data"]["chunkLength"] = event.chunk_length;
      break;
    case DownloadEvent::Kind::finished: out["event"] = "Finished"; break;
  }
  return out;
}

}  // namespace quarn::shell::updater
