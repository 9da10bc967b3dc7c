#pragma once

namespace quarn::base {

// The system's handle of an open file: a descriptor on POSIX, a HANDLE on Windows. The one place the two
// differ in type; every backend file of the file layer works on it.
#ifdef _WIN32
using NativeFile = void*;
#else
using NativeFile = int;
#endif

// The value that holds no file (-1; INVALID_HANDLE_VALUE on Windows).
NativeFile no_native_file();
bool is_native_file(NativeFile file);

// Closes the file: 0, or the error number of the failed close (the handle is gone either way).
int close_native_file(NativeFile file);

}  // namespace quarn::base
