# What `cmake --install` puts in the prefix (`--strip` strips the binaries).
#   win32:  bin/tovkit.dll, bin/vorpcheck.exe, bin/vorpcheck-cli.exe,
#           lib/libtovkit.dll.a (MinGW), lib/tovkit.lib (MSVC), lib/tovkit.def,
#           include/tovkit.h, share/doc/tovkit/{README.md,LICENSE,CHANGELOG.md}
#   both, with vorpcheck-cli: share/man/man1/vorpcheck-cli.1,
#           share/bash-completion/completions/vorpcheck-cli
#   native: lib/libtovkit.so -> .so.1 -> .so.1.0.0, bin/vorpcheck-cli,
#           include/tovkit.h, lib/cmake/tovkit/ (find_package(tovkit) gives
#           tovkit::tovkit), lib/pkgconfig/tovkit.pc, share/doc/tovkit/{README.md,LICENSE,CHANGELOG.md}
# The version of everything, the Windows version resources included, is the
# project's version.
include(GNUInstallDirs)

set(TOV_DEF ${PROJECT_SOURCE_DIR}/tovkit/core/tovkit.def)
set(TOV_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

if(TOV_WIN32)
  # The version resources of tovkit.dll and vorpcheck.exe include this.
  if(PROJECT_VERSION_TWEAK STREQUAL "")
    set(TOV_VERSION_TWEAK 0)
  else()
    set(TOV_VERSION_TWEAK ${PROJECT_VERSION_TWEAK})
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/tov_version.h.in ${TOV_GENERATED_DIR}/tov_version.h @ONLY)
  target_include_directories(tovkit PRIVATE ${TOV_GENERATED_DIR})
  if(TARGET vorpcheck_resources)
    target_include_directories(vorpcheck_resources PRIVATE ${TOV_GENERATED_DIR})
  endif()

  # An import library for MSVC's linker, from the same .def: COFF import
  # objects for i386 whose symbols carry the stdcall decoration that MSVC
  # callers of tovkit.h look up (_tov_AllocMemory@4, __imp__tov_AllocMemory@4)
  # and that bind the DLL's undecorated export names.
  set(TOV_MSVC_IMPORT_LIB ${PROJECT_BINARY_DIR}/lib/tovkit.lib)
  add_custom_command(OUTPUT ${TOV_MSVC_IMPORT_LIB}
                     COMMAND ${CMAKE_COMMAND} -E remove -f tovkit.lib
                     COMMAND ${TOV_MINGW}-dlltool -m i386 -k -d ${TOV_DEF} -D tovkit.dll -l tovkit.lib
                     WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/lib
                     DEPENDS ${TOV_DEF}
                     COMMENT "Making the MSVC import library tovkit.lib")
  add_custom_target(tovkit_msvc_import_lib ALL DEPENDS ${TOV_MSVC_IMPORT_LIB})

  install(TARGETS tovkit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
                         ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${TOV_MSVC_IMPORT_LIB} ${TOV_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(TARGET vorpcheck)
    install(TARGETS vorpcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
else()
  set_target_properties(tovkit PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS tovkit EXPORT tovkitTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

  # find_package(tovkit)
  include(CMakePackageConfigHelpers)
  set(TOV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tovkit)
  install(EXPORT tovkitTargets NAMESPACE tovkit:: DESTINATION ${TOV_CMAKE_DIR})
  configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tovkitConfig.cmake.in
                                ${TOV_GENERATED_DIR}/tovkitConfig.cmake
                                INSTALL_DESTINATION ${TOV_CMAKE_DIR})
  write_basic_package_version_file(${TOV_GENERATED_DIR}/tovkitConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${TOV_GENERATED_DIR}/tovkitConfig.cmake ${TOV_GENERATED_DIR}/tovkitConfigVersion.cmake
          DESTINATION ${TOV_CMAKE_DIR})

  # pkg-config
  file(RELATIVE_PATH TOV_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" TOV_PC_TO_PREFIX "${TOV_PC_TO_PREFIX}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/tovkit.pc.in ${TOV_GENERATED_DIR}/tovkit.pc @ONLY)
  install(FILES ${TOV_GENERATED_DIR}/tovkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# The command-line tester, where it is built.
if(TARGET vorpcheck-cli)
  if(NOT TOV_WIN32)
    set_target_properties(vorpcheck-cli PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
  install(TARGETS vorpcheck-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # "man vorpcheck-cli" once PREFIX/share/man is on the manual's path (it is
  # for /usr and /usr/local); bash-completion loads completions/NAME.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/vorpcheck-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/vorpcheck-cli.bash
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME vorpcheck-cli)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/include/tovkit.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
