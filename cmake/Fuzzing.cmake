# libFuzzer builds (-DCMAKE_CXX_COMPILER=clang++-19 -DQUARN_FUZZ=ON): the targets are in fuzz/. The libraries the
# fuzzers reach link quarn_fuzz_coverage where they are defined, so their own code is built with coverage;
# it is empty otherwise.
option(QUARN_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
add_library(quarn_fuzz_coverage INTERFACE)
if(QUARN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUARN_FUZZ needs clang (libFuzzer)")
  endif()
  target_compile_options(quarn_fuzz_coverage INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  # Linked privately by static libraries, so every program that links them gets the runtimes.
  target_link_options(quarn_fuzz_coverage INTERFACE -fsanitize=address,undefined)
endif()
