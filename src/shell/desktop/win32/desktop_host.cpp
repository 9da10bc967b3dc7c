/*
 * Implements the desktop host and the single-instance check for Windows, each on top of a hidden
 * window of its own. Win32DesktopHost's window receives tray icon callbacks, hot key presses, a
 * timer that polls for key releases, and the taskbar's restart broadcast. handle dispatches each
 * of these to the matching Tray or Shortcut by id. parse_hot_key turns accelerator text into
 * modifiers and a virtual key for RegisterHotKey, and make_icon turns RGBA pixels into an HICON.
 * SingleInstance finds a running copy through a per-user named mutex, and passes it a registered
 * activate message through a message-only window found by class name.
 */
#include "shell/desktop/win32/desktop_host.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <sddl.h>
#include <shellapi.h>

#include "platform/win32/win32_error.h"

namespace quarn::shell::desktop::win32 {
namespace {

constexpr const wchar_t* host_class = L"TolvekQuarnDesktopHost";
// How often a held shortcut is looked at to see it released.
constexpr UINT release_poll_ms = 30;
// A single timer id on window_ serves every held shortcut at once.
constexpr UINT_PTR release_timer = 1;

// One wide unit per byte is always enough, since UTF-8 never needs more UTF-16 units than bytes;
// the string is then trimmed to the count written. A failed conversion returns 0 and gives an
// empty string.
std::wstring widen(std::string_view text) {
  std::wstring wide(text.size(), L'\0');
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                        static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(std::max(units, 0)));
  return wide;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // Each byte is passed to tolower as unsigned char, so bytes above 127 stay in the range it
  // accepts.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<UINT> key_of(std::string_view name) {
  const std::string key = lower(name);
  // A single letter or digit maps to its uppercase character, which equals its virtual key code;
  // for example, 'a' gives 0x41.
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])) != 0) {
    return static_cast<UINT>(std::toupper(static_cast<unsigned char>(key[0])));
  }
  // An f followed only by digits names a function key: f12 gives VK_F1 + 11. Numbers outside 1 to
  // 24, such as f0 or f25, fail.
  if (key.size() >= 2 && key[0] == 'f' && std::all_of(key.begin() + 1, key.end(), ::isdigit)) {
    const int number = std::stoi(key.substr(1));
    if (number >= 1 && number <= 24) return static_cast<UINT>(VK_F1 + number - 1);
    return std::nullopt;
  }
  // Any other key must be one of these names exactly, after lower() has been applied.
  static constexpr std::pair<std::string_view, UINT> named[] = {
      {"space", VK_SPACE},   {"tab", VK_TAB},   {"enter", VK_RETURN}, {"escape", VK_ESCAPE}, {"insert", VK_INSERT},
      {"delete", VK_DELETE}, {"home", VK_HOME}, {"end", VK_END},      {"pageup", VK_PRIOR},  {"pagedown", VK_NEXT},
      {"up", VK_UP},         {"down", VK_DOWN}, {"left", VK_LEFT},    {"right", VK_RIGHT}};
  for (const auto& [text, code] : named) {
    if (key == text) return code;
  }
  return std::nullopt;
}

// Straight RGBA rows as a 32-bit top-down icon with its alpha.
HICON make_icon(const shell::Icon& icon) {
  // A zero size, or a buffer that is not exactly width × height × 4 bytes, gives no icon.
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(icon.width);
  // A negative height makes the DIB top-down, so the first RGBA row becomes the top row.
  header.bV5Height = -static_cast<LONG>(icon.height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // These masks put alpha in the high byte and blue in the low byte, so each pixel sits in memory
  // as B, G, R, A.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  // Red and blue swap in each pixel, so RGBA 10 20 30 FF is written as 30 20 10 FF.
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    out[i] = icon.rgba[i + 2];
    out[i + 1] = icon.rgba[i + 1];
    out[i + 2] = icon.rgba[i];
    out[i + 3] = icon.rgba[i + 3];
  }
  // CreateIconIndirect requires a mask bitmap, even though the colour bitmap carries alpha.
  HBITMAP mask = CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON handle = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it succeeded.
  DeleteObject(mask);
  DeleteObject(colour);
  return handle;
}

