/*
 * Implements the clipboard interface on Windows, with a hidden message-only window, made on a
 * thread of the component's own, as the owner for every open. Each read, placement and clearing
 * opens the clipboard through a guard that retries until the open timeout, then reads or places
 * CF_UNICODETEXT converted from or to UTF-8. Text to place is converted straight into a global
 * block whose wrapper wipes and frees it unless the clipboard took it over. A secret's copy adds
 * three registered formats after the text, each holding a zero DWORD. The change count is the
 * system sequence number, which reads and clearings compare with a caller's earlier value while
 * they hold the clipboard open.
 */
#include "platform/win32/clipboard_win32.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <thread>

#include <windows.h>

#include "platform/clipboard_text.h"

namespace quarn::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The pause between failed opens; with the default 500 ms timeout that gives about 50 attempts.
constexpr auto open_retry_pause = std::chrono::milliseconds(10);

std::unexpected<std::string> not_accessible() { return fail(std::string(clipboard_not_accessible)); }
// Appends the cause after the shared prefix, so the page sees the same failure texts as on other
// platforms.
std::unexpected<std::string> unknown(std::string_view cause) {
  return fail(std::string(clipboard_unknown_error) + std::string(cause));
}

// A registered format's name, paired with the failure text reported when it cannot be set.
struct ExclusionFormat {
  const wchar_t* name;
  std::string_view failure;
};

// In the order a secret's copy writes them; each holds a 4-byte zero.
constexpr std::array<ExclusionFormat, 3> exclusion_formats{{
    {L"ExcludeClipboardContentFromMonitorProcessing", clipboard_exclude_monitoring_failed},
    {L"CanUploadToCloudClipboard", clipboard_exclude_cloud_failed},
    {L"CanIncludeInClipboardHistory", clipboard_exclude_history_failed},
}};

// A global memory block that is wiped and freed unless handed to the clipboard.
class GlobalBlock {
 public:
  // Zero-filled when allocated; the handle is null when allocation fails, which callers check
  // through get().
  explicit GlobalBlock(std::size_t size) : handle_(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size)) {}
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  // Wipes GlobalSize bytes, which may be more than the size asked for, then frees the block.
  ~GlobalBlock() {
    if (handle_ == nullptr) return;
    if (void* data = GlobalLock(handle_); data != nullptr) {
      base::wipe(data, GlobalSize(handle_));
      GlobalUnlock(handle_);
    }
    GlobalFree(handle_);
  }
  [[nodiscard]] HGLOBAL get() const { return handle_; }
  // The clipboard owns the block once SetClipboardData took it.
  void handed_over() { handle_ = nullptr; }

 private:
  HGLOBAL handle_;
};

// The clipboard opened by this thread until the guard goes.
class OpenClipboardGuard {
 public:
  // Always tries once, even with a zero timeout, because OpenClipboard runs before the deadline is
  // checked.
  OpenClipboardGuard(HWND owner, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!(open_ = OpenClipboard(owner) != 0) && Clock::now() < deadline)
      std::this_thread::sleep_for(open_retry_pause);
  }
  OpenClipboardGuard(const OpenClipboardGuard&) = delete;
  OpenClipboardGuard& operator=(const OpenClipboardGuard&) = delete;
  // Closes only after a successful open.
  ~OpenClipboardGuard() {
    if (open_) CloseClipboard();
  }
  [[nodiscard]] bool open() const { return open_; }

 private:
  bool open_ = false;
};

class Win32Clipboard final : public Clipboard {
 public:
  explicit Win32Clipboard(const Win32ClipboardOptions& options);
  Win32Clipboard(const Win32Clipboard&) = delete;
  Win32Clipboard& operator=(const Win32Clipboard&) = delete;
  ~Win32Clipboard() override;

  // Read without opening the clipboard, so it never waits on another program.
  std::uint32_t change_count() override { return GetClipboardSequenceNumber(); }
  bool content_excluded() override;
  Result<base::SecretString> read_text(std::optional<std::uint32_t> while_count) override;
  Status set_text(std::string_view text, bool exclude) override;
  Status clear(std::optional<std::uint32_t> while_count) override;

 private:
  void run_window(std::promise<HWND>& ready);

  Win32ClipboardOptions options_;
  std::thread thread_;
  // Null when the window could not be made; the opens then pass a null owner.
  HWND window_ = nullptr;
};

Win32Clipboard::Win32Clipboard(const Win32ClipboardOptions& options) : options_(options) {
  // A window is destroyed with the thread that made it, so the owner lives on a thread of the component's own.
  std::promise<HWND> ready;
  auto window = ready.get_future();
  // The thread takes the promise by reference, and window.get() below waits for set_value, so the
  // promise is still alive when the thread uses it.
  thread_ = std::thread([this, &ready] { run_window(ready); });
  window_ = window.get();
}

Win32Clipboard::~Win32Clipboard() {
  // WM_CLOSE makes the window's thread destroy the window and leave its loop; when the window was
  // never made, that thread has already ended.
  if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
  if (thread_.joinable()) thread_.join();
}

void Win32Clipboard::run_window(std::promise<HWND>& ready) {
  HWND window = CreateWindowExW(0, L"STATIC", L"Tolvek Quarn clipboard", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  // Set before the null check, so the constructor gets an answer even when creation fails.
  ready.set_value(window);
  if (window == nullptr) return;
  MSG message;
  // GetMessageW answers 0 on WM_QUIT and -1 on error, and either one ends the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Caught before dispatch, so the window is destroyed on the thread that made it and the loop
    // ends in the same step.
    if (message.hwnd == window && message.message == WM_CLOSE) {
      DestroyWindow(window);
      break;
    }
    DispatchMessageW(&message);
  }
}

