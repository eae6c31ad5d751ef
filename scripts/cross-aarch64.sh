#!/usr/bin/env bash
# Builds the library for aarch64 with Debian's cross compiler in build-aarch64/ and runs, under
# qemu-user, the golden-output test and the tests that go through the exported functions, so the
# output bits are checked against the x86-64 hashes. Also checks that no fused multiply-add
# reaches the library's code and that the library runs as a program on the target.
#   scripts/cross-aarch64.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user libsimde-dev googletest
dir=build-aarch64
toolchain="$PWD/cmake/aarch64-linux-gnu.cmake"
jobs=${VELTRA_JOBS:-$(nproc)}

# GoogleTest for the target, from Debian's source package (the arm64 binary package would replace
# the build machine's C library).
if [ ! -f "$dir/googletest-install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$dir/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$PWD/$dir/googletest-install"
  cmake --build "$dir/googletest" -j "$jobs"
  cmake --install "$dir/googletest"
fi

cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELTRA_WERROR=ON \
  -DVELTRA_EXAMPLES=OFF -DVELTRA_BENCH=OFF -DGTest_DIR="$PWD/$dir/googletest-install/lib/cmake/GTest"
cmake --build "$dir" -j "$jobs"

lib="$dir/src/veltra/libveltra.so"
# GCC fuses a*b+c on aarch64 unless -ffp-contract=off reaches every file; the output would change.
fused=$(aarch64-linux-gnu-objdump -d --no-show-raw-insn "$lib" | grep -cE '\s(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\s' || true)
if [ "$fused" -ne 0 ]; then
  echo "libveltra.so for aarch64 holds $fused fused multiply-add instructions" >&2
  exit 1
fi
qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
version=$("${qemu[@]}" "$lib")
if [ "$version" != "Veltra Audio Time Stretch version $(sed -n 's/^project(veltra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ]; then
  echo "libveltra.so run as a program on aarch64 printed: $version" >&2
  exit 1
fi

# The tests through the exported functions (the golden output and the floating-point environment
# table among them) and those of the lane kernels. Tests that start programs of their own (the
# example hosts, the install test, fresh processes) stay on the build machine, since qemu-user
# runs one program, not the ones it starts; so do the long measurements of behaviour (pitch,
# allocation counts, bad-sample and bound sweeps), which the golden hashes already pin bit for
# bit and which would take most of CI's time under emulation.
ctest --test-dir "$dir" --output-on-failure -j "$jobs" \
  -R '^(Table/CVeltra|CVeltra|FloatEnvironment|FloatToInt|FastMath|KestFFT|Cmplx)' \
  -E 'HandlesFollowCreationOrderAndAreNeverReused|StartedAsAProgram|CVeltraSteadyTone|CVeltraTransientTiming|CVeltraClick|CVeltraCrossoverChord|CVeltraAllocation|CVeltraBadInput|CVeltraInputBound' "$@"