// The text is cut to capacity - 1 wide units and always terminated, so capacity must be at least
// 1.
void copy_into(wchar_t* target, std::size_t capacity, std::string_view text) {
  const std::wstring wide = widen(text);
  const std::size_t count = std::min(wide.size(), capacity - 1);
  std::wmemcpy(target, wide.data(), count);
  target[count] = L'\0';
}

}  // namespace

Result<HotKey> parse_hot_key(std::string_view text) {
  HotKey hot_key;
  std::string_view rest = text;
  while (true) {
    // Each part before a '+' is a modifier and the rest is the key: "Ctrl+Shift+F5" gives
    // MOD_CONTROL | MOD_SHIFT and VK_F5. Because the search starts at 1, a leading '+' stays in
    // the first part.
    const auto plus = rest.find('+', 1);
    if (plus == std::string_view::npos) break;
    const std::string modifier = lower(rest.substr(0, plus));
    if (modifier == "ctrl" || modifier == "control") {
      hot_key.modifiers |= MOD_CONTROL;
    } else if (modifier == "shift") {
      hot_key.modifiers |= MOD_SHIFT;
    } else if (modifier == "alt") {
      hot_key.modifiers |= MOD_ALT;
    } else if (modifier == "super" || modifier == "win") {
      hot_key.modifiers |= MOD_WIN;
    } else {
      return fail("Unknown modifier in shortcut: " + std::string(text));
    }
    rest.remove_prefix(plus + 1);
  }
  const auto key = key_of(rest);
  if (!key) return fail("Unknown key in shortcut: " + std::string(text));
  hot_key.key = *key;
  return hot_key;
}

Win32DesktopHost::Win32DesktopHost(std::optional<shell::Icon> icon) : icon_(std::move(icon)) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = host_class;
  RegisterClassExW(&window_class);  // already registered by an earlier host: fine
  // A hidden top-level window rather than a message-only one: the taskbar's broadcast reaches only those.
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, host_class, L"Tolvek Quarn", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  // If registration fails this stays 0, and handle then never matches it.
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
}

// Removes each tray's icon and destroys its HICON, then unregisters the hot keys. GWLP_USERDATA is
// cleared first, so messages sent during DestroyWindow go to DefWindowProcW instead of to a host
// being destroyed.
Win32DesktopHost::~Win32DesktopHost() {
  for (const auto& tray : trays_) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = tray->id;
    Shell_NotifyIconW(NIM_DELETE, &data);
    if (tray->icon != nullptr) DestroyIcon(tray->icon);
  }
  for (const auto& shortcut : shortcuts_) UnregisterHotKey(window_, shortcut->id);
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

Status Win32DesktopHost::install_menu(const shell::MenuSpec&) {
  return fail("The menu bar needs the main window, which the Windows build does not have yet");
}

// Runs both at creation and after a taskbar restart. window_ and uID identify the icon, and clicks
// come back to handle as tray_message.
bool Win32DesktopHost::add_icon(const Tray& tray) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window_;
  data.uID = tray.id;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = tray_message;
  data.hIcon = tray.icon;
  copy_into(data.szTip, std::size(data.szTip), tray.spec.tooltip);
  return Shell_NotifyIconW(NIM_ADD, &data) != 0;
}

Status Win32DesktopHost::create_tray(const shell::TraySpec& spec, shell::TrayHandlers handlers) {
  if (window_ == nullptr)
    return fail("Could not create the tray's window: " + platform::win32_error_text(GetLastError()));
  // Ids start at 1 and follow vector order, so the nth tray has id n and handle finds it by
  // wparam.
  auto tray = std::make_unique<Tray>(Tray{static_cast<UINT>(trays_.size() + 1), spec, std::move(handlers)});
  tray->icon = make_icon(spec.icon);
  if (tray->icon == nullptr) return fail("The tray icon's pixels could not be made into an icon");
  if (!add_icon(*tray)) {
    // The tray is never stored on this path, so the destructor would not free its icon; it is
    // destroyed here.
    DestroyIcon(tray->icon);
    return fail("Could not add the tray icon: " + platform::win32_error_text(GetLastError()));
  }
  trays_.push_back(std::move(tray));
  return {};
}

