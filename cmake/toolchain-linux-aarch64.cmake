# Linux aarch64 with Debian's cross compiler (g++-aarch64-linux-gnu). The modules are the
# Linux ones (mexa64 rows); the tests run under qemu-user with the cross sysroot as the
# library root, so the arm64 code paths run for real.
#
# LOCMEX_AARCH64_PREFIX: where the aarch64 GoogleTest is installed (.ci/setup builds
# it from Debian's googletest sources).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(LOCMEX_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${LOCMEX_AARCH64_SYSROOT})

set(LOCMEX_AARCH64_PREFIX "" CACHE PATH "Install prefix of the aarch64 GoogleTest")
set(CMAKE_FIND_ROOT_PATH ${LOCMEX_AARCH64_SYSROOT} ${LOCMEX_AARCH64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Octave runs on the build machine and loads no aarch64 module.
set(LOCMEX_OCTAVE OFF CACHE BOOL "" FORCE)
