#include <gtest/gtest.h>

#include "shell/updater/https_client.h"
#include "shell/updater/updater.h"

namespace quarn::shell::updater {
namespace {

// The library the program links must not let anything add a certificate authority to the system store.
TEST(ReleaseBuildTest, RefusesAnExtraCertificateAuthority) {
  ASSERT_FALSE(test_authority_allowed());
  ASSERT_FALSE(accepts_test_settings());
  UpdaterSettings settings;
  settings.endpoint = "https://127.0.0.1:1/latest.json";
  settings.current_version = "1.0.0-alpha.1";
  settings.extra_ca_file = "/nonexistent/test-ca.crt";
  auto found = check(settings);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), "this build does not accept an extra certificate authority");
}

TEST(ReleaseBuildTest, FindsTheRunningProgram) {
  auto path = running_executable();
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(path->filename(), "updater_release_tests");
}

}  // namespace
}  // namespace quarn::shell::updater
