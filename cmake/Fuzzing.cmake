# libFuzzer targets for the readers of outside input; clang only (-DCMAKE_CXX_COMPILER=clang++-19 -DQUARN_FUZZ=ON).
option(QUARN_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(QUARN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUARN_FUZZ needs clang (libFuzzer)")
  endif()
  # The libraries themselves are built with coverage so the fuzzer sees their branches.
  foreach(library quarn_core quarn_updater)
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
    target_link_options(${library} INTERFACE -fsanitize=address,undefined)
  endforeach()
  function(quarn_add_fuzz_target target library)
    add_executable(${target} ${CMAKE_SOURCE_DIR}/fuzz/${target}.cpp)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${target} PRIVATE ${library} ${ARGN})
  endfunction()
  foreach(target vault_config_fuzz secret_list_fuzz cipher_packet_fuzz phc_string_fuzz)
    quarn_add_fuzz_target(${target} quarn_core)
  endforeach()
<<<<<<< HEAD
  # The command channel's body reader is the shell's, which needs nothing of GTK: built into its target.
  add_executable(ipc_body_fuzz ${CMAKE_SOURCE_DIR}/fuzz/ipc_body_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/shell/ipc_body.cpp)
  target_compile_options(ipc_body_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(ipc_body_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(ipc_body_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(ipc_body_fuzz PRIVATE nlohmann_json::nlohmann_json)
=======
  foreach(target release_manifest_fuzz minisign_fuzz)
    quarn_add_fuzz_target(${target} quarn_updater)
  endforeach()
  find_package(ZLIB REQUIRED)  # found by the updater too, but imported targets stay in their folder
  quarn_add_fuzz_target(package_tar_fuzz quarn_updater ZLIB::ZLIB)
>>>>>>> reliab
endif()
