# The tolvek-quarn program: the page built with Vite and embedded, the build-time configuration, the start-up
# (src/startup/main.cpp, src/startup/run.cpp) over the core, the shell and the updater, and what `cmake --install` puts on
# a desktop.

# The page: Vite writes it into this build folder, so build folders never share it.
set(QUARN_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
file(GLOB_RECURSE QUARN_UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/src/* ${CMAKE_SOURCE_DIR}/ui/public/*)
list(FILTER QUARN_UI_SOURCES EXCLUDE REGEX "\\.test\\.[jt]sx?$")
set(QUARN_UI_STAMP ${CMAKE_BINARY_DIR}/ui-build.stamp)
add_custom_command(OUTPUT ${QUARN_UI_STAMP}
  COMMAND npm run build --silent -- --outDir ${QUARN_UI_DIST}
  COMMAND ${CMAKE_COMMAND} -E touch ${QUARN_UI_STAMP}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
  DEPENDS ${QUARN_UI_SOURCES} ${CMAKE_SOURCE_DIR}/ui/index.html ${CMAKE_SOURCE_DIR}/ui/package.json
          ${CMAKE_SOURCE_DIR}/ui/vite.config.ts ${CMAKE_SOURCE_DIR}/config/page.json
  COMMENT "Building the page with Vite"
  VERBATIM)

add_custom_command(OUTPUT ${QUARN_GENERATED}/asset_table.cpp
  COMMAND embed_assets assets ${QUARN_GENERATED}/asset_table.cpp ${QUARN_UI_DIST}
          ${CMAKE_SOURCE_DIR}/src/shell/scripts/bridge.js
  DEPENDS embed_assets ${QUARN_UI_STAMP} ${CMAKE_SOURCE_DIR}/src/shell/scripts/bridge.js
  COMMENT "Embedding the page's files"
  VERBATIM)
add_custom_command(OUTPUT ${QUARN_GENERATED}/window_icon.cpp
  COMMAND embed_assets bytes ${QUARN_GENERATED}/window_icon.cpp quarn::config
          window_icon_rgba=${CMAKE_SOURCE_DIR}/config/icons/window-icon-32.rgba
  DEPENDS embed_assets ${CMAKE_SOURCE_DIR}/config/icons/window-icon-32.rgba
  VERBATIM)

add_library(quarn_config STATIC
  ${CMAKE_SOURCE_DIR}/config/generated_context.cpp
  ${QUARN_GENERATED}/asset_table.cpp
  ${QUARN_GENERATED}/window_icon.cpp)
target_include_directories(quarn_config PRIVATE ${QUARN_GENERATED})
target_link_libraries(quarn_config PUBLIC quarn_shell_base PRIVATE quarn_warnings)

# The shell calls the updater but links neither variant itself: each program picks one.
add_library(quarn_program OBJECT
  ${CMAKE_SOURCE_DIR}/src/startup/run.cpp
  ${CMAKE_SOURCE_DIR}/src/startup/main.cpp)
target_link_libraries(quarn_program PRIVATE quarn_core quarn_shell quarn_desktop quarn_config quarn_warnings)

add_executable(tolvek-quarn $<TARGET_OBJECTS:quarn_program>)
target_link_libraries(tolvek-quarn PRIVATE quarn_core quarn_shell quarn_updater quarn_desktop quarn_config
                                           quarn_warnings)

# The same program for the end-to-end tests of updates: it also accepts the tests' update server, signing key
# and certificate authority from the environment. Never shipped.
if(QUARN_BUILD_TESTS)
  add_executable(tolvek-quarn-testing $<TARGET_OBJECTS:quarn_program>)
  target_link_libraries(tolvek-quarn-testing PRIVATE quarn_core quarn_shell quarn_updater_testing quarn_desktop
                                                     quarn_config quarn_warnings)
endif()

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
