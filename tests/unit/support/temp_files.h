#pragma once

#include <filesystem>
#include <string>

#include "base/file_io.h"

namespace quarn::testing {

// The platform's parts of the tests' file fixtures (temp_files_posix.cpp; temp_files_win32.cpp in the Windows
// build).

// A new folder of the user's alone below the system's temporary folder, named after the prefix.
std::filesystem::path make_temp_folder(const std::string& prefix);

// Sets an entry's last-write time in seconds since 1970, on the entry itself (a link is not followed).
// Whether it worked.
bool set_file_time(const std::filesystem::path& path, long long seconds);

// Plants a symbolic link to a file (which need not exist). Whether the link is there: wine makes none.
bool make_file_link(const std::filesystem::path& target, const std::filesystem::path& link);

// A path from UTF-8 text, and a name's UTF-8 text (the file layer's own conversion).
inline std::filesystem::path utf8_path(const std::string& text) { return base::path_from_utf8(text); }
inline std::string utf8_name(const std::filesystem::path& path) { return base::utf8_of_path(path); }

}  // namespace quarn::testing
