# macOS x86-64 bundles (.mexmaci64), built on Debian without Apple's SDK: see
# MacosCross.cmake. 10.9 is the oldest macOS the headers' SDK (macOS 11) builds for, and
# reaches every macOS that MATLAB R2017a, the oldest release a module here names, ran on.
set(LOCMEX_MACOS_ARCH x86_64)
set(LOCMEX_MACOS_MIN 10.9)
set(LOCMEX_MEX_EXT mexmaci64 CACHE STRING "MEX extension of the platform built for" FORCE)
include(${CMAKE_CURRENT_LIST_DIR}/MacosCross.cmake)
