/*
 * Checks the poisoning rules of the Shared handle and the initial state that make_app_state
 * builds. Every copy of a Shared handle reaches the same value, and lock returns an optional
 * guard. If an exception escapes while a guard is held, the value is marked broken, and every
 * later lock from any handle or thread then yields nothing. The start test also checks that the
 * state keeps the very history and filter handles it was given.
 */
#include "app/app_state.h"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "base/shared.h"
#include "support/vault_temp_folder.h"

namespace quarn {
namespace {

TEST(SharedValue, AnExceptionLeavingAHolderBreaksItForEveryHandleForGood) {
  Shared<int> value(std::in_place, 1);
  Shared<int> other = value;
  {
    auto guard = value.lock();
    ASSERT_TRUE(guard);
    **guard = 2;
  }
  EXPECT_EQ(**other.lock(), 2);
  EXPECT_FALSE(value.is_broken());

  // The guard is still alive when the exception leaves the block, and that is what marks the value
  // broken.
  EXPECT_THROW(
      {
        auto guard = value.lock();
        **guard = 3;
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);

  EXPECT_TRUE(value.is_broken());
  // A handle copied before the failure is broken too, because both handles share one value.
  EXPECT_FALSE(other.lock().has_value());
  // Still broken later, and from another thread.
  std::thread([&] { EXPECT_FALSE(other.lock().has_value()); }).join();
  EXPECT_FALSE(value.lock().has_value());
}

TEST(SharedValue, AnExceptionThrownOutsideAnyHolderBreaksNothing) {
  Shared<int> value(std::in_place, 1);
  try {
    throw std::runtime_error("elsewhere");
  } catch (const std::exception&) {
    auto guard = value.lock();  // taken while handling: not a failed holder
    ASSERT_TRUE(guard);
  }
  EXPECT_FALSE(value.is_broken());
}

TEST(AppStateStart, StartsWithFilterOnVaultLockedLimiterClearNotQuitting) {
  auto history = quarn::app::make_clip_history();
  auto filter = quarn::app::make_clipboard_filter_switch();
  testing::VaultTempFolder home;
  auto state = quarn::app::make_app_state(home.data(), nullptr, history, filter, vault::Vault(home.data(), nullptr));
  EXPECT_TRUE(state->clip_history.same_as(history));
  EXPECT_TRUE(state->clipboard_filter_enabled.same_as(filter));
  EXPECT_TRUE((*state->clip_history.lock())->entries.empty());
  // Fifteen is the history's cap, the same figure KeepsTheFifteenNewest checks in the history
  // tests.
  EXPECT_EQ((*state->clip_history.lock())->max_entries, 15u);
  EXPECT_TRUE(**state->clipboard_filter_enabled.lock());
  EXPECT_FALSE((*state->vault.session().contents().lock())->has_value());
  auto limiter = state->vault.limiter().lock();
  // A fresh limiter has neither a lock-out deadline nor a recorded failure, so both fields test
  // false.
  EXPECT_FALSE((*limiter)->locked_until || (*limiter)->last_failure);
  EXPECT_EQ((*limiter)->failed_attempts, 0u);
  EXPECT_FALSE(state->quitting.load());
}

}  // namespace
}  // namespace quarn
