#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quarn::commands::vault {

// The unlock throttle; in memory only, so every start begins without failures.
struct UnlockRateLimiter {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> locked_until;
  std::optional<Clock::time_point> last_failure;
  std::uint32_t failed_attempts = 0;
};

}  // namespace quarn::commands::vault
