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

if(NOT TARGET vorpcheck)
  return()
endif()

# What the program imports.
add_test(NAME vorpcheck_imports
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_vorpcheck_imports.py ${CMAKE_OBJDUMP}
                 $<TARGET_FILE:vorpcheck>)

# Drives the program from outside (tests, tools/screenshots.sh, tools/run.sh).
add_executable(vorpcheck_driver ${TOV_GUI_DIR}/driver.cpp)
target_link_libraries(vorpcheck_driver PRIVATE user32)
target_link_options(vorpcheck_driver PRIVATE -static)

# The fixture trees that the runs walk, drives T: and U: of the GUI prefix.
set(TOV_GUI_TREE ${PROJECT_BINARY_DIR}/gui-tree)
add_test(NAME gui_fixture_tree COMMAND python3 ${TOV_GUI_DIR}/make_tree.py fixture ${TOV_GUI_TREE})
add_test(NAME gui_empty_tree COMMAND python3 ${TOV_GUI_DIR}/make_tree.py empty ${TOV_GUI_TREE}-empty)
set_tests_properties(gui_fixture_tree gui_empty_tree PROPERTIES FIXTURES_SETUP gui_tree)

# The windows, the resources and whole runs, in the test's own process.
add_executable(tester_gui_test ${TOV_GUI_DIR}/tester_test.cpp)
target_link_libraries(tester_gui_test PRIVATE vorpcheck_windows vorpcheck_resources
                                              GTest::gtest_main)
target_link_options(tester_gui_test PRIVATE -static)
tov_add_gui_test(tester_gui_test COMMAND $<TARGET_FILE:tester_gui_test>
                 DRIVES t:=${TOV_GUI_TREE} u:=${TOV_GUI_TREE}-empty)
set_tests_properties(tester_gui_test PROPERTIES FIXTURES_REQUIRED gui_tree)

# The program itself, driven from outside: closing the main window during a
# run ends it.
tov_add_gui_test(vorpcheck_closes_during_run
                 COMMAND $<TARGET_FILE:vorpcheck_driver> close-during-run vorpcheck.exe T:\\
                 DRIVES t:=${TOV_GUI_TREE})
set_tests_properties(vorpcheck_closes_during_run PROPERTIES FIXTURES_REQUIRED gui_tree)
