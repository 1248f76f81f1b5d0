# Windows i686 with posix threads, for the tests (GoogleTest needs std::mutex). The DLL they
# test is the shipped one, built with mingw-i686.cmake and copied beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The runner that scripts/wine32.sh prepared for 32-bit Windows programs on this machine.
if(VELMORA_WINE32_RUNNER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_WINE32_RUNNER})
endif()
