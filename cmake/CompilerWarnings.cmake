# Warnings for our own targets, as an INTERFACE target so third-party code is untouched.
add_library(quarn_warnings INTERFACE)
target_compile_options(quarn_warnings INTERFACE
  -Wall                  # the common set
  -Wextra                # and the less common
  -Wpedantic             # no compiler extensions
  -Wshadow               # a name hiding another is usually a mistake
  -Wnon-virtual-dtor     # interfaces must be deletable through the base
  -Wold-style-cast       # casts say what they do
  -Wcast-align           # misaligned access on other targets
  -Woverloaded-virtual   # a hidden overload is a silent behaviour change
  -Wconversion           # narrowing of numbers
  -Wsign-conversion      # signed/unsigned mix-ups
  -Wnull-dereference     # paths the optimiser proves null
  -Wdouble-promotion     # float silently widened
  -Wformat=2             # printf-style format checks
  -Wimplicit-fallthrough # every fallthrough is deliberate
)
# g++ 12 reports std::string concatenation falsely at -O3 (GCC bug 105329).
target_compile_options(quarn_warnings INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
if(QUARN_WARNINGS_AS_ERRORS)
  target_compile_options(quarn_warnings INTERFACE -Werror)
endif()
