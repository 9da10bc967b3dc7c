// A secret copied by the vault command onto the Win32 clipboard: there with the formats that keep monitors,
// the clipboard history and the cloud clipboard away, and read by a program on the X side of wine (xclip). The
// test reads through xclip and the system's calls only: a call through the clipboard interface here would have
// the compiler guess the tests' X11 stand-in behind it.

#include <chrono>
#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/win32/clipboard_win32.h"
#include "support/vault_command_fixture.h"
#include "win32_process.h"

namespace quarn {
namespace {

using std::chrono::milliseconds;

class SecretToWin32Clipboard : public testing::VaultCommandFixture {
 protected:
  SecretToWin32Clipboard() : VaultCommandFixture(platform::make_win32_clipboard({milliseconds(300)})) {}

  void SetUp() override {
    ASSERT_EQ(ok("initialize_vault", R"({"password":"correct horse"})"), "null");
    ASSERT_EQ(ok("add_secret", R"({"name":"GitHub","path":"work","value":"ghp_secret värde"})"), "null");
    ASSERT_EQ(testing::run_linux_program(xclip_in, "before").exit_code, 0);
    ASSERT_TRUE(x_side_reads("before"));
  }

  // What a program on the X side reads, as wine hands the clipboard over a moment after a change.
  static bool x_side_reads(const std::string& expected) {
    return testing::pump_until([&] { return testing::run_linux_program(xclip_out).output == expected; },
                               milliseconds(5000));
  }
  static bool marked(const wchar_t* format) { return IsClipboardFormatAvailable(RegisterClipboardFormatW(format)); }

  static constexpr const char* xclip_in = "xclip -selection clipboard -i";
  static constexpr const char* xclip_out = "xclip -selection clipboard -o";
};

TEST_F(SecretToWin32Clipboard, PutsTheValueThereKeptFromMonitorsHistoryAndCloud) {
  EXPECT_EQ(ok("copy_secret_to_clipboard", R"({"index":0})"), "null");
  for (const wchar_t* format : {L"ExcludeClipboardContentFromMonitorProcessing", L"CanUploadToCloudClipboard",
                                L"CanIncludeInClipboardHistory"}) {
    EXPECT_TRUE(marked(format));
  }
  EXPECT_TRUE(x_side_reads("ghp_secret värde"));
}

TEST_F(SecretToWin32Clipboard, RefusesWithTheSessionsTextsAndLeavesTheClipboardAlone) {
  EXPECT_EQ(error("copy_secret_to_clipboard", R"({"index":1})"), R"("Secret not found")");
  ASSERT_EQ(ok("lock_vault"), "null");
  EXPECT_EQ(error("copy_secret_to_clipboard", R"({"index":0})"), R"("Vault is locked")");
  EXPECT_EQ(testing::run_linux_program(xclip_out).output, "before");
  EXPECT_FALSE(marked(L"ExcludeClipboardContentFromMonitorProcessing"));
}

}  // namespace
}  // namespace quarn
