# The Windows build: the parts of the core that build for Windows today, the Win32 backends of the platform
# services, and their tests, which scripts/test-windows runs under wine. The libraries come from the sysroot
# that scripts/windows-toolchain makes.
option(QUARN_SANITIZE "Sanitizers are not available for Windows" OFF)
option(QUARN_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
include(cmake/CompilerWarnings.cmake)
include(cmake/Sanitizers.cmake)
include(cmake/BuildInfo.cmake)
include(cmake/CompileSpeed.cmake)

list(APPEND CMAKE_PREFIX_PATH ${QUARN_WINDOWS_SYSROOT})
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(GTest REQUIRED)

# The bottom layer, less what still needs POSIX or libsodium (the file layer, the known folders, Base64).
add_library(quarn_base STATIC
  ${CMAKE_SOURCE_DIR}/src/base/json_describe.cpp
  ${CMAKE_SOURCE_DIR}/src/base/logging.cpp
  ${CMAKE_SOURCE_DIR}/src/base/os_error.cpp
  ${CMAKE_SOURCE_DIR}/src/base/secret_memory.cpp
  ${CMAKE_SOURCE_DIR}/src/base/utf8.cpp
  ${CMAKE_SOURCE_DIR}/src/base/white_space.cpp)
target_include_directories(quarn_base PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(quarn_base PUBLIC nlohmann_json::nlohmann_json spdlog::spdlog fmt::fmt PRIVATE quarn_warnings)

# The clipboard history with its filter and copying, the version label, and the Win32 backends.
add_library(quarn_windows_core STATIC
  ${CMAKE_SOURCE_DIR}/src/clipboard/clipboard_copy.cpp
  ${CMAKE_SOURCE_DIR}/src/clipboard/clipboard_history.cpp
  ${CMAKE_SOURCE_DIR}/src/clipboard/clipboard_monitor.cpp
  ${CMAKE_SOURCE_DIR}/src/clipboard/filter_switch.cpp
  ${CMAKE_SOURCE_DIR}/src/clipboard/sensitive_filter.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/app/app_info.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/clipboard_text.cpp)
target_include_directories(quarn_windows_core PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(quarn_windows_core PUBLIC quarn_base Threads::Threads PRIVATE quarn_warnings)
add_subdirectory(src/platform/win32)

# The suites common to both platforms (tests/unit) beside the Windows-bound ones (tests/windows).
set(QUARN_COMMON_TESTS clipboard_filter_test logging_test secret_memory_test)
list(TRANSFORM QUARN_COMMON_TESTS PREPEND ${CMAKE_SOURCE_DIR}/tests/unit/)
list(TRANSFORM QUARN_COMMON_TESTS APPEND .cpp)
add_executable(common_tests ${QUARN_COMMON_TESTS})
target_link_libraries(common_tests PRIVATE quarn_windows_core GTest::gtest GTest::gtest_main quarn_warnings)
add_subdirectory(tests/windows)

# --- Crypto, random, wiping and the vault -------------------------------------------------------------------
# No libsodium here: random comes from BCryptGenRandom, wiping from SecureZeroMemory, Base64, hex and the
# constant-time comparison are written out; AES-256-GCM and SHA-256 go through BCrypt, Argon2 through the
# reference libargon2 of the sysroot, its block region from VirtualAlloc and VirtualLock.
find_library(QUARN_ARGON2_LIBRARY argon2 REQUIRED)
target_sources(quarn_base PRIVATE
  ${CMAKE_SOURCE_DIR}/src/base/base64_portable.cpp
  ${CMAKE_SOURCE_DIR}/src/base/secret_memory_win32.cpp)
set(QUARN_WINDOWS_VAULT_SOURCES
  aes_gcm argon2_libsodium_absent argon2_region bcrypt/aes_gcm_bcrypt bcrypt/sha256_bcrypt cipher_packet
  key_derivation master_password phc_string record_reader secret_list session unlock_rate_limiter vault vault_config
  vault_file)
list(TRANSFORM QUARN_WINDOWS_VAULT_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/src/vault/)
list(TRANSFORM QUARN_WINDOWS_VAULT_SOURCES APPEND .cpp)
# The system's random source, which the store's temporary names use too (made before the store's block, so
# its stand-in is not).
add_library(quarn_windows_random STATIC ${CMAKE_SOURCE_DIR}/src/platform/win32/random_win32.cpp)
target_include_directories(quarn_windows_random PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(quarn_windows_random PUBLIC bcrypt PRIVATE quarn_warnings)
# The vault with its file and record, on the store's data folder and file layer.
target_sources(quarn_windows_core PRIVATE
  ${QUARN_WINDOWS_VAULT_SOURCES}
  ${CMAKE_SOURCE_DIR}/src/platform/win32/locked_pages_win32.cpp)
target_include_directories(quarn_windows_core PUBLIC ${QUARN_WINDOWS_SYSROOT}/include)
target_link_libraries(quarn_windows_core PUBLIC quarn_windows_store quarn_windows_random ${QUARN_ARGON2_LIBRARY} bcrypt)

# The vault's and the window's command rows beside the other areas' (the store's block compiles those), the
# command table they make up, and the process's clipboard they are handed.
add_library(quarn_windows_app STATIC
  $<TARGET_OBJECTS:quarn_windows_app_objects>
  ${CMAKE_SOURCE_DIR}/src/commands/vault/vault_command_rows.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/window/main_window.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/window/window_command_rows.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/win32/system_clipboard_win32.cpp)
target_link_libraries(quarn_windows_app PUBLIC quarn_windows_core PRIVATE quarn_warnings)

# Their suites, common to both platforms.
set(QUARN_COMMON_VAULT_TESTS base64_test random_test vault_argon2_region_test vault_cipher_packet_test
  vault_commands_test vault_config_test vault_crypto_vectors_test vault_cross_platform_folder_test
  vault_cross_platform_test vault_file_test vault_record_reader_test vault_session_test vault_unlock_order_test)
list(TRANSFORM QUARN_COMMON_VAULT_TESTS PREPEND ${CMAKE_SOURCE_DIR}/tests/unit/)
list(TRANSFORM QUARN_COMMON_VAULT_TESTS APPEND .cpp)
target_sources(common_tests PRIVATE ${QUARN_COMMON_VAULT_TESTS})
target_link_libraries(common_tests PRIVATE quarn_windows_app)
# A secret's copy through the vault command onto the Win32 clipboard is Windows-bound (tests/windows).
target_link_libraries(windows_tests PRIVATE quarn_windows_app)
target_include_directories(common_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)

# Writes the vault tests/vectors/fixtures/written-on-windows/ holds (run by hand under wine).
add_executable(write_cross_platform_vault ${CMAKE_SOURCE_DIR}/tests/vectors/write_cross_platform_vault.cpp)
target_include_directories(write_cross_platform_vault PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
target_link_libraries(write_cross_platform_vault PRIVATE quarn_windows_core quarn_warnings)
# --- end of crypto, random, wiping and the vault ----------------------------------------------------------

# --- The file layer, the known folders and the notes store -------------------------------------------------
# The base's Win32 backends (files through the W calls as UTF-16, FlushFileBuffers, MoveFileExW with
# write-through; SHGetKnownFolderPath; FormatMessageW as UTF-8), the data folder and the notes store on them,
# and their suites, which join the common ones.
target_sources(quarn_base PRIVATE
  ${CMAKE_SOURCE_DIR}/src/base/command_args.cpp
  ${CMAKE_SOURCE_DIR}/src/base/file_io.cpp
  ${CMAKE_SOURCE_DIR}/src/base/file_io_win32.cpp
  ${CMAKE_SOURCE_DIR}/src/base/known_folders_win32.cpp
  ${CMAKE_SOURCE_DIR}/src/base/os_error_win32.cpp)
target_link_libraries(quarn_base PUBLIC shell32 ole32 uuid kernel32)

add_library(quarn_windows_store STATIC
  ${CMAKE_SOURCE_DIR}/src/filesystem/alphanumeric_table.cpp
  ${CMAKE_SOURCE_DIR}/src/filesystem/atomic_file.cpp
  ${CMAKE_SOURCE_DIR}/src/filesystem/data_dir.cpp
  ${CMAKE_SOURCE_DIR}/src/filesystem/note_commands.cpp
  ${CMAKE_SOURCE_DIR}/src/filesystem/note_files.cpp)
target_include_directories(quarn_windows_store PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(quarn_windows_store PUBLIC quarn_base PRIVATE quarn_warnings)

# platform::random_bytes names the notes' temporary files.
target_link_libraries(quarn_windows_store PUBLIC quarn_windows_random)

# The Windows parts of the store's test fixtures, and the store's suites and the file layer's, common to both
# platforms, beside the Windows-bound ones in tests/windows.
add_library(quarn_windows_store_test_support STATIC
  ${CMAKE_SOURCE_DIR}/tests/windows/support/note_calls_direct.cpp
  ${CMAKE_SOURCE_DIR}/tests/windows/support/os_causes_win32.cpp
  ${CMAKE_SOURCE_DIR}/tests/windows/support/temp_files_win32.cpp)
target_include_directories(quarn_windows_store_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/unit)
target_link_libraries(quarn_windows_store_test_support
  PUBLIC quarn_windows_store GTest::gtest PRIVATE quarn_warnings)

set(QUARN_COMMON_STORE_TESTS data_dir_test file_io_test notes_archive_test notes_commands_test notes_names_test)
list(TRANSFORM QUARN_COMMON_STORE_TESTS PREPEND ${CMAKE_SOURCE_DIR}/tests/unit/)
list(TRANSFORM QUARN_COMMON_STORE_TESTS APPEND .cpp)
target_sources(common_tests PRIVATE ${QUARN_COMMON_STORE_TESTS})
target_link_libraries(common_tests PRIVATE quarn_windows_store_test_support)
target_link_libraries(windows_tests PRIVATE quarn_windows_store_test_support)
# The app's state, dispatch and run time and the command rows of the notes, the clipboard and the app, compiled
# for Windows; they link once the vault builds here (the state holds it).
add_library(quarn_windows_app_objects OBJECT
  ${CMAKE_SOURCE_DIR}/src/app/app_state.cpp
  ${CMAKE_SOURCE_DIR}/src/app/dispatch.cpp
  ${CMAKE_SOURCE_DIR}/src/app/task_runtime.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/command_table.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/app/app_command_rows.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/app/quit.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/clipboard/clipboard_command_rows.cpp
  ${CMAKE_SOURCE_DIR}/src/commands/notes/note_command_rows.cpp)
target_include_directories(quarn_windows_app_objects PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(quarn_windows_app_objects PRIVATE quarn_base quarn_warnings)

# --- end of the file layer, the known folders and the notes store ------------------------------------------

# The common headers precompiled per target, as in the Linux build.
foreach(target quarn_base quarn_windows_core quarn_windows_store quarn_windows_app quarn_windows_app_objects)
  quarn_precompile(${target})
endforeach()
foreach(target common_tests windows_tests)
  quarn_precompile(${target} <gtest/gtest.h>)
endforeach()
