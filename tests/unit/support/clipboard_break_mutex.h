#pragma once

#include <stdexcept>

#include <gtest/gtest.h>

#include "base/shared.h"

namespace quarn::testing {

// Breaks a shared value's mutex the way a failing holder does.
template <class T>
void break_mutex(const Shared<T>& shared) {
  EXPECT_THROW(
      {
        auto guard = shared.lock();
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  ASSERT_TRUE(shared.is_broken());
}

}  // namespace quarn::testing
