/*
 * Runs the X11 clipboard component against a private X server and the peers xclip and xsel,
 * checking that text crosses both ways byte for byte, up to two MiB. change_count ties the two
 * sides together: a peer's copy counts as seen once the count moves. read_text and clear take an
 * optional count that makes them refuse or skip after a later change. Helper owners that drip
 * bytes or never answer test the answer time, the whole-read deadline, and how placing or clearing
 * cuts a held read short.
 */
#include <algorithm>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "clipboard/clipboard_copy.h"
#include "platform/clipboard.h"
#include "support/clipboard_xserver.h"

namespace quarn {
namespace {

using platform::Clipboard;
using testing::eventually;
using testing::PrivateXServer;

// A large text with every line different, so a lost or repeated part shows.
std::string large_text(std::size_t size) {
  std::string text;
  for (std::size_t line = 0; text.size() < size; ++line) text += "line " + std::to_string(line) + " äöü 東京\n";
  text.resize(size);
  // A cut inside a character leaves a lead byte (0xC0 and up) or a continuation byte (10xxxxxx)
  // last. Popping both kinds backs up through every trailing multi-byte character to an ASCII
  // byte, so the text stays valid UTF-8 and may end a few bytes short of size.
  while ((static_cast<unsigned char>(text.back()) & 0xC0) == 0x80 || static_cast<unsigned char>(text.back()) >= 0xC0)
    text.pop_back();  // no broken character at the cut
  return text;
}

// Built once and shared by the cases; the case name says a text this large travels by the INCR
// transfer.
const std::string two_mib = large_text(2 * 1024 * 1024);

struct TextCase {
  const char* name;
  std::string text;
};

const TextCase text_cases[] = {
    {"ascii", "plain ASCII text, with a trailing newline\n"},
    {"multi-byte", "Grüße — 東京 🎉 ümlaut"},
    {"two MiB over INCR", two_mib},
};

// A private server with our component on it, and the peers xclip and xsel.
class X11Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    // The 1000 ms is how long the component waits for an owner's answer; tests that need other
    // timing build their own component.
    clipboard = platform::make_x11_clipboard({server.display(), std::chrono::milliseconds(1000)});
  }

  // Copies with a peer and waits until our component has seen the owner change.
  void peer_copies(const std::vector<std::string>& argv, const std::string& text) {
    // A peer exiting does not mean the component has handled the ownership change. Taking the
    // count first and waiting for it to move keeps the reads that follow from seeing the old
    // content.
    auto before = clipboard->change_count();
    auto result = server.run(argv, text);
    ASSERT_EQ(result.exit_code, 0) << argv[0];
    ASSERT_TRUE(eventually([&] { return clipboard->change_count() != before; })) << argv[0] << " took no ownership";
  }

  testing::PeerResult peer_reads(const std::vector<std::string>& argv) { return server.run(argv); }

  PrivateXServer server;
  std::shared_ptr<Clipboard> clipboard;
};

// The _in commands read stdin and take ownership, the _out commands print the clipboard, and the
// TARGETS query lists the offered formats one per line.
const std::vector<std::string> xclip_in = {"xclip", "-selection", "clipboard", "-i"};
const std::vector<std::string> xsel_in = {"xsel", "--clipboard", "--input"};
const std::vector<std::string> xclip_out = {"xclip", "-selection", "clipboard", "-o"};
const std::vector<std::string> xsel_out = {"xsel", "--clipboard", "--output"};
const std::vector<std::string> xclip_targets = {"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"};

TEST_F(X11Clipboard, ReadsWhatPeersCopyExactly) {
  for (const auto* peer : {&xclip_in, &xsel_in}) {
    for (const auto& c : text_cases) {
      SCOPED_TRACE(std::string((*peer)[0]) + ": " + c.name);
      peer_copies(*peer, c.text);
      // Passing the count just seen makes the read fail if another change slipped in after this
      // copy.
      auto read = clipboard->read_text(clipboard->change_count());
      ASSERT_TRUE(read.has_value()) << read.error();
      // Size first and a plain bool for content, so a mismatch on two MiB reports lengths instead
      // of printing both texts.
      EXPECT_EQ(read->size(), c.text.size());
      EXPECT_TRUE(read->view() == c.text);
    }
  }
}

