# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix-threads variant: the win32 one has no
# std::mutex). QUARN_WINDOWS_SYSROOT is where scripts/windows-toolchain installed the libraries we build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUARN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUARN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUARN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUARN_MINGW_TRIPLE}-windres)

if(NOT QUARN_WINDOWS_SYSROOT AND DEFINED ENV{QUARN_WINDOWS_SYSROOT})
  set(QUARN_WINDOWS_SYSROOT $ENV{QUARN_WINDOWS_SYSROOT})
endif()
# try_compile projects read this file again: hand the sysroot on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUARN_WINDOWS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${QUARN_MINGW_TRIPLE} ${QUARN_WINDOWS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtimes: the programs run under wine (and on a bare Windows) without the compiler's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Windows 10 and later: the clipboard, tray and hot-key calls we use are all there.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
