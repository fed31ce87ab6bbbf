# SPDX-License-Identifier: MIT
# What `cmake --install` delivers: the commands and their manual pages (component "tool"), the
# conversion library with its headers and CMake package (component "dev"), and the licence.
# The Debian packages tv2bk and tv2bk-dev are made from the same install by debian/rules.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(TV2BK_INSTALL_LICENSE "Install LICENSE under share/doc/tv2bk (Debian has its copyright file)" ON)
set(TV2BK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tv2bk
    CACHE STRING "Where the CMake package goes, below the prefix")

# The commands of the release, each with its manual page doc/NAME.1. The installed CMake package
# imports each as tv2bk::NAME, and the Windows zip holds each as NAME.exe.
set(TV2BK_COMMANDS tv2bk tv2bk-check tv2bk-lsp)

# The manual pages carry the project version on their .TH line, filled in here.
set(TV2BK_MAN_PAGES "")
foreach(command IN LISTS TV2BK_COMMANDS)
  configure_file(doc/${command}.1 ${PROJECT_BINARY_DIR}/doc/${command}.1 @ONLY)
  list(APPEND TV2BK_MAN_PAGES ${PROJECT_BINARY_DIR}/doc/${command}.1)
endforeach()

install(TARGETS ${TV2BK_COMMANDS} EXPORT tv2bkCommands
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(FILES ${TV2BK_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
if(TV2BK_INSTALL_LICENSE)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tool)
endif()

# The public headers keep their place below include/, so a consumer writes <tv2bk/...> exactly
# as this tree does.
install(TARGETS tv2bk_core EXPORT tv2bkTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT tv2bkTargets NAMESPACE tv2bk:: DESTINATION ${TV2BK_CMAKE_DIR} COMPONENT dev)
install(EXPORT tv2bkCommands NAMESPACE tv2bk:: DESTINATION ${TV2BK_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/tv2bkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tv2bkConfig.cmake INSTALL_DESTINATION ${TV2BK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tv2bkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tv2bkConfig.cmake ${PROJECT_BINARY_DIR}/tv2bkConfigVersion.cmake
  cmake/tv2bkHelp.cmake cmake/tv2bk-convert-help.cmake
  DESTINATION ${TV2BK_CMAKE_DIR} COMPONENT dev)

# Every command of the release at once (the Windows zip builds this target), and the list
# of the built commands and pages that the release scripts read.
add_custom_target(tv2bk-commands DEPENDS ${TV2BK_COMMANDS})
list(TRANSFORM TV2BK_COMMANDS PREPEND "$<TARGET_FILE:" OUTPUT_VARIABLE tv2bk_command_files)
list(TRANSFORM tv2bk_command_files APPEND ">")
string(REPLACE ";" "\n" tv2bk_release_files "${tv2bk_command_files};${TV2BK_MAN_PAGES}")
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/release-files.txt CONTENT "${tv2bk_release_files}\n")
