# Windows x86-64 (.mexw64) from Debian's MinGW-w64; tests run under Wine.
#   cmake -S . -B build-mexw64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake
set(LOCMEX_MINGW_TRIPLET x86_64-w64-mingw32)
set(LOCMEX_MINGW_EXT mexw64)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(LOCMEX_MINGW_WINE wine64 wine)
include(${CMAKE_CURRENT_LIST_DIR}/LocmexMinGW.cmake)
