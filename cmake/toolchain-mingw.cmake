# Cross build for Windows with Debian's MinGW-w64 compilers (posix threads, so that std::thread
# and std::mutex work), for the target QUAP_MINGW_TRIPLE that the including toolchain file sets.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QUAP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUAP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUAP_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUAP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs run under Wine on the build machine (ctest, test discovery).
find_program(QUAP_WINE NAMES wine)
if(QUAP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUAP_WINE})
endif()
