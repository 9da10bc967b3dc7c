#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "desktop_session.h"

namespace quarn::testing {
bool gtk_ready = false;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests at build time needs no display.
  quarn::testing::gtk_ready = gtk_init_check(&argc, &argv) != FALSE;
  // The death tests start afresh, before any bus connection exists.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
