# GoogleTest compiled from its source (Debian's googletest package) for a cross build, where
# the host's libgtest cannot be linked. Provides GTest::gtest and GTest::gtest_main.
set(TV2BK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TV2BK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Listing a test program's cases means running it under the emulator: do that when ctest
# runs, so that building needs no emulator.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
