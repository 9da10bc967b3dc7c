#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/clipboard_xserver.h"
#include "support/command_fixture.h"
#include "support/vault_temp_home.h"

namespace quarn {
namespace {

// A vault with one secret, and the process's clipboard on a private X server of this test's own.
class SecretToClipboard : public testing::CommandFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr) saved_display = display;
    setenv("DISPLAY", server.display().c_str(), 1);
    ASSERT_TRUE(call("initialize_vault", json(R"({"password":"correct horse"})"))->ok);
    ASSERT_TRUE(call("add_secret", json(R"({"name":"GitHub","path":"work","value":"ghp_secret value"})"))->ok);
  }
  void TearDown() override {
    if (saved_display) {
      setenv("DISPLAY", saved_display->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

  std::optional<std::string> peer_reads(const std::string& target = "UTF8_STRING") {
    auto result = server.run({"xclip", "-o", "-selection", "clipboard", "-t", target});
    if (result.exit_code != 0) return std::nullopt;
    return result.output;
  }

  testing::VaultTempHome home;
  std::filesystem::path folder = home.ensure_data_folder();
  testing::PrivateXServer server;
  std::optional<std::string> saved_display;
};

TEST_F(SecretToClipboard, PutsTheValueThereMarkedForMonitors) {
  auto answer = call("copy_secret_to_clipboard", json(R"({"index":0})"));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok) << answer->json;
  EXPECT_EQ(answer->json, "null");
  EXPECT_EQ(peer_reads(), "ghp_secret value");
  auto targets = peer_reads("TARGETS");
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->find("x-kde-passwordManagerHint"), std::string::npos) << *targets;
  EXPECT_EQ(peer_reads("x-kde-passwordManagerHint"), "secret");
}

TEST_F(SecretToClipboard, RefusesWithTheSessionsTextsAndLeavesTheClipboardAlone) {
  struct Case {
    bool lock_first;
    std::string payload;
    std::string error;
  } cases[] = {
      {false, R"({"index":1})", R"("Secret not found")"},
      {true, R"({"index":0})", R"("Vault is locked")"},
  };
  for (const auto& c : cases) {
    if (c.lock_first) {
      ASSERT_TRUE(call("lock_vault")->ok);
    }
    auto answer = call("copy_secret_to_clipboard", json(c.payload));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->json, c.error);
  }
  EXPECT_FALSE(peer_reads().has_value());
}

}  // namespace
}  // namespace quarn
