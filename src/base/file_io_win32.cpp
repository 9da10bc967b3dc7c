// The file layer on Windows: HANDLEs, GetLastError(), and paths handed to the system as UTF-16 (the W calls).
#include <algorithm>
#include <limits>
#include <utility>

#include <windows.h>

#include "base/file_io.h"
#include "base/file_io_backend.h"
#include "base/folder.h"
#include "base/os_error.h"

namespace quarn::base {
namespace {

// 100-nanosecond intervals from 1601 to 1970.
constexpr std::int64_t epoch_in_file_time = 116'444'736'000'000'000;
// A FILETIME tick is 100 ns, so there are 10^7 ticks per second.
constexpr std::int64_t file_time_per_second = 10'000'000;

std::int64_t seconds_of(const FILETIME& time) {
  const auto ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  const std::int64_t since = ticks - epoch_in_file_time;
  // Rounded down, as a time before 1970 must stay before it.
  return since >= 0 ? since / file_time_per_second : -((-since + file_time_per_second - 1) / file_time_per_second);
}

EntryKind kind_of(DWORD attributes) {
  // The reparse bit is tested first, because a junction also carries the directory bit and must
  // still count as a link.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::other;
  return EntryKind::regular;
}

std::expected<EntryInfo, int> info_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) return std::unexpected(last_os_error());
  EntryKind kind = kind_of(information.dwFileAttributes);
  // A handle whose attributes look regular but is not a disk file, such as a pipe or a character
  // device, becomes `other`.
  if (kind == EntryKind::regular && GetFileType(file) != FILE_TYPE_DISK) kind = EntryKind::other;
  return EntryInfo{kind,
                   (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow,
                   seconds_of(information.ftLastWriteTime),
                   {information.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow}};
}

// Opens the entry itself: a link or junction is opened as it is, never followed, and a folder opens too.
Fd open_entry(const std::filesystem::path& path, DWORD access) {
  // BACKUP_SEMANTICS lets a folder open, and OPEN_REPARSE_POINT stops the open from following a
  // link. Full sharing keeps the open from blocking other processes' readers, writers or deletes.
  return Fd(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

ssize_t write_file(NativeFile file, const void* data, std::size_t size) {
  // Each call asks for at most half of DWORD's maximum. A larger buffer therefore gives a short
  // count, and the caller keeps writing. The call returns -1 with the cause in GetLastError.
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max() / 2));
  DWORD written = 0;
  if (!WriteFile(file, data, asked, &written, nullptr)) return -1;
  return static_cast<ssize_t>(written);
}

int flush_file(NativeFile file) { return FlushFileBuffers(file) ? 0 : -1; }

int move_replacing(const PathChar* from, const PathChar* to) {
  // With WRITE_THROUGH the call returns only once the move is on the disk, which is why
  // sync_folder_of has nothing left to do on Windows.
  return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

std::wstring wide_of(std::string_view text) {
  if (text.empty()) return {};
  // Two passes: the first only measures, the second fills. A measured size of 0, meaning failure,
  // yields an empty string.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string utf8_of(std::wstring_view wide) {
  if (wide.empty()) return {};
  // Same two passes as wide_of, in the other direction.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  }
  return text;
}

// A name appended to a folder as one component: a drive letter or a root in it never replaces the folder.
std::filesystem::path inside(const std::filesystem::path& folder, const std::filesystem::path& name) {
  std::wstring joined = folder.native();
  // The pieces are joined as strings rather than with `operator/`, which lets a name such as
  // "D:\x" or "\x" replace the folder. A folder that already ends in a separator gets no second
  // one: "C:\data" with "x" gives "C:\data\x".
  if (!joined.empty() && joined.back() != L'\\' && joined.back() != L'/') joined += L'\\';
  return std::filesystem::path(joined + name.native());
}

bool is_folder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

NativeFile no_native_file() { return INVALID_HANDLE_VALUE; }

// Some Windows calls report failure with INVALID_HANDLE_VALUE and others with null, so both count
// as no file.
bool is_native_file(NativeFile file) { return file != INVALID_HANDLE_VALUE && file != nullptr; }

int close_native_file(NativeFile file) { return CloseHandle(file) ? 0 : last_os_error(); }

const FileSteps& system_file_steps() {
  // Adapts WriteFile, FlushFileBuffers and MoveFileExW to the counts and 0/-1 results the
  // FileSteps callers expect.
  static const FileSteps steps{write_file, flush_file, move_replacing};
  return steps;
}

int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists. WRITE_THROUGH waits until
  // the move reaches the disk.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : last_os_error();
}

int rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : last_os_error();
}