TEST_F(X11Clipboard, PeersAndWeReadWhatWePlaceExactly) {
  for (const auto& c : text_cases) {
    SCOPED_TRACE(c.name);
    // The second argument is the secret flag, off here.
    ASSERT_TRUE(clipboard->set_text(c.text, false).has_value());
    for (const auto* peer : {&xclip_out, &xsel_out}) {
      auto result = peer_reads(*peer);
      EXPECT_EQ(result.exit_code, 0) << (*peer)[0];
      EXPECT_EQ(result.output.size(), c.text.size()) << (*peer)[0];
      EXPECT_TRUE(result.output == c.text) << (*peer)[0];
    }
    auto own = clipboard->read_text(std::nullopt);
    ASSERT_TRUE(own.has_value()) << own.error();
    EXPECT_TRUE(own->view() == c.text);
  }
}

TEST_F(X11Clipboard, OffersLatin1AsString) {
  ASSERT_TRUE(clipboard->set_text("café 東", false).has_value());
  auto result = peer_reads({"xclip", "-selection", "clipboard", "-o", "-t", "STRING"});
  // STRING carries Latin-1: the character Latin-1 has becomes its single byte, and the one it
  // lacks becomes '?'.
  EXPECT_EQ(result.output, "caf\xe9 ?");
}

TEST_F(X11Clipboard, SecretCopyOffersTheExclusionTargetsAndPlainCopyDoesNot) {
  const std::vector<std::string> exclusion = {"x-kde-passwordManagerHint",
                                              "ExcludeClipboardContentFromMonitorProcessing",
                                              "CanUploadToCloudClipboard", "CanIncludeInClipboardHistory"};
  // Splits the TARGETS listing into lines; a last line without a newline is kept through npos,
  // e.g. "A\nB" gives "A", then substr(2, npos) gives "B".
  auto lines = [&] {
    std::string listed = peer_reads(xclip_targets).output;
    std::vector<std::string> out;
    for (std::size_t at = 0; at < listed.size();) {
      auto end = listed.find('\n', at);
      out.push_back(listed.substr(at, end - at));
      at = end == std::string::npos ? listed.size() : end + 1;
    }
    return out;
  };

  ASSERT_TRUE(clipboard->set_text("plain", false).has_value());
  auto plain = lines();
  EXPECT_NE(std::ranges::find(plain, "UTF8_STRING"), plain.end());
  for (const auto& target : exclusion) EXPECT_EQ(std::ranges::find(plain, target), plain.end()) << target;
  EXPECT_FALSE(clipboard->content_excluded());

  ASSERT_TRUE(clipboard->set_text("hunter2", true).has_value());
  auto secret = lines();
  for (const auto& target : exclusion) EXPECT_NE(std::ranges::find(secret, target), secret.end()) << target;
  EXPECT_EQ(peer_reads({"xclip", "-selection", "clipboard", "-o", "-t", "x-kde-passwordManagerHint"}).output, "secret");
  // The three targets after the hint at index 0 each answer four NUL bytes, while the hint answers
  // "secret".
  for (const auto& target : std::vector<std::string>(exclusion.begin() + 1, exclusion.end())) {
    EXPECT_EQ(peer_reads({"xclip", "-selection", "clipboard", "-o", "-t", target}).output, std::string(4, '\0'))
        << target;
  }
  EXPECT_TRUE(clipboard->content_excluded());
  EXPECT_TRUE(clipboard->read_text(std::nullopt)->view() == "hunter2");
}

TEST_F(X11Clipboard, PeerPasswordHintCountsOnlyWhenItSaysSecret) {
  const std::vector<std::string> hint = {"xclip", "-selection", "clipboard", "-i", "-t", "x-kde-passwordManagerHint"};
  // Only the hint target saying "secret" counts: any other hint text, or a plain copy whose text
  // is "secret", leaves content_excluded false.
  peer_copies(hint, "secret");
  EXPECT_TRUE(clipboard->content_excluded());
  peer_copies(hint, "public");
  EXPECT_FALSE(clipboard->content_excluded());
  peer_copies(xclip_in, "secret");
  EXPECT_FALSE(clipboard->content_excluded());
}

TEST_F(X11Clipboard, RefusesInvalidUtf8AndEndsAtTheFirstNul) {
  peer_copies(xclip_in, "bad \xff\xfe bytes");
  EXPECT_FALSE(clipboard->read_text(std::nullopt).has_value());
  peer_copies(xclip_in, "overlong \xc0\xaf");
  EXPECT_FALSE(clipboard->read_text(std::nullopt).has_value());
  // The explicit length 12 keeps the NUL inside the string; the read stops at it.
  peer_copies(xclip_in, std::string("before\0after", 12));
  EXPECT_TRUE(clipboard->read_text(std::nullopt)->view() == "before");
  // What we place ends there too, for peers and for ourselves.
  ASSERT_TRUE(clipboard->set_text(std::string("left\0right", 10), false).has_value());
  EXPECT_EQ(peer_reads(xclip_out).output, "left");
  EXPECT_TRUE(clipboard->read_text(std::nullopt)->view() == "left");
}

