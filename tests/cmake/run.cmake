# The archive test run of vorpcheck, through a recording display, over real
# trees.  It links the run's static library (and with it the library by
# ordinal on win32, libtovkit.so and our Win32 layer natively).
tov_add_test(testrun_test
             SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/run/testrun_test.cpp
                     ${CMAKE_CURRENT_SOURCE_DIR}/run/run_support.cpp
             LIBS vorpcheck_run)
target_include_directories(testrun_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/run)
if(NOT TOV_WIN32)
  target_link_libraries(testrun_test PRIVATE ${CMAKE_DL_LIBS})
endif()
