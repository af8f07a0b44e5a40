# The installed package and the release archive, as a user meets them: an
# install into a prefix of the build directory, its layout, consumer projects
# built against it, and the CPack archive.  Not in sanitized builds (a
# consumer would need the sanitizer's runtime).
if(NOT TOV_SANITIZE)
  set(TOV_PACKAGE_DIR ${PROJECT_BINARY_DIR}/package-test)
  set(TOV_PACKAGE_PREFIX ${TOV_PACKAGE_DIR}/prefix)
  set(TOV_PACKAGE_PROGRAMS "")
  foreach(program IN ITEMS vorpcheck vorpcheck-cli)
    if(TARGET ${program})
      list(APPEND TOV_PACKAGE_PROGRAMS ${program})
    endif()
  endforeach()
  list(JOIN TOV_PACKAGE_PROGRAMS "," TOV_PACKAGE_PROGRAMS)
  if(TOV_WIN32)
    set(TOV_PACKAGE_PLATFORM win32)
    set(TOV_PACKAGE_TOOLS --objdump ${CMAKE_OBJDUMP} --nm ${TOV_MINGW}-nm --wine-run
                          ${PROJECT_BINARY_DIR}/wine-run.sh)
    set(TOV_PACKAGE_CONSUMERS mingw msvc)
  else()
    set(TOV_PACKAGE_PLATFORM native)
    set(TOV_PACKAGE_TOOLS --objdump objdump --nm nm)
    set(TOV_PACKAGE_CONSUMERS cmake pkgconfig)
  endif()
  set(TOV_PACKAGE_TEST python3 ${CMAKE_CURRENT_SOURCE_DIR}/package/package_test.py)
  set(TOV_PACKAGE_ARGS --platform ${TOV_PACKAGE_PLATFORM} --version ${PROJECT_VERSION}
                       --source ${PROJECT_SOURCE_DIR} "--programs=${TOV_PACKAGE_PROGRAMS}"
                       ${TOV_PACKAGE_TOOLS})

  add_test(NAME package_install
           COMMAND ${TOV_PACKAGE_TEST} install ${PROJECT_BINARY_DIR} ${TOV_PACKAGE_PREFIX} ${TOV_PACKAGE_ARGS})
  set_tests_properties(package_install PROPERTIES FIXTURES_SETUP tovkit_installed)
  if(TOV_WIN32)
    set(TOV_PACKAGE_WINE wineprefix)
  else()
    set(TOV_PACKAGE_WINE "")
  endif()
  add_test(NAME package_layout COMMAND ${TOV_PACKAGE_TEST} layout ${TOV_PACKAGE_PREFIX} ${TOV_PACKAGE_ARGS})
  set_tests_properties(package_layout PROPERTIES FIXTURES_REQUIRED tovkit_installed)
  foreach(consumer IN LISTS TOV_PACKAGE_CONSUMERS)
    add_test(NAME package_consumer_${consumer}
             COMMAND ${TOV_PACKAGE_TEST} ${consumer}-consumer ${TOV_PACKAGE_PREFIX}
                     ${TOV_PACKAGE_DIR}/consumer-${consumer} ${TOV_PACKAGE_ARGS})
    set_tests_properties(package_consumer_${consumer} PROPERTIES
                         FIXTURES_REQUIRED "tovkit_installed;${TOV_PACKAGE_WINE}")
  endforeach()
  # The release archive, made by CPack as tools/release.sh makes it; tested
  # by the vorpcheck-cli inside it where that program is built.
  add_test(NAME package_archive
           COMMAND ${TOV_PACKAGE_TEST} archive ${PROJECT_BINARY_DIR} ${TOV_PACKAGE_DIR}/archive ${TOV_PACKAGE_ARGS})
  if(TOV_WIN32)
    set_tests_properties(package_archive PROPERTIES FIXTURES_REQUIRED wineprefix)
  endif()
endif()
