# The product's freestanding promise, checked on what is shipped.

# A C client of the public header: C11, pedantic, linked with the shared
# library (libtovkit.so, or tovkit.dll through its import library).
add_executable(public_header_c_test ${CMAKE_CURRENT_SOURCE_DIR}/public_header_c_test.c)
set_target_properties(public_header_c_test PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON
                                                      C_EXTENSIONS OFF)
target_compile_options(public_header_c_test PRIVATE -Wall -Wextra -Werror -pedantic)
target_link_libraries(public_header_c_test PRIVATE tovkit)
add_test(NAME public_header_c COMMAND public_header_c_test
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
if(TOV_WIN32)
  target_link_options(public_header_c_test PRIVATE -static)
  set_tests_properties(public_header_c PROPERTIES FIXTURES_REQUIRED wineprefix)
endif()

# No constructor or destructor lists, no TLS directory, no C++ runtime in
# the shipped binaries.  The sanitizers' runtimes bring their own module
# constructors, so only plain builds are checked.  One target name a binary.
if(NOT TOV_SANITIZE)
  set(TOV_SHIPPED_BINARIES)
  foreach(target IN ITEMS tovkit vorpcheck)
    if(TARGET ${target})
      list(APPEND TOV_SHIPPED_BINARIES $<TARGET_FILE:${target}>)
    endif()
  endforeach()
  add_test(NAME freestanding_binaries
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_freestanding_binaries.py
                   ${TOV_SHIPPED_BINARIES})
endif()
