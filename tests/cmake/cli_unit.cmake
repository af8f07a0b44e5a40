# vorpcheck-cli's parts as C++ unit tests, natively and under Wine: the
# options, the rows and the splitting of a Windows command line.  The parts
# are compiled again for the test, from the program's own sources.
if(NOT TARGET vorpcheck-cli)
  return()
endif()
set(TOV_CLI_DIR ${PROJECT_SOURCE_DIR}/vorpcheck/cli)
tov_add_test(cli_unit_test
             SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vorpcheck/cli/command_line_test.cpp
                     ${CMAKE_CURRENT_SOURCE_DIR}/vorpcheck/cli/options_test.cpp
                     ${CMAKE_CURRENT_SOURCE_DIR}/vorpcheck/cli/rows_test.cpp
                     ${TOV_CLI_DIR}/command_line.cpp ${TOV_CLI_DIR}/options.cpp
                     ${TOV_CLI_DIR}/output.cpp ${TOV_CLI_DIR}/failures.cpp
                     ${PROJECT_SOURCE_DIR}/text/text.cpp
             LIBS vorpcheck_archive_test tovkit)
target_include_directories(cli_unit_test PRIVATE ${TOV_CLI_DIR} ${PROJECT_SOURCE_DIR})
