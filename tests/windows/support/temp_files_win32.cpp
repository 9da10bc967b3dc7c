/*
 * Test helpers for Windows that make a fresh scratch folder, set a file's access and write times,
 * and make a symbolic link.
 */
#include <array>
#include <cstdint>

#include <windows.h>

#include <fmt/format.h>

#include "base/fd.h"
#include "support/temp_files.h"

namespace quarn::testing {

std::filesystem::path make_temp_folder(const std::string& prefix) {
  const auto base = std::filesystem::temp_directory_path();
  // Up to 100 names are tried; the process id and tick count keep separate runs apart, and the
  // attempt number changes the name within one tick. An empty path means every attempt failed.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const auto folder = base / fmt::format("{}-{:x}-{:x}-{}", prefix, GetCurrentProcessId(), GetTickCount64(), attempt);
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
  }
  return {};
}

bool set_file_time(const std::filesystem::path& path, long long seconds) {
  // These flags open a link itself rather than its target, and let a folder be opened too.
  base::Fd entry(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry) return false;
  // Unix seconds become FILETIME's 100 ns ticks counted from 1601, so seconds 0 gives
  // 116444736000000000.
  const auto ticks = static_cast<std::uint64_t>(seconds * 10'000'000LL + 116'444'736'000'000'000LL);
  const FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  // The creation time is left unchanged.
  return SetFileTime(entry.get(), nullptr, &time, &time) != 0;
}

// Wine answers success and makes nothing: only a link that is there counts.
bool make_file_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) return false;
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace quarn::testing
