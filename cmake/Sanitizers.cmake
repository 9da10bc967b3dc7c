# ASan + UBSan for the whole build when QUARN_SANITIZE is on.
add_library(quarn_sanitizers INTERFACE)
if(QUARN_SANITIZE)
  set(_quarn_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_compile_options(quarn_sanitizers INTERFACE ${_quarn_san})
  target_link_options(quarn_sanitizers INTERFACE ${_quarn_san})
endif()
