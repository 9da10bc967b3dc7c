# One source for what the build stamps into the program: the app id, the version (project(VERSION) plus the pre-release label),
# the support address (config/page.json, which the page reads too) and the update public key (config/minisign.pub).
# They reach the core and the build-time context through one configured header.
# The app id: the bus name, the settings folder, the window class, and the desktop entry's and icons' names.
set(QUARN_APP_ID com.tolvekstudio.tolvek-quarn)
set(QUARN_VERSION "${PROJECT_VERSION}")
if(QUARN_PRE_RELEASE)
  string(APPEND QUARN_VERSION "-${QUARN_PRE_RELEASE}")
endif()

file(READ ${CMAKE_SOURCE_DIR}/config/page.json _quarn_page)
string(JSON QUARN_SUPPORT_ADDRESS GET "${_quarn_page}" supportEmail)

# The page's package carries the same version; a release with two versions is refused here.
file(READ ${CMAKE_SOURCE_DIR}/ui/package.json _quarn_ui_package)
string(JSON _quarn_ui_version GET "${_quarn_ui_package}" version)
if(NOT _quarn_ui_version STREQUAL QUARN_VERSION)
  message(FATAL_ERROR "ui/package.json has version ${_quarn_ui_version}, the project ${QUARN_VERSION}")
endif()

# The updater takes the public key file Base64-encoded, as release tooling publishes it.
execute_process(COMMAND base64 -w0 ${CMAKE_SOURCE_DIR}/config/minisign.pub
  OUTPUT_VARIABLE QUARN_UPDATER_PUBKEY COMMAND_ERROR_IS_FATAL ANY)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/config/page.json ${CMAKE_SOURCE_DIR}/ui/package.json ${CMAKE_SOURCE_DIR}/config/minisign.pub)
configure_file(${CMAKE_SOURCE_DIR}/config/build_info.h.in ${CMAKE_BINARY_DIR}/generated/config/build_info.h @ONLY)
# For scripts (packaging, the release smoke test).
file(WRITE ${CMAKE_BINARY_DIR}/version.txt "${QUARN_VERSION}\n")
