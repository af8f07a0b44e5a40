# vorpcheck's windows, win32 only: the dialog framework, the real templates
# and the program end to end, each under Wine on an X display of its own
# (tests/gui/on-xvfb.sh starts Xvfb and uses a prefix with a virtual desktop).
# The GUI tests share one prefix and take turns.
if(NOT TOV_WIN32)
  return()
endif()

set(TOV_GUI_DIR ${CMAKE_CURRENT_SOURCE_DIR}/gui)
set(TOV_GUI_PREFIX ${PROJECT_BINARY_DIR}/wineprefix-gui)

# tov_add_gui_test(name COMMAND ... [DRIVES L:=FOLDER ...])
function(tov_add_gui_test name)
  cmake_parse_arguments(G "" "" "COMMAND;DRIVES" ${ARGN})
  set(drive_args)
  foreach(mapping IN LISTS G_DRIVES)
    list(APPEND drive_args --drive ${mapping})
  endforeach()
  add_test(NAME ${name}
           COMMAND sh ${TOV_GUI_DIR}/on-xvfb.sh ${TOV_GUI_PREFIX} ${drive_args}
                   ${PROJECT_BINARY_DIR}/wine-run.sh ${G_COMMAND}
           WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_gui TIMEOUT 300)
endfunction()

# The framework alone.
add_executable(dialog_gui_test ${TOV_GUI_DIR}/dialog_test.cpp ${TOV_GUI_DIR}/dialog_test.rc)
target_link_libraries(dialog_gui_test PRIVATE vorpcheck_dialog GTest::gtest_main)
target_link_options(dialog_gui_test PRIVATE -static)
tov_add_gui_test(dialog_gui_test COMMAND $<TARGET_FILE:dialog_gui_test>)
