# The real archives on this machine, tested through the shipped library (under
# Wine in the win32 build) with vorpcheck's check of one archive, and
# compared with unzip -t and zipfile.
add_executable(archive_walk ${CMAKE_CURRENT_SOURCE_DIR}/real/archive_walk.cpp)
target_link_libraries(archive_walk PRIVATE vorpcheck_check tovkit)
if(TOV_WIN32)
  target_link_options(archive_walk PRIVATE -static)
  set(TOV_REAL_RUNNER ${PROJECT_BINARY_DIR}/wine-run.sh)
else()
  set(TOV_REAL_RUNNER "")
endif()
add_test(NAME real_archives
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/real/check_real_archives.py
                 "${TOV_REAL_RUNNER}" $<TARGET_FILE:archive_walk>
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
if(TOV_WIN32)
  set_tests_properties(real_archives PROPERTIES FIXTURES_REQUIRED wineprefix)
endif()
