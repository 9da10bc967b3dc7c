#pragma once

// Running another program from a test under wine: a Windows one, or a Linux one (xclip, xsel) by its path.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <windows.h>

namespace quarn::testing {

struct ProgramRun {
  int exit_code = -1;
  std::string output;
};

// Runs the command line with `input` on its standard input and waits for it to end.
inline ProgramRun run_program(const std::wstring& command_line, const std::string& input = {}) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
  CreatePipe(&in_read, &in_write, &inherit, 0);
  CreatePipe(&out_read, &out_write, &inherit, 0);
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  std::wstring line = command_line;
  ProgramRun run;
  const BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(in_read);
  CloseHandle(out_write);
  if (started != 0) {
    DWORD written = 0;
    if (!input.empty()) WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    CloseHandle(in_write);
    in_write = nullptr;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(out_read, buffer, sizeof(buffer), &got, nullptr) != 0 && got > 0) run.output.append(buffer, got);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exit_code = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  if (in_write != nullptr) CloseHandle(in_write);
  CloseHandle(out_read);
  return run;
}

// Runs a Linux program through /bin/sh, its input and output in files below /tmp: wine connects a Linux
// program's standard streams to no Windows pipe.
inline ProgramRun run_linux_program(const std::string& command, const std::string& input = {}) {
  // Beside this program, whose folder wine reaches as Z: followed by its Linux path.
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self, length);
  folder.resize(folder.find_last_of(L'\\'));
  const std::wstring windows_base = folder + L"\\linux-peer-" + std::to_wstring(GetCurrentProcessId());
  std::string base;
  for (wchar_t c : windows_base.substr(2)) base.push_back(c == L'\\' ? '/' : static_cast<char>(c));
  auto windows_path = [&](const std::string& suffix) {
    return windows_base + std::wstring(suffix.begin(), suffix.end());
  };
  auto write_file = [&](const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  };
  auto read_file = [&](const std::wstring& path) -> std::optional<std::string> {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) != 0 && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
  };
  write_file(windows_path(".in"), input);
  DeleteFileW(windows_path(".done").c_str());
  // Wine starts a Linux program without a process handle to wait on: the shell leaves its exit code last.
  const std::string line = "/bin/sh -c \"" + command + " <" + base + ".in >" + base + ".out 2>/dev/null; echo $? >" +
                           base + ".part && mv " + base + ".part " + base + ".done\"";
  ProgramRun run = run_program(std::wstring(line.begin(), line.end()));
  std::optional<std::string> done;
  for (int i = 0; i < 1000 && !(done = read_file(windows_path(".done"))); ++i) Sleep(10);
  run.exit_code = done ? std::atoi(done->c_str()) : -1;
  run.output = read_file(windows_path(".out")).value_or("");
  DeleteFileW(windows_path(".done").c_str());
  DeleteFileW(windows_path(".in").c_str());
  DeleteFileW(windows_path(".out").c_str());
  return run;
}

// Dispatches this thread's messages until the condition holds or the time is up.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace quarn::testing
