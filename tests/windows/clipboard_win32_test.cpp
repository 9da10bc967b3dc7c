// The Win32 clipboard component against wine's clipboard, which wine shares with the X server: xclip and xsel
// are the other program.

#include "platform/win32/clipboard_win32.h"

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include <windows.h>

#include <gtest/gtest.h>

#include "clipboard/clipboard_copy.h"
#include "win32_process.h"

namespace quarn {
namespace {

using std::chrono::milliseconds;
using testing::pump_until;
using testing::run_linux_program;

const std::string xclip_in = "xclip -selection clipboard -i";
const std::string xclip_out = "xclip -selection clipboard -o";
const std::string xsel_in = "xsel --clipboard --input";

bool eventually(const std::function<bool()>& done) { return pump_until(done, milliseconds(5000)); }

// The bytes of a registered format on the clipboard, or nothing when it is absent.
std::optional<std::string> format_data(const wchar_t* name) {
  const UINT format = RegisterClipboardFormatW(name);
  if (OpenClipboard(nullptr) == 0) return std::nullopt;
  std::optional<std::string> bytes;
  if (HANDLE data = GetClipboardData(format); data != nullptr) {
    const auto* start = static_cast<const char*>(GlobalLock(data));
    bytes = std::string(start, GlobalSize(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return bytes;
}

class Win32Clipboard : public ::testing::Test {
 protected:
  void peer_copies(const std::string& command, const std::string& text) {
    const auto before = clipboard->change_count();
    ASSERT_EQ(run_linux_program(command, text).exit_code, 0);
    ASSERT_TRUE(eventually([&] { return clipboard->change_count() != before; }));
  }
  // Wine hands the clipboard to the X server from its desktop process, a moment after the change.
  bool peer_reads(const std::string& command, const std::string& expected) {
    return eventually([&] { return run_linux_program(command).output == expected; });
  }
  // And takes an X copy over when a program asks for the text: the first asks may still find the old one.
  bool reads(const std::string& expected) {
    return eventually([&] {
      auto text = clipboard->read_text(std::nullopt);
      return text && text->view() == expected;
    });
  }

  std::shared_ptr<platform::Clipboard> clipboard = platform::make_win32_clipboard({milliseconds(300)});
};

TEST_F(Win32Clipboard, TextRoundTripsThroughTheXSide) {
  // Latin, a combining mark, a character beyond the BMP (a surrogate pair in UTF-16) and line breaks.
  for (const std::string text : {"plain", "caf\xC3\xA9 e\xCC\x81", "\xF0\x9F\x94\x91 key\nsecond line"}) {
    const auto before = clipboard->change_count();
    ASSERT_TRUE(clipboard->set_text(text, false));
    EXPECT_NE(clipboard->change_count(), before);
    auto read = clipboard->read_text(std::nullopt);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->view(), text);
    EXPECT_FALSE(clipboard->content_excluded());
    EXPECT_TRUE(peer_reads(xclip_out, text)) << text;

    // Wine gives an X text's line breaks the Windows form, as the system's own programs write them.
    const std::string back = text + " from X";
    std::string windows_form = back;
    for (auto at = windows_form.find('\n'); at != std::string::npos; at = windows_form.find('\n', at + 2)) {
      windows_form.insert(at, "\r");
    }
    peer_copies(xsel_in, back);
    EXPECT_TRUE(reads(windows_form)) << back;
  }
}

TEST_F(Win32Clipboard, ReadEndsAtTheFirstNul) {
  ASSERT_TRUE(clipboard->set_text(std::string("before\0after", 12), false));
  auto read = clipboard->read_text(std::nullopt);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->view(), "before");
}

TEST_F(Win32Clipboard, SecretCopyCarriesTheThreeFormatsAndAPlainCopyNone) {
  const wchar_t* formats[] = {L"ExcludeClipboardContentFromMonitorProcessing", L"CanUploadToCloudClipboard",
                              L"CanIncludeInClipboardHistory"};
  ASSERT_TRUE(clipboard->set_text("hunter2", true));
  EXPECT_TRUE(clipboard->content_excluded());
  for (const wchar_t* name : formats) {
    auto data = format_data(name);
    ASSERT_TRUE(data) << "missing format";
    EXPECT_EQ(*data, std::string(4, '\0'));
  }
  auto read = clipboard->read_text(std::nullopt);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->view(), "hunter2");
  EXPECT_TRUE(peer_reads(xclip_out, "hunter2"));

  ASSERT_TRUE(clipboard->set_text("ordinary", false));
  EXPECT_FALSE(clipboard->content_excluded());
  for (const wchar_t* name : formats) EXPECT_FALSE(format_data(name));
  // A copy by another program replaces the marked content too.
  ASSERT_TRUE(clipboard->set_text("hunter2", true));
  peer_copies(xclip_in, "from X");
  EXPECT_FALSE(clipboard->content_excluded());
}

TEST_F(Win32Clipboard, ReadsAndClearsOnlyWhileTheCountHolds) {
  ASSERT_TRUE(clipboard->set_text("first", false));
  const auto seen = clipboard->change_count();
  peer_copies(xclip_in, "second");
  auto stale = clipboard->read_text(seen);
  EXPECT_FALSE(stale);
  ASSERT_TRUE(clipboard->clear(seen));
  EXPECT_EQ(clipboard->read_text(std::nullopt)->view(), "second") << "a stale clear leaves the clipboard";

  ASSERT_TRUE(clipboard->clear(clipboard->change_count()));
  EXPECT_FALSE(clipboard->read_text(std::nullopt)) << "cleared: no text";
  EXPECT_NE(run_linux_program(xclip_out).exit_code, 0) << "the X side holds nothing either";
}

TEST_F(Win32Clipboard, HeldOpenByAnotherPartyIsNotAccessible) {
  std::promise<void> opened;
  std::promise<void> release;
  std::thread holder([&] {
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    OpenClipboard(window);
    opened.set_value();
    release.get_future().wait();
    CloseClipboard();
    DestroyWindow(window);
  });
  opened.get_future().wait();
  const std::string expected(platform::clipboard_not_accessible);
  auto placed = clipboard->set_text("blocked", false);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), expected);
  auto copied = clipboard::copy_text_to_clipboard(*clipboard, "blocked");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "Failed to copy to clipboard: " + expected);
  EXPECT_EQ(clipboard->read_text(std::nullopt).error(), expected);
  EXPECT_EQ(clipboard->clear(std::nullopt).error(), expected);
  release.set_value();
  holder.join();
  EXPECT_TRUE(clipboard->set_text("free again", false));
}

TEST_F(Win32Clipboard, TextThatIsNotUtf8IsNotPlaced) {
  auto placed = clipboard->set_text("\xFF\xFE broken", false);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(),
            std::string(platform::clipboard_unknown_error) + std::string(platform::clipboard_could_not_place));
}

}  // namespace
}  // namespace quarn