// CREATE_NEW fails on any entry of that name, a link or junction (even a dangling one) included, so nothing
// is ever written through one.
Fd create_new_file(const std::filesystem::path& path, mode_t) {
  // Share mode 0 keeps any other open of the new file out while this handle lives. The POSIX mode
  // argument is ignored.
  return Fd(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

Fd create_fresh_file(const std::filesystem::path& temporary, mode_t mode) {
  // A link goes by itself; a junction (a folder link) is removed as a folder, which never touches its target.
  // A real folder stays and makes the create fail.
  const DWORD attributes = GetFileAttributesW(temporary.c_str());
  // INVALID_FILE_ATTRIBUTES means there is nothing to look at, so the code goes straight to the
  // create. The results of the removals are ignored, because whatever remains makes CREATE_NEW
  // fail.
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    const bool folder_link =
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (folder_link) {
      RemoveDirectoryW(temporary.c_str());
    } else {
      DeleteFileW(temporary.c_str());
    }
  }
  return create_new_file(temporary, mode);
}

int take_letter_case(const std::filesystem::path& entry, const std::filesystem::path& name) {
  // Only the final components are compared, and exactly, letter case included. If "dir\Notes.TXT"
  // is given the name "dir\notes.txt", the entry is renamed to take the new case; equal names need
  // no call.
  if (entry.filename().native() == name.filename().native()) return 0;
  return MoveFileExW(entry.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : last_os_error();
}

int remove_file(const std::filesystem::path& path) {
  // DeleteFileW removes a file link itself, never its target.
  return DeleteFileW(path.c_str()) ? 0 : last_os_error();
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(wide_of(text)); }

std::string utf8_of_path(const std::filesystem::path& path) { return utf8_of(path.native()); }

std::expected<std::filesystem::path, int> canonical_path(const std::filesystem::path& path) {
  // Without OPEN_REPARSE_POINT, links are followed here, so the final path names the real target.
  // BACKUP_SEMANTICS lets folders open.
  Fd file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::unexpected(last_os_error());
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    // When the buffer is big enough, the call returns the length without the terminator; otherwise
    // it returns the size needed. A 300-character path against the first buffer of 260 returns
    // 301, the buffer grows to 302, and the second call returns 300.
    const DWORD length = GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::unexpected(last_os_error());
    if (length < final.size()) {
      final.resize(length);
      break;
    }
    final.resize(length + 1);
  }
  // The system answers the long form (\\?\C:\..., \\?\UNC\server\...); callers compare and show the usual one.
  if (final.starts_with(LR"(\\?\UNC\)")) {
    // Replaces the 8-character "\\?\UNC\" prefix with "\\", so "\\?\UNC\server\share" becomes
    // "\\server\share".
    final = LR"(\\)" + final.substr(8);
  } else if (final.starts_with(LR"(\\?\)")) {
    // Drops "\\?\", so "\\?\C:\x" becomes "C:\x".
    final = final.substr(4);
  }
  return std::filesystem::path(final);
}

// Folders below the user's profile take its access rules, which are the user's already: the default security
// descriptor is the private one there.
std::error_code create_private_folders(const std::filesystem::path& folder) {
  // The whole path is already a folder, so nothing is created.
  if (is_folder(folder)) return {};
  std::filesystem::path built;
  for (const auto& part : folder) {
    built /= part;
    // A drive or share root, or a folder of that name, is there already.
    if (!built.has_relative_path() || is_folder(built)) continue;
    // ERROR_ALREADY_EXISTS is let through; the check after the loop tells a file of that name from
    // a folder.
    if (!CreateDirectoryW(built.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return {static_cast<int>(GetLastError()), std::system_category()};
    }
  }
  // Nothing there means GetLastError still holds the failed lookup's error from is_folder.
  // Something there that is not a folder gives not_a_folder_error.
  if (!is_folder(folder)) {
    const DWORD error = GetLastError();
    return {
        GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES ? static_cast<int>(error) : not_a_folder_error,
        std::system_category()};
  }
  return {};
}

// Nothing to change: the folder keeps the security descriptor it was created with.
int make_folder_private(const std::filesystem::path&) { return 0; }

std::expected<std::vector<std::uint8_t>, int> read_file_bytes(const std::filesystem::path& path) {
  Fd file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(last_os_error());
  LARGE_INTEGER size{};
  auto bytes =
      read_to_end(file.get(), GetFileSizeEx(file.get(), &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0);
  if (!bytes) return std::unexpected(bytes.error());
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

namespace backend {

ssize_t read_some(NativeFile file, void* buffer, std::size_t size) {
  // The same cap as write_file applies. The call returns 0 at the end of the file and -1 with the
  // cause in GetLastError.
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max() / 2));
  DWORD got = 0;
  if (!ReadFile(file, buffer, asked, &got, nullptr)) return -1;
  return static_cast<ssize_t>(got);
}

// MoveFileExW with MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
int sync_folder_of(const std::filesystem::path&, const FileSteps&) { return 0; }

}  // namespace backend

std::expected<EntryInfo, int> entry_info(const std::filesystem::path& path) {
  // Attribute access through open_entry describes a link or junction itself, never its target.
  Fd entry = open_entry(path, FILE_READ_ATTRIBUTES);
  if (!entry) return std::unexpected(last_os_error());
  return info_of(entry.get());
}

// Only the path is kept. Each operation rebuilds the full name with inside(), so no handle stays
// open between calls and the path is looked up anew each time.
struct Folder::Handle {
  std::filesystem::path path;
};

Folder::Folder(Handle* handle) : handle_(handle) {}

Folder::Folder(Folder&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}

// Deleting null after a move does nothing.
Folder::~Folder() { delete handle_; }

std::expected<Folder, int> Folder::open(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_os_error());
  // A path that exists but lacks the directory bit is refused with not_a_folder_error.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::unexpected(not_a_folder_error);
  return Folder(new Handle{path});
}

std::vector<FolderEntry> Folder::entries() const {
  std::vector<FolderEntry> found;
  WIN32_FIND_DATAW entry{};
  // Lists with the pattern "*". A failed search yields an empty list, not an error.
  // FindExInfoBasic leaves out the short names.
  HANDLE search = FindFirstFileExW(inside(handle_->path, L"*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    // The kind comes from the listing's attributes alone, so the pipe and device check in info_of
    // does not apply here.
    found.push_back({std::filesystem::path(std::wstring(name)), utf8_of(name), kind_of(entry.dwFileAttributes)});
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}

std::expected<EntryInfo, int> Folder::info(const std::filesystem::path& name) const {
  return entry_info(inside(handle_->path, name));
}

std::expected<OpenedFile, int> Folder::open_for_reading(const std::filesystem::path& name) const {
  // open_entry never follows a link but opens it as itself, so the caller must check the kind.
  // That kind is read from this same handle.
  Fd file = open_entry(inside(handle_->path, name), GENERIC_READ);
  if (!file) return std::unexpected(last_os_error());
  auto info = info_of(file.get());
  if (!info) return std::unexpected(info.error());
  return OpenedFile{std::move(file), *info};
}

int Folder::remove(const std::filesystem::path& name) const { return remove_file(inside(handle_->path, name)); }

int Folder::move_without_replacing(const std::filesystem::path& name, const Folder& to,
                                   const std::filesystem::path& new_name) const {
  // Both names are joined to their folders with inside(), then the move goes through
  // rename_without_replacing's no-replace MoveFileExW.
  return rename_without_replacing(inside(handle_->path, name), inside(to.handle_->path, new_name));
}

// A link is opened as itself (its kind tells), so no open fails for being one.
bool is_link_refusal(int) { return false; }

}  // namespace quarn::base
