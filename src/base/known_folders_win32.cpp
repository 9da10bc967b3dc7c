// The known folders on Windows: the shell's own lookup, without flags and without a user token.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "base/known_folders.h"

namespace quarn::base {
namespace {

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  wchar_t* found = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &found);
  std::optional<std::filesystem::path> path;
  if (SUCCEEDED(result) && found != nullptr && *found != L'\0') path = std::filesystem::path(found);
  CoTaskMemFree(found);  // owed even when the lookup failed
  return path;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data_dir() { return known_folder(FOLDERID_RoamingAppData); }

std::optional<std::filesystem::path> profile_dir() { return known_folder(FOLDERID_Profile); }

}  // namespace quarn::base