TEST_F(X11Clipboard, ReadFailsWhenTheContentChangedSinceTheGivenCount) {
  peer_copies(xclip_in, "first");
  auto seen = clipboard->change_count();
  peer_copies(xclip_in, "second");
  // The count from before "second" is stale, so the read with it fails.
  EXPECT_FALSE(clipboard->read_text(seen).has_value());
  EXPECT_TRUE(clipboard->read_text(clipboard->change_count())->view() == "second");
}

TEST_F(X11Clipboard, ClearEmptiesTheClipboardUnlessItChangedSinceTheGivenCount) {
  ASSERT_TRUE(clipboard->set_text("to be cleared", false).has_value());
  // Waits for the component to register its own placement before the count-free clear.
  ASSERT_TRUE(eventually([&] { return clipboard->change_count() > 0; }));
  ASSERT_TRUE(clipboard->clear(std::nullopt).has_value());
  EXPECT_NE(peer_reads(xclip_out).exit_code, 0);
  EXPECT_FALSE(clipboard->read_text(std::nullopt).has_value());

  peer_copies(xclip_in, "older");
  auto seen = clipboard->change_count();
  peer_copies(xclip_in, "the user's newer copy");
  // A clear with a stale count still reports success but leaves the newer copy alone.
  ASSERT_TRUE(clipboard->clear(seen).has_value());
  EXPECT_EQ(peer_reads(xclip_out).output, "the user's newer copy");
}

TEST_F(X11Clipboard, OwnerThatNeverAnswersFailsTheReadInTime) {
  auto quick = platform::make_x11_clipboard({server.display(), std::chrono::milliseconds(200)});
  // Takes the clipboard and never answers a request; the 200 ms component fails the read quickly.
  testing::SilentOwner owner(server.display());
  ASSERT_TRUE(owner.owns());
  EXPECT_FALSE(quick->content_excluded());
  auto read = quick->read_text(std::nullopt);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), platform::clipboard_not_accessible);
}

// Owners that hold a reader up: one byte of the text at a time, or no answer at all.
std::vector<std::string> dripping_peer(int interval_ms, const std::string& text) {
  // The helper program: "drip" owns the clipboard and sends the text one byte per interval, while
  // "silent" owns it and never answers. Both print "owner", then "request <target>" when asked.
  return {QUARN_CLIPBOARD_PEER, "drip", std::to_string(interval_ms), text};
}
const std::vector<std::string> silent_peer = {QUARN_CLIPBOARD_PEER, "silent"};

using Elapsed = std::chrono::steady_clock;

TEST_F(X11Clipboard, DrippingOwnerFailsTheWholeReadByItsDeadlineAndLeavesNothingForTheNext) {
  // Every part comes well within the answer time; only the whole read's deadline can end it.
  auto component = platform::make_x11_clipboard(
      {server.display(), std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)});
  // Each byte comes well inside the 1000 ms answer time, so only the 1000 ms whole-read deadline
  // can stop this 10 s read; 4 s is the margin allowed for it.
  auto peer = server.start(dripping_peer(40, std::string(250, 'x')));  // ten seconds for the whole text
  ASSERT_TRUE(peer && peer->printed("owner"));
  ASSERT_TRUE(eventually([&] { return component->change_count() > 0; }));
  EXPECT_FALSE(component->content_excluded());

  auto start = Elapsed::now();
  auto read = component->read_text(std::nullopt);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), platform::clipboard_not_accessible);
  EXPECT_LT(Elapsed::now() - start, std::chrono::seconds(4));

  // The peer goes on dripping into the request we gave up on; a later read sees only its own answer.
  for (int round = 0; round < 5; ++round) {
    // Five fresh copies, each read with its own count, while the helper may still be sending into
    // the transfer that was given up.
    SCOPED_TRACE(round);
    std::string text = "fresh copy " + std::to_string(round);
    auto before = component->change_count();
    ASSERT_EQ(server.run(xclip_in, text).exit_code, 0);
    ASSERT_TRUE(eventually([&] { return component->change_count() != before; }));
    auto fresh = component->read_text(component->change_count());
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    EXPECT_EQ(fresh->view(), text);
  }
}

struct HoldingPeer {
  const char* name;
  std::vector<std::string> argv;
};

// Twenty-five bytes at 800 ms each make the dripping read last 20 s; the silent one never ends by
// itself.
const HoldingPeer holding_peers[] = {
    {"dripping", dripping_peer(800, "twenty-five bytes of text")},
    {"silent", silent_peer},
};

