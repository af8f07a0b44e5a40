# The real-archive suite drives Python's zipfile (and Info-ZIP zip, when
# installed) through this committed script.
if(TARGET archive_real_test)
  target_compile_definitions(archive_real_test PRIVATE
                             TOV_ARCHIVE_ORACLE="${CMAKE_CURRENT_SOURCE_DIR}/archive_oracle.py")
endif()

# The robustness cases run the tester's own check of every entry.
target_link_libraries(archive_test PRIVATE vorpcheck_check tovkit)
