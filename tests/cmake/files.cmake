# The file, search and file-archive suites make real trees with the system's
# own calls (tests/support/files_*), and natively call our Win32 layer
# themselves (events, files), so they link a copy of it too.
foreach(source IN LISTS TOV_TEST_SOURCES)
  get_filename_component(name ${source} NAME_WE)
  if(NOT name MATCHES "^(files|search|file_archive)_.*_test$")
    continue()
  endif()
  if(TOV_WIN32)
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/files_win32.cpp)
  else()
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/files_native.cpp)
    target_link_libraries(${name} PRIVATE tov_platform_static)
  endif()
endforeach()