Status Win32DesktopHost::register_shortcut(std::string_view accelerator, shell::ShortcutHandler handler) {
  auto hot_key = parse_hot_key(accelerator);
  if (!hot_key) return fail(hot_key.error());
  // Ids count from 1 by position. A failed registration stores nothing, so the next attempt reuses
  // the same id.
  const int id = static_cast<int>(shortcuts_.size()) + 1;
  // MOD_NOREPEAT stops auto-repeat from sending WM_HOTKEY again while the keys stay down.
  if (RegisterHotKey(window_, id, hot_key->modifiers | MOD_NOREPEAT, hot_key->key) == 0) {
    return fail("Could not register the shortcut " + std::string(accelerator) + ": " +
                platform::win32_error_text(GetLastError()));
  }
  shortcuts_.push_back(
      std::make_unique<Shortcut>(Shortcut{id, std::string(accelerator), hot_key->key, std::move(handler)}));
  return {};
}

LRESULT CALLBACK Win32DesktopHost::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    // The host pointer from lpCreateParams is stored here, during CreateWindowExW. Any message
    // that arrives before it finds no user data and goes to DefWindowProcW.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32DesktopHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The window_ check sends messages to DefWindowProcW until CreateWindowExW has returned and set
  // window_, since handle relies on it.
  if (self != nullptr && window == self->window_) return self->handle(message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32DesktopHost::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == tray_message) {
    for (const auto& tray : trays_) {
      // wparam carries the tray's uID, and the low word of lparam carries the mouse message.
      if (tray->id == static_cast<UINT>(wparam)) on_tray(*tray, LOWORD(lparam));
    }
    return 0;
  }
  if (message == WM_HOTKEY) {
    for (const auto& shortcut : shortcuts_) {
      if (shortcut->id == static_cast<int>(wparam)) on_hot_key(*shortcut);
    }
    return 0;
  }
  if (message == WM_TIMER && wparam == release_timer) {
    watch_release();
    return 0;
  }
  // The taskbar started again (explorer restarted): our icons went with the old one.
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    for (const auto& tray : trays_) add_icon(*tray);
    return 0;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void Win32DesktopHost::on_tray(Tray& tray, UINT mouse_message) {
  using shell::MouseButton;
  using shell::MouseButtonState;
  using shell::TrayIconEventKind;
  shell::TrayIconEvent event;
  // Only these mouse messages become events; others, such as WM_RBUTTONDBLCLK, return without a
  // call. A move is sent with left and up as its button and state.
  switch (mouse_message) {
    case WM_LBUTTONDOWN: event = {TrayIconEventKind::click, MouseButton::left, MouseButtonState::down}; break;
    case WM_LBUTTONUP: event = {TrayIconEventKind::click, MouseButton::left, MouseButtonState::up}; break;
    case WM_LBUTTONDBLCLK: event = {TrayIconEventKind::double_click, MouseButton::left, MouseButtonState::down}; break;
    case WM_RBUTTONDOWN: event = {TrayIconEventKind::click, MouseButton::right, MouseButtonState::down}; break;
    case WM_RBUTTONUP: event = {TrayIconEventKind::click, MouseButton::right, MouseButtonState::up}; break;
    case WM_MBUTTONDOWN: event = {TrayIconEventKind::click, MouseButton::middle, MouseButtonState::down}; break;
    case WM_MBUTTONUP: event = {TrayIconEventKind::click, MouseButton::middle, MouseButtonState::up}; break;
    case WM_MOUSEMOVE: event = {TrayIconEventKind::move, MouseButton::left, MouseButtonState::up}; break;
    default: return;
  }
  if (tray.handlers.on_icon) tray.handlers.on_icon(event);
  // The menu opens only after the handler has seen the right button's release.
  if (mouse_message == WM_RBUTTONUP) show_tray_menu(tray);
}

