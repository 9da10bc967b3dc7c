# The standard and library headers most sources include, parsed once per target instead of once per source:
# nlohmann-json, fmt and the standard library are most of each source's compile time. QUARN_PCH=OFF builds without
# them, which shows a source that leans on the list for an include of its own.
option(QUARN_PCH "Precompile the common standard and library headers" ON)
set(QUARN_PCH_HEADERS
  <algorithm> <array> <chrono> <cstdint> <expected> <filesystem> <functional> <memory> <mutex> <optional>
  <span> <string> <string_view> <thread> <utility> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)

# An optimised build with debug info (the dev, tsan, fuzz and bench presets, the Windows build) and the ASan build
# carry line tables only: what a backtrace, a sanitizer's report and a profile read, at about a fifth less compile
# time than the full info. QUARN_FULL_DEBUG_INFO=ON keeps the variables and types for a debugger; a plain Debug
# build always has them.
option(QUARN_FULL_DEBUG_INFO "Full debug info in RelWithDebInfo and sanitizer builds" OFF)
if(NOT QUARN_FULL_DEBUG_INFO)
  if(QUARN_SANITIZE)
    add_compile_options(-g1)
  else()
    add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
  endif()
endif()

# quarn_precompile(TARGET [HEADER...]): the common list and the target's own extra headers (GoogleTest for tests).
function(quarn_precompile target)
  if(QUARN_PCH)
    target_precompile_headers(${target} PRIVATE ${QUARN_PCH_HEADERS} ${ARGN})
  endif()
endfunction()

# Unity builds (CMAKE_UNITY_BUILD, the sanitizer presets) merge a target's sources into a few large ones. Xlib
# defines Status, Bool, None, True and False as macros, which would rewrite the sources merged after one that
# includes it, so every source that reaches Xlib (directly or through a test's X server helper) is built on its own.
set(QUARN_XLIB_INCLUDE_REGEX "#include [<\"](X11/|gdk/gdkx|keybinder|support/clipboard_xserver\\.h|other_grabber\\.h)")

function(quarn_unity_keep_xlib_apart dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
      if(NOT EXISTS ${path})
        continue()
      endif()
      file(STRINGS ${path} xlib_includes REGEX "${QUARN_XLIB_INCLUDE_REGEX}")
      if(xlib_includes)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quarn_unity_keep_xlib_apart(${subdir})
  endforeach()
endfunction()
