/*
 * Checks that copying a secret through the command call puts its value on an X clipboard served by
 * a private server. Another client reading with xclip must see both the value and a
 * password-manager hint target. Refused copies must leave that clipboard empty. The fixture
 * initializes a vault and adds one secret before each test, so index 0 exists and index 1 does
 * not.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/clipboard_xserver.h"
#include "support/vault_command_fixture.h"

namespace quarn {
namespace {

// A private X server of this test's own, made before the vault that is handed its clipboard.
struct ServerFirst {
  testing::PrivateXServer server;
};

// A vault with one secret, its clipboard on that server.
class SecretToClipboard : public ServerFirst, public testing::VaultCommandFixture {
 protected:
  // ServerFirst is listed as the first base, so the server is built before VaultCommandFixture and
  // its display is ready when the clipboard is made.
  SecretToClipboard() : VaultCommandFixture(platform::make_x11_clipboard({.display = server.display()})) {}

  void SetUp() override {
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(call("initialize_vault", json(R"({"password":"correct horse"})"))->ok);
    ASSERT_TRUE(call("add_secret", json(R"({"name":"GitHub","path":"work","value":"ghp_secret value"})"))->ok);
  }

  // Reads the clipboard as another X client would; a nonzero xclip exit gives nullopt, which the
  // refusal test expects.
  std::optional<std::string> peer_reads(const std::string& target = "UTF8_STRING") {
    auto result = server.run({"xclip", "-o", "-selection", "clipboard", "-t", target});
    if (result.exit_code != 0) return std::nullopt;
    return result.output;
  }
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
