#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quarn::shell::updater {

struct HttpsRequest {
  std::string_view what;  // named in error texts: "the update manifest", "the update package"
  std::string_view accept;
  // Trusted in addition to the system store. Only builds made with the test authority option accept one.
  std::optional<std::filesystem::path> extra_ca_file;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{60'000};
  std::chrono::seconds stall_timeout{30};  // the transfer ends when no byte arrives for this long
  std::size_t max_bytes = 0;
  // Called once when the body starts (with its announced length, if any), then for each chunk received.
  std::function<void(std::optional<std::uint64_t>)> on_start;
  std::function<void(std::size_t)> on_chunk;
};

// Whether this build lets a request trust an extra certificate authority.
[[nodiscard]] bool test_authority_allowed();

// GET over HTTPS only (redirects too), certificates verified; answers the body of a 200 answer.
[[nodiscard]] Result<std::vector<std::uint8_t>> https_get(std::string_view url, const HttpsRequest& request);

}  // namespace quarn::shell::updater