void Win32DesktopHost::show_tray_menu(Tray& tray) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  for (std::size_t i = 0; i < tray.spec.menu.size(); ++i) {
    // Command ids are index + 1, because TrackPopupMenu returns 0 when nothing is chosen.
    AppendMenuW(menu, MF_STRING, i + 1, widen(tray.spec.menu[i].label).c_str());
  }
  POINT at{};
  GetCursorPos(&at);
  // Without the foreground the menu would stay open after a click elsewhere.
  SetForegroundWindow(window_);
  const auto chosen = static_cast<std::size_t>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr));
  DestroyMenu(menu);
  // A harmless message is posted to window_ after tracking ends, so the menu is fully dismissed
  // before it is next opened.
  PostMessageW(window_, WM_NULL, 0, 0);
  // A result of 0, or one past the list, calls nothing.
  if (chosen >= 1 && chosen <= tray.spec.menu.size() && tray.handlers.on_menu) {
    tray.handlers.on_menu(tray.spec.menu[chosen - 1].id);
  }
}

void Win32DesktopHost::on_hot_key(Shortcut& shortcut) {
  // held ignores further presses until the release is seen, so each press and each release reach
  // the handler once.
  if (shortcut.held) return;
  shortcut.held = true;
  if (shortcut.handler) shortcut.handler(shortcut.text, shell::ShortcutState::pressed);
  // Hot keys report presses only; the release is seen by looking at the key.
  SetTimer(window_, release_timer, release_poll_ms, nullptr);
}

// Runs every release_poll_ms while any shortcut is held. Only the main key is checked, not the
// modifiers: releasing Ctrl while F5 stays down keeps Ctrl+F5 held. The timer stops once no
// shortcut is held.
void Win32DesktopHost::watch_release() {
  bool any_held = false;
  for (const auto& shortcut : shortcuts_) {
    if (!shortcut->held) continue;
    if ((GetAsyncKeyState(static_cast<int>(shortcut->key)) & 0x8000) != 0) {
      any_held = true;
      continue;
    }
    shortcut->held = false;
    if (shortcut->handler) shortcut->handler(shortcut->text, shell::ShortcutState::released);
  }
  if (!any_held) KillTimer(window_, release_timer);
}

namespace {

// The calling user's SID as text, so two users' copies never share a name.
std::wstring user_sid() {
  HANDLE token = nullptr;
  // On any failure the fixed text unknown-user is used, so every user for whom the lookup fails
  // gets the same name.
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return L"unknown-user";
  DWORD size = 0;
  // The first call, with no buffer, only reports the size needed; the second call fills the
  // buffer.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  std::wstring text = L"unknown-user";
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid) != 0) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

// Every process that registers this string gets the same message number, which is 0 if
// registration failed.
UINT activate_message() { return RegisterWindowMessageW(L"TolvekQuarnActivate"); }

}  // namespace

SingleInstance::Outcome SingleInstance::claim(std::string_view app_id) {
  const std::wstring name = widen(app_id) + L"-" + user_sid();
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
  if (mutex == nullptr)
    return Refused{"Could not create the instance mutex: " + platform::win32_error_text(GetLastError())};
  const std::wstring class_name = L"TolvekQuarnInstance-" + name;
  // CreateMutexW also returns a handle to a mutex that already exists, and signals that case only
  // through ERROR_ALREADY_EXISTS.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    // The running copy is found through its message-only window, whose class name holds the same
    // per-user name.
    HWND running = FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), nullptr);
    // A running copy whose window does not exist yet, or whose post fails, is refused rather than
    // handed over.
    if (running == nullptr || PostMessageW(running, activate_message(), 0, 0) == 0) {
      return Refused{"Another copy of the app is running but does not answer"};
    }
    return HandedOver{};
  }
  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  instance->mutex_ = mutex;
  instance->class_name_ = class_name;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = instance->class_name_.c_str();
  RegisterClassExW(&window_class);
  // HWND_MESSAGE makes a message-only window, which is where FindWindowExW looks in a later start.
  instance->window_ = CreateWindowExW(0, instance->class_name_.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), instance.get());
  if (instance->window_ == nullptr) {
    return Refused{"Could not create the instance window: " + platform::win32_error_text(GetLastError())};
  }
  return First{std::move(instance)};
}

SingleInstance::~SingleInstance() {
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

LRESULT CALLBACK SingleInstance::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The message != 0 test stops a failed RegisterWindowMessageW from treating WM_NULL as an
  // activation.
  if (self != nullptr && message == activate_message() && message != 0) {
    if (self->handler_) self->handler_();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace quarn::shell::desktop::win32
