# What both MinGW-w64 toolchain files share: a Windows target built from Debian, its
# programs run under Wine. The including file sets LOCMEX_MINGW_TRIPLET, LOCMEX_MINGW_EXT
# and LOCMEX_MINGW_WINE (the Wine loaders to look for, in order) first.
set(CMAKE_SYSTEM_NAME Windows)
# The -posix compilers: GoogleTest needs std::mutex, which the win32 thread model lacks.
set(CMAKE_C_COMPILER ${LOCMEX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LOCMEX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${LOCMEX_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${LOCMEX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test discovery and ctest run the programs through this. Debian's wine command starts
# the i386 loader, which hands an x86-64 program on to the other; x86-64 starts that one
# directly (three times faster, some 30 ms a program).
find_program(LOCMEX_WINE NAMES ${LOCMEX_MINGW_WINE} HINTS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${LOCMEX_WINE})
set(LOCMEX_MEX_EXT ${LOCMEX_MINGW_EXT} CACHE STRING "MEX extension of the platform built for")
