# macOS arm64 bundles (.mexmaca64), built on Debian without Apple's SDK: see
# MacosCross.cmake. Apple silicon starts at macOS 11.
set(LOCMEX_MACOS_ARCH arm64)
set(LOCMEX_MACOS_MIN 11.0)
set(LOCMEX_MEX_EXT mexmaca64 CACHE STRING "MEX extension of the platform built for" FORCE)
include(${CMAKE_CURRENT_LIST_DIR}/MacosCross.cmake)
