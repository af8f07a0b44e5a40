# vorpcheck-cli end to end over temporary trees: natively (and so under the
# sanitizer presets too), and the .exe under Wine.
if(NOT TARGET vorpcheck-cli)
  return()
endif()
set(TOV_CLI_TEST ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_test.py)
if(TOV_WIN32)
  add_test(NAME cli_test COMMAND python3 ${TOV_CLI_TEST} win32 ${PROJECT_BINARY_DIR}/wine-run.sh
                                 $<TARGET_FILE:vorpcheck-cli>)
  set_tests_properties(cli_test PROPERTIES FIXTURES_REQUIRED wineprefix TIMEOUT 600)
  add_test(NAME cli_imports COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/cli/check_cli_imports.py
                                    ${CMAKE_OBJDUMP} $<TARGET_FILE:vorpcheck-cli>)
else()
  add_test(NAME cli_test COMMAND python3 ${TOV_CLI_TEST} native $<TARGET_FILE:vorpcheck-cli>)
  set_tests_properties(cli_test PROPERTIES TIMEOUT 600)
endif()
# A text for every code of the header in vorpcheck-cli's code table.
add_test(NAME cli_code_table COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/cli/check_code_table.py
                                     ${PROJECT_SOURCE_DIR}/include/tovkit.h
                                     ${PROJECT_SOURCE_DIR}/vorpcheck/cli/output.cpp)
