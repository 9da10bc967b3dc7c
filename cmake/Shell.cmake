# The desktop program: the page built with Vite and embedded, the shell (GTK + WebKitGTK), the build-time
# configuration, and the tolvek-quarn executable.

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 libsoup-3.0)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

set(QUARN_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QUARN_GENERATED})

# Build-time tool: never sanitized, it only runs during the build.
add_executable(embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto quarn_warnings)

# The page: `npm run build` in ui/ writes ../dist.
file(GLOB_RECURSE QUARN_UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/src/* ${CMAKE_SOURCE_DIR}/ui/public/*)
list(FILTER QUARN_UI_SOURCES EXCLUDE REGEX "\\.test\\.[jt]sx?$")
set(QUARN_UI_STAMP ${CMAKE_BINARY_DIR}/ui-build.stamp)
add_custom_command(OUTPUT ${QUARN_UI_STAMP}
  COMMAND npm run build --silent
  COMMAND ${CMAKE_COMMAND} -E touch ${QUARN_UI_STAMP}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
  DEPENDS ${QUARN_UI_SOURCES} ${CMAKE_SOURCE_DIR}/ui/index.html ${CMAKE_SOURCE_DIR}/ui/package.json
          ${CMAKE_SOURCE_DIR}/ui/vite.config.ts ${CMAKE_SOURCE_DIR}/config/page.json
  COMMENT "Building the page with Vite"
  VERBATIM)

set(QUARN_SHELL_SCRIPTS
  ${CMAKE_SOURCE_DIR}/src/shell/scripts/bridge.js
  ${CMAKE_SOURCE_DIR}/src/shell/scripts/os_info.js
  ${CMAKE_SOURCE_DIR}/src/shell/scripts/open_links.js)
add_custom_command(OUTPUT ${QUARN_GENERATED}/asset_table.cpp
  COMMAND embed_assets assets ${QUARN_GENERATED}/asset_table.cpp ${CMAKE_SOURCE_DIR}/dist
          ${CMAKE_SOURCE_DIR}/src/shell/scripts/bridge.js
  DEPENDS embed_assets ${QUARN_UI_STAMP} ${CMAKE_SOURCE_DIR}/src/shell/scripts/bridge.js
  COMMENT "Embedding the page's files"
  VERBATIM)
add_custom_command(OUTPUT ${QUARN_GENERATED}/shell_scripts.cpp
  COMMAND embed_assets bytes ${QUARN_GENERATED}/shell_scripts.cpp quarn::shell::scripts
          bridge=${CMAKE_SOURCE_DIR}/src/shell/scripts/bridge.js
          os_info=${CMAKE_SOURCE_DIR}/src/shell/scripts/os_info.js
          open_links=${CMAKE_SOURCE_DIR}/src/shell/scripts/open_links.js
  DEPENDS embed_assets ${QUARN_SHELL_SCRIPTS}
  VERBATIM)
add_custom_command(OUTPUT ${QUARN_GENERATED}/window_icon.cpp
  COMMAND embed_assets bytes ${QUARN_GENERATED}/window_icon.cpp quarn::config
          window_icon_rgba=${CMAKE_SOURCE_DIR}/config/icons/window-icon-32.rgba
  DEPENDS embed_assets ${CMAKE_SOURCE_DIR}/config/icons/window-icon-32.rgba
  VERBATIM)

# The shell's parts that need no GTK (the channel's protocol, asset answers, the facility table, event
# listeners, permissions, store, os values, restart) and the permission tables: the unit tests link these.
set(QUARN_SHELL_BASE_SOURCES
  ${CMAKE_SOURCE_DIR}/src/shell/asset_response.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/asset_table.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/authority.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/event_listeners.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/facility_table.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/ipc_body.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/ipc_request.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/os_info.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/process_restart.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/store.cpp
  ${CMAKE_SOURCE_DIR}/config/permissions.cpp)
add_library(quarn_shell_base STATIC ${QUARN_SHELL_BASE_SOURCES})
target_include_directories(quarn_shell_base PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
# The core for its argument reader (the facility table) and its random source (the invoke key).
target_link_libraries(quarn_shell_base PUBLIC quarn_base nlohmann_json::nlohmann_json spdlog::spdlog quarn_core
  quarn_sanitizers PRIVATE PkgConfig::BROTLI quarn_warnings)
target_link_libraries(unit_tests PRIVATE quarn_shell_base)

file(GLOB QUARN_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
list(REMOVE_ITEM QUARN_SHELL_SOURCES ${QUARN_SHELL_BASE_SOURCES})
add_library(quarn_shell STATIC ${QUARN_SHELL_SOURCES} ${QUARN_GENERATED}/shell_scripts.cpp)
target_link_libraries(quarn_shell
  PUBLIC quarn_shell_base PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::BROTLI
  PRIVATE quarn_warnings)

add_library(quarn_config STATIC ${CMAKE_SOURCE_DIR}/config/generated_context.cpp ${QUARN_GENERATED}/asset_table.cpp
  ${QUARN_GENERATED}/window_icon.cpp)
target_include_directories(quarn_config PRIVATE ${QUARN_GENERATED})
target_link_libraries(quarn_config PUBLIC quarn_shell_base PRIVATE quarn_warnings)

# The shell calls the updater but links neither variant itself: each program picks one.
add_library(quarn_program OBJECT ${CMAKE_SOURCE_DIR}/src/main.cpp ${CMAKE_SOURCE_DIR}/src/lib/run.cpp)
target_link_libraries(quarn_program PRIVATE quarn_core quarn_shell quarn_desktop quarn_config quarn_warnings)

add_executable(tolvek-quarn $<TARGET_OBJECTS:quarn_program>)
target_link_libraries(tolvek-quarn PRIVATE quarn_core quarn_shell quarn_updater quarn_desktop quarn_config
                                           quarn_warnings)

# The same program for the end-to-end tests of updates: it also accepts the tests' update server, signing key
# and certificate authority from the environment. Never shipped.
add_executable(tolvek-quarn-testing $<TARGET_OBJECTS:quarn_program>)
target_link_libraries(tolvek-quarn-testing PRIVATE quarn_core quarn_shell quarn_updater_testing quarn_desktop
                                                   quarn_config quarn_warnings)

# Start-up benchmark: the baseline window and the driver that compares the app with it.
add_executable(startup_baseline ${CMAKE_SOURCE_DIR}/bench/startup_baseline.cpp)
target_link_libraries(startup_baseline PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT quarn_warnings)
add_executable(startup_bench ${CMAKE_SOURCE_DIR}/bench/startup_bench.cpp)
target_link_libraries(startup_bench PRIVATE quarn_warnings)

# What `cmake --install` puts on a Linux desktop: the program, its desktop entry and its icon in the hicolor
# theme, all named by the app id so the desktop matches the window (its WM_CLASS) to the entry.
include(GNUInstallDirs)
install(TARGETS tolvek-quarn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/config/linux/${QUARN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(icon IN ITEMS "32x32;32x32" "128x128;128x128" "128x128@2x;256x256")
  list(GET icon 0 source)
  list(GET icon 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/config/icons/${source}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME ${QUARN_APP_ID}.png)
endforeach()
