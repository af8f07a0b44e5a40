# The product's freestanding promise, checked on what is shipped.

# No constructor or destructor lists, no TLS directory, no C++ runtime in
# the shipped binaries.  The sanitizers' runtimes bring their own module
# constructors, so only plain builds are checked.  One target name a binary.
if(NOT TOV_SANITIZE)
  set(TOV_SHIPPED_BINARIES)
  # (natively the console program runs on the C library, through the
  # platform layer, so only its Windows build is freestanding)
  foreach(target IN ITEMS tovkit vorpcheck vorpcheck-cli)
    if(TARGET ${target} AND (TOV_WIN32 OR NOT target STREQUAL "vorpcheck-cli"))
      list(APPEND TOV_SHIPPED_BINARIES $<TARGET_FILE:${target}>)
    endif()
  endforeach()
  add_test(NAME freestanding_binaries
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_freestanding_binaries.py
                   ${TOV_SHIPPED_BINARIES})
endif()
