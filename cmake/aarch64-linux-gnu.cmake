# Cross build for 64-bit ARM Linux with Debian's cross compilers (g++-aarch64-linux-gnu):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Test programs run under qemu-user (qemu-aarch64 with the target's libraries).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VELTRA_TARGET_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VELTRA_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELTRA_TARGET_TRIPLE}-g++)
set(VELTRA_TARGET_ROOT /usr/${VELTRA_TARGET_TRIPLE})
list(APPEND CMAKE_FIND_ROOT_PATH ${VELTRA_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(VELTRA_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(VELTRA_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTRA_QEMU} -L ${VELTRA_TARGET_ROOT})
endif()
