#include "clipboard/clipboard_copy.h"

#include <future>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/clipboard_xserver.h"

namespace quarn {
namespace {

using std::chrono::milliseconds;
using testing::eventually;

const std::vector<std::string> xclip_in = {"xclip", "-selection", "clipboard", "-i"};
const std::vector<std::string> xclip_out = {"xclip", "-selection", "clipboard", "-o"};

class SecretCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    component = platform::make_x11_clipboard({server.display(), milliseconds(1000)});
  }

  // Our own copy, waited for until the component has counted it: a peer's copy made after it is then told apart
  // from it (the count moves when the server reports a new owner, which may come after set_text returns).
  void copies_as_secret(std::string_view text) {
    auto before = component->change_count();
    ASSERT_TRUE(component->set_text(text, true).has_value());
    ASSERT_TRUE(eventually([&] { return component->change_count() != before; }));
  }

  void peer_copies(const std::string& text) {
    auto before = component->change_count();
    ASSERT_EQ(server.run(xclip_in, text).exit_code, 0);
    ASSERT_TRUE(eventually([&] { return component->change_count() != before; }));
  }

  // The clipboard's text as a peer reads it; nullopt when it holds none.
  std::optional<std::string> peer_reads() {
    auto result = server.run(xclip_out);
    if (result.exit_code != 0) return std::nullopt;
    return result.output;
  }

  testing::PrivateXServer server;
  std::shared_ptr<platform::Clipboard> component;
};

TEST_F(SecretCopy, IsMarkedForMonitorsAndGoneAfterTheDelay) {
  // Long enough for the peer to start and read on a loaded machine; the clearing is waited for below.
  ASSERT_TRUE(
      clipboard::copy_with_auto_clear(component, base::SecretString("sk-live-value"), milliseconds(3000)).has_value());
  EXPECT_EQ(peer_reads(), "sk-live-value");
  EXPECT_TRUE(component->content_excluded());
  EXPECT_TRUE(eventually([&] { return !peer_reads().has_value(); }));
}

TEST_F(SecretCopy, ClearingLeavesAnyOtherTextAlone) {
  const base::SecretString secret("s3cr3t value");
  copies_as_secret(secret.view());
  peer_copies("s3cr3t value ");  // one blank more
  clipboard::clear_clipboard_later(component, secret, milliseconds(0));
  EXPECT_EQ(peer_reads(), "s3cr3t value ");
}

TEST_F(SecretCopy, ClearingTakesTheSameTextCopiedAgainFromElsewhere) {
  const base::SecretString secret("s3cr3t value");
  copies_as_secret(secret.view());
  peer_copies("s3cr3t value");
  clipboard::clear_clipboard_later(component, secret, milliseconds(0));
  EXPECT_EQ(peer_reads(), std::nullopt);
}

TEST_F(SecretCopy, FirstOfTwoSecretsLeavesTheSecondForItsOwnClearing) {
  const base::SecretString first("first secret");
  const base::SecretString second("second secret");
  ASSERT_TRUE(component->set_text(first.view(), true).has_value());
  ASSERT_TRUE(component->set_text(second.view(), true).has_value());
  ASSERT_TRUE(eventually([&] { return component->change_count() == 2; }));
  clipboard::clear_clipboard_later(component, first, milliseconds(0));
  EXPECT_EQ(peer_reads(), "second secret");
  clipboard::clear_clipboard_later(component, second, milliseconds(0));
  EXPECT_EQ(peer_reads(), std::nullopt);
}

TEST_F(SecretCopy, GoesOnTheClipboardAndIsClearedWhileAnOwnerDripsItsAnswerToAReader) {
  // A reader (the monitor) is held up by an owner sending one byte every 800 ms.
  const std::vector<std::string> dripping_peer = {QUARN_CLIPBOARD_PEER, "drip", "800", "twenty-five bytes of text"};
  auto peer = server.start(dripping_peer);
  ASSERT_TRUE(peer && peer->printed("owner"));
  ASSERT_TRUE(eventually([&] { return component->change_count() > 0; }));
  auto held_read = std::async(std::launch::async, [&] { return component->read_text(std::nullopt).has_value(); });
  ASSERT_TRUE(peer->printed("request UTF8_STRING"));

  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(
      clipboard::copy_with_auto_clear(component, base::SecretString("sk-drip-value"), milliseconds(3000)).has_value());
  // The owner would take twenty seconds to hand its text over; the copy does not wait for that.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(held_read.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(peer_reads(), "sk-drip-value");
  EXPECT_TRUE(component->content_excluded());
  EXPECT_TRUE(eventually([&] { return !peer_reads().has_value(); }));
}

TEST_F(SecretCopy, FailedCopyAnswersTheComponentsTextAfterThePrefix) {
  auto unreachable = platform::make_x11_clipboard({"unix:987654", milliseconds(100)});
  auto copied = clipboard::copy_with_auto_clear(unreachable, base::SecretString("x"), milliseconds(0));
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error(),
            "Failed to copy to clipboard: The native clipboard is not accessible due to being held by another party.");
}

}  // namespace
}  // namespace quarn
