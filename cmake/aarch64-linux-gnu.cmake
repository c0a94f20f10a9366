# Cross build for 64-bit ARM recorders with the distribution's cross compiler and the arm64 -dev
# packages of json-c, SQLite and libcrypto installed through multiarch (scripts/test --arm64 installs
# them). An integrator with a toolchain of their own copies this file and changes the compiler
# names, CMAKE_SYSROOT and the pkg-config folders; nothing else in the build names the target.
# The compiler must zero automatic variables on request (-ftrivial-auto-var-init=zero, GCC 12 and
# later, as Debian's cross compiler is): the build stops when it cannot.
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(NVR_TARGET_TRIPLE aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${NVR_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${NVR_TARGET_TRIPLE}-g++)
set(CMAKE_STRIP ${NVR_TARGET_TRIPLE}-strip CACHE FILEPATH "")
# Debian's multiarch layout: the target's libraries under /usr/lib/<triple>, its headers beside the
# host's. A toolchain with a sysroot sets CMAKE_SYSROOT instead.
set(CMAKE_LIBRARY_ARCHITECTURE ${NVR_TARGET_TRIPLE})
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${NVR_TARGET_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Tests and the test discovery run the target's programs under user-mode emulation.
find_program(NVR_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(NVR_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NVR_QEMU_AARCH64})
endif()
