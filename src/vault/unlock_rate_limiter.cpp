/*
 * Throttles unlock attempts through a plain struct that the caller guards: check_unlock_allowed
 * goes before each attempt, record_failure after a wrong password and clear_failures after a
 * success. The first two each start with decay, so a series whose last failure is older than
 * failure_decay starts over.
 */
#include "vault/unlock_rate_limiter.h"

#include <fmt/format.h>

namespace quarn::vault {
namespace {

using Clock = UnlockRateLimiter::Clock;

// A difference that would be negative counts as zero.
Clock::duration since(Clock::time_point earlier, Clock::time_point now) {
  return now > earlier ? now - earlier : Clock::duration::zero();
}

void decay(UnlockRateLimiter& limiter, Clock::time_point now) {
  // Example: a failure at 0 s and a call at 301 s reset the count and the lock, but last_failure
  // stays set.
  if (limiter.last_failure && since(*limiter.last_failure, now) > failure_decay) {
    limiter.failed_attempts = 0;
    limiter.locked_until.reset();
  }
}

}  // namespace

Status check_unlock_allowed(UnlockRateLimiter& limiter, Clock::time_point now) {
  decay(limiter, now);
  if (limiter.locked_until && now < *limiter.locked_until) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*limiter.locked_until - now).count();
    // Less than a second left truncates to 0 seconds, so it is shown as 1.
    return fail(fmt::format("Too many failed attempts. Try again in {} seconds.", seconds == 0 ? 1 : seconds));
  }
  // A lockout that has run out ends its series, so the next failure counts from one again.
  if (limiter.locked_until) {
    limiter.locked_until.reset();
    limiter.failed_attempts = 0;
  }
  return {};
}

void record_failure(UnlockRateLimiter& limiter, Clock::time_point now) {
  decay(limiter, now);
  ++limiter.failed_attempts;
  limiter.last_failure = now;
  if (limiter.failed_attempts >= failures_before_lockout) limiter.locked_until = now + lockout_duration;
}

void clear_failures(UnlockRateLimiter& limiter) {
  limiter.failed_attempts = 0;
  limiter.locked_until.reset();
  limiter.last_failure.reset();
}

}  // namespace quarn::vault