bool Win32Clipboard::content_excluded() {
  // Checks only the first exclusion format, the one a secret's copy writes first; the same name
  // always registers to the same id.
  const UINT format = RegisterClipboardFormatW(exclusion_formats[0].name);
  return format != 0 && IsClipboardFormatAvailable(format) != 0;
}

Result<base::SecretString> Win32Clipboard::read_text(std::optional<std::uint32_t> while_count) {
  OpenClipboardGuard guard(window_, options_.open_timeout);
  if (!guard.open()) return not_accessible();
  // Nobody changes the clipboard while we hold it open: the count checked here is the text's.
  if (while_count && GetClipboardSequenceNumber() != *while_count) {
    return unknown("the clipboard changed while it was read");
  }
  // The system may supply CF_UNICODETEXT by converting from another text format on the clipboard.
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return unknown("the clipboard holds no text");
  const auto* wide = static_cast<const wchar_t*>(GlobalLock(data));
  if (wide == nullptr) return unknown("the clipboard holds no text");
  const std::size_t units = GlobalSize(data) / sizeof(wchar_t);
  // The block may be larger than its text or hold no terminator, so the length stops at the first
  // NUL within it; a 20-byte block holding abc and a NUL gives 10 units and a length of 3.
  const std::size_t length = static_cast<std::size_t>(std::find(wide, wide + units, L'\0') - wide);
  std::string utf8;
  if (length > 0) {
    const int wide_length = static_cast<int>(length);
    // The first call only measures; WC_ERR_INVALID_CHARS makes an unpaired surrogate fail instead
    // of being replaced.
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, wide_length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
      GlobalUnlock(data);
      return unknown("the clipboard text is not valid UTF-16");
    }
    utf8.resize(static_cast<std::size_t>(size));
    // Fills exactly size bytes; the length excludes the NUL, so the string gets no terminator from
    // the conversion.
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, wide_length, utf8.data(), size, nullptr, nullptr);
  }
  GlobalUnlock(data);
  // The conversion's buffer is wiped as the secret type takes the text over.
  return base::SecretString::take(utf8);
}

Status Win32Clipboard::set_text(std::string_view text, bool exclude) {
  // Invalid bytes are refused before any allocation or clipboard work.
  if (!valid_utf8(text)) return unknown(clipboard_could_not_place);
  const int text_length = static_cast<int>(text.size());
  // Empty text skips the conversion, which fails on a zero input length.
  const int units =
      text.empty() ? 0 : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), text_length, nullptr, 0);
  if (!text.empty() && units <= 0) return unknown(clipboard_could_not_place);
  // Converted straight into the block the clipboard keeps, so no other copy of a secret is made.
  GlobalBlock block((static_cast<std::size_t>(units) + 1) * sizeof(wchar_t));
  auto* wide = block.get() != nullptr ? static_cast<wchar_t*>(GlobalLock(block.get())) : nullptr;
  if (wide == nullptr) return unknown(clipboard_could_not_place);
  if (units > 0) MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), text_length, wide, units);
  wide[units] = L'\0';
  GlobalUnlock(block.get());

  // The clipboard is opened only after conversion, so it stays open just for emptying and setting.
  OpenClipboardGuard guard(window_, options_.open_timeout);
  if (!guard.open()) return not_accessible();
  // EmptyClipboard makes this component's window the owner; if either step fails the block is
  // still ours, and the wrapper wipes and frees it.
  if (EmptyClipboard() == 0 || SetClipboardData(CF_UNICODETEXT, block.get()) == nullptr) {
    return unknown(clipboard_could_not_place);
  }
  // From here on the system frees the block, not the wrapper.
  block.handed_over();
  if (!exclude) return {};
  for (const auto& format : exclusion_formats) {
    const UINT id = RegisterClipboardFormatW(format.name);
    // Each format gets a zero-filled DWORD block of its own; the first one that fails ends the
    // loop, and the text and any earlier formats stay on the clipboard.
    GlobalBlock zero(sizeof(DWORD));
    if (id == 0 || zero.get() == nullptr || SetClipboardData(id, zero.get()) == nullptr) return unknown(format.failure);
    zero.handed_over();
  }
  return {};
}

Status Win32Clipboard::clear(std::optional<std::uint32_t> while_count) {
  OpenClipboardGuard guard(window_, options_.open_timeout);
  if (!guard.open()) return not_accessible();
  // A changed count means someone else's content is there: it is left alone, and the call still
  // succeeds.
  if (while_count && GetClipboardSequenceNumber() != *while_count) return {};
  if (EmptyClipboard() == 0) return unknown("the clipboard could not be emptied");
  return {};
}

}  // namespace

std::shared_ptr<Clipboard> make_win32_clipboard(const Win32ClipboardOptions& options) {
  return std::make_shared<Win32Clipboard>(options);
}

std::shared_ptr<Clipboard> system_clipboard() {
  // Never destroyed: the monitor and clearing threads may still use it while the process ends.
  static const auto* instance = new std::shared_ptr<Clipboard>(make_win32_clipboard());
  // Made once on the first call, with thread-safe static initialisation; each call returns a copy
  // sharing that one instance.
  return *instance;
}

}  // namespace quarn::platform