TEST_F(X11Clipboard, PlacingAndClearingOvertakeAReadTheOwnerHoldsUp) {
  for (const auto& holder : holding_peers) {
    SCOPED_TRACE(holder.name);
    // Left alone, the read would wait ten seconds for a silent owner and twenty for the dripping one.
    auto component = platform::make_x11_clipboard(
        {server.display(), std::chrono::milliseconds(10'000), std::chrono::milliseconds(20'000)});
    auto peer = server.start(holder.argv);
    ASSERT_TRUE(peer && peer->printed("owner"));
    ASSERT_TRUE(eventually([&] { return component->change_count() > 0; }));
    auto held_read = std::async(std::launch::async, [&] { return component->read_text(std::nullopt).has_value(); });
    // The helper logging the request proves the read is in flight before set_text runs.
    ASSERT_TRUE(peer->printed("request UTF8_STRING"));

    auto start = Elapsed::now();
    ASSERT_TRUE(component->set_text("placed meanwhile", false).has_value());
    // Placing does not wait behind the held read: it returns within 2 s, and the held read ends
    // failed, far inside its own deadlines.
    EXPECT_LT(Elapsed::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(held_read.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_FALSE(held_read.get());
    EXPECT_EQ(peer_reads(xclip_out).output, "placed meanwhile");
    EXPECT_TRUE(component->read_text(std::nullopt)->view() == "placed meanwhile");

    // The same for a clearing, with the owner holding up a read again.
    auto count = component->change_count();
    // A second helper takes the clipboard back from the placement, so a read can be held again.
    auto again = server.start(holder.argv);
    ASSERT_TRUE(again && again->printed("owner"));
    ASSERT_TRUE(eventually([&] { return component->change_count() != count; }));
    held_read = std::async(std::launch::async, [&] { return component->read_text(std::nullopt).has_value(); });
    ASSERT_TRUE(again->printed("request UTF8_STRING"));
    start = Elapsed::now();
    ASSERT_TRUE(component->clear(std::nullopt).has_value());
    EXPECT_LT(Elapsed::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(held_read.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_FALSE(held_read.get());
    EXPECT_NE(peer_reads(xclip_out).exit_code, 0);
  }
}

TEST_F(X11Clipboard, CallsGiveUpInTimeWhileTheServerStallsAndWorkAgainAfter) {
  // The 300 ms answer time and 600 ms deadline keep each call short while the server is paused.
  auto component =
      platform::make_x11_clipboard({server.display(), std::chrono::milliseconds(300), std::chrono::milliseconds(600)});
  ASSERT_TRUE(component->set_text("before the stall", false).has_value());
  server.pause();
  // The clearing asks the server who owns the clipboard and waits for its answer: the caller must not.
  auto start = Elapsed::now();
  EXPECT_EQ(component->clear(std::nullopt).error(), platform::clipboard_not_accessible);
  // Behind it in the queue, a placement and a read give up too.
  EXPECT_EQ(component->set_text("during the stall", false).error(), platform::clipboard_not_accessible);
  EXPECT_FALSE(component->read_text(std::nullopt).has_value());
  // Three calls, each bounded, finish well under 5 s.
  EXPECT_LT(Elapsed::now() - start, std::chrono::seconds(5));
  server.resume();

  // Retries until a placement succeeds again after the resume.
  ASSERT_TRUE(eventually([&] { return component->set_text("after the stall", false).has_value(); }));
  EXPECT_EQ(peer_reads(xclip_out).output, "after the stall");
}

TEST_F(X11Clipboard, VanishedServerFailsEveryOperationAndKeepsTheProcess) {
  ASSERT_TRUE(clipboard->set_text("before", false).has_value());
  // With the server gone, every call fails and the test process keeps running.
  server.stop();
  EXPECT_FALSE(clipboard->content_excluded());
  EXPECT_FALSE(clipboard->read_text(std::nullopt).has_value());
  EXPECT_EQ(clipboard->set_text("after", false).error(), platform::clipboard_not_accessible);
  EXPECT_FALSE(clipboard->clear(std::nullopt).has_value());
}

TEST(X11ClipboardWithoutDisplay, CopyFailsAsNotAccessible) {
  // No server listens on this display; the component is still made, with a zero count.
  auto clipboard = platform::make_x11_clipboard({"unix:987654", std::chrono::milliseconds(200)});
  EXPECT_EQ(clipboard->change_count(), 0u);
  EXPECT_FALSE(clipboard->read_text(std::nullopt).has_value());
  // copy_text_to_clipboard turns clipboard_not_accessible into this full user-facing message.
  auto copied = clipboard::copy_text_to_clipboard(*clipboard, "text");
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error(),
            "Failed to copy to clipboard: The native clipboard is not accessible due to being held by another party.");
}

}  // namespace
}  // namespace quarn
