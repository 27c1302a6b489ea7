# Windows i386 (.mexw32) from Debian's MinGW-w64; tests run under Wine.
#   cmake -S . -B build-mexw32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-i686.cmake
set(LOCMEX_MINGW_TRIPLET i686-w64-mingw32)
set(LOCMEX_MINGW_EXT mexw32)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(LOCMEX_MINGW_WINE wine)
include(${CMAKE_CURRENT_LIST_DIR}/LocmexMinGW.cmake)
