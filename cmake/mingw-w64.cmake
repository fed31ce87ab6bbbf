# Cross build of the native Windows executables with mingw-w64 on Linux, the toolchain of the
# preset "windows":
#   cmake --preset windows && cmake --build --preset windows   (or make windows, make test-windows)
# The -posix compilers use the POSIX thread model, which GoogleTest needs. Everything is linked
# statically, so tv2bk.exe needs no DLL beyond those of Windows itself. Test programs run
# under wine, inside cmake/wine-session.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TV2BK_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TV2BK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TV2BK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TV2BK_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TV2BK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(TV2BK_WINE NAMES wine wine64)
if(TV2BK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TV2BK_WINE})
endif()
