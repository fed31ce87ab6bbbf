# What `cmake --install` and `cpack` deliver: the command and its manual page (component
# "tool"), the conversion library with its headers and CMake package files (component "dev"),
# and the Debian packages tv2bk and tv2bk-dev built from them.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TV2BK_MAINTAINER "tv2bk developers <tv2bk@localhost>"
    CACHE STRING "Maintainer field of the Debian packages")
set(TV2BK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tv2bk)

install(TARGETS tv2bk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(FILES doc/tv2bk.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)

# The public headers keep their place below include/, so a consumer writes <tv2bk/...> exactly
# as this tree does.
install(TARGETS tv2bk_core EXPORT tv2bkTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT tv2bkTargets NAMESPACE tv2bk:: DESTINATION ${TV2BK_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/tv2bkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tv2bkConfig.cmake INSTALL_DESTINATION ${TV2BK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tv2bkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tv2bkConfig.cmake ${PROJECT_BINARY_DIR}/tv2bkConfigVersion.cmake
  DESTINATION ${TV2BK_CMAKE_DIR} COMPONENT dev)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tv2bk)
set(CPACK_PACKAGE_VENDOR "tv2bk developers")
set(CPACK_PACKAGE_CONTACT "${TV2BK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TV2BK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)  # strips the command only; install() never strips archives
# Depends comes from the libraries the binary really links, as dpkg-shlibdeps (dpkg-dev) finds
# them; without that tool it falls back to the three libraries a C++ program links here.
# A statically linked command depends on no shared library at all.
find_program(TV2BK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TV2BK_STATIC)
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "")
elseif(TV2BK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found (package dpkg-dev): tv2bk depends set by hand")
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool dev)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME tv2bk)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
  "convert Tavimo help sources into BRISKEL help markup
tv2bk reads the source text of a help file written in the Tavimo markup
line by line and writes it in the BRISKEL help markup: topic headers,
headings and cross-references are rewritten, tabs are expanded, and every
line ends with CR LF. Lines hold at most 255 characters. It shows its
progress as a percentage on the console.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME tv2bk-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "tv2bk conversion library (static) with headers and CMake files
The line conversion of tv2bk as a static C++20 library: bounded strings
of 255 characters, search and edit routines, tab expansion and
compression, and the markup rules. find_package(tv2bk) provides the
target tv2bk::core.")

include(CPack)
