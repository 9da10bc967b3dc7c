#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace quarn::vault {

// The unlock throttle; in memory only, so every start begins without failures.
struct UnlockRateLimiter {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> locked_until;
  std::optional<Clock::time_point> last_failure;
  std::uint32_t failed_attempts = 0;
};

// A series ends more than this long after its last failure.
inline constexpr std::chrono::seconds failure_decay{300};
inline constexpr std::uint32_t failures_before_lockout = 5;
inline constexpr std::chrono::seconds lockout_duration{30};

// Allows an attempt at `now`, or refuses it with "Too many failed attempts. Try again in {} seconds.".
// The caller holds the limiter's mutex; `now` comes from the monotonic clock (tests pass their own instants).
[[nodiscard]] Status check_unlock_allowed(UnlockRateLimiter& limiter, UnlockRateLimiter::Clock::time_point now);

// Counts one failed attempt; the fifth of a series locks unlocking out for 30 seconds.
void record_failure(UnlockRateLimiter& limiter, UnlockRateLimiter::Clock::time_point now);

void clear_failures(UnlockRateLimiter& limiter);

}  // namespace quarn::vault
