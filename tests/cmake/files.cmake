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

# Names only Linux can make (a "\" inside a name), made from outside for the
# win32 search suite, which sees them through Wine's Z: drive.
if(TOV_WIN32 AND TARGET search_tree_test)
  set(TOV_LINUX_NAMES ${PROJECT_BINARY_DIR}/linux-names)
  add_test(NAME linux_names_tree
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/support/make_linux_names.py ${TOV_LINUX_NAMES})
  set_tests_properties(linux_names_tree PROPERTIES FIXTURES_SETUP linux_names)
  set_tests_properties(search_tree_test PROPERTIES FIXTURES_REQUIRED "wineprefix;linux_names"
                       ENVIRONMENT "TOV_LINUX_NAMES=${TOV_LINUX_NAMES}")
endif()
