# Windows i686 with posix threads, for the tests (GoogleTest needs std::mutex). The DLL they
# test is the shipped one, built with mingw-i686.cmake and copied beside them.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
# The runner that scripts/wine32.sh prepared for 32-bit Windows programs on this machine.
if(VELMORA_WINE32_RUNNER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_WINE32_RUNNER})
endif()
