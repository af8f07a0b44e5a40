# The release archive of this build, made by CPack from the install rules:
#   win32:  tovkit-VERSION-win32.zip
#   native: tovkit-VERSION-linux-x86_64.tar.gz
# Each holds the installed tree, vorpcheck-cli's manual page and bash
# completion among it (install.cmake).
# tools/release.sh makes both.
set(CPACK_PACKAGE_NAME tovkit)
set(CPACK_PACKAGE_VENDOR "tovkit developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tovkit runtime library and the vorpcheck archive tester")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(TOV_WIN32)
  set(CPACK_GENERATOR ZIP)
  set(TOV_PACKAGE_PLATFORM win32)
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" TOV_PACKAGE_PLATFORM)
endif()
set(CPACK_PACKAGE_FILE_NAME tovkit-${PROJECT_VERSION}-${TOV_PACKAGE_PLATFORM})
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
