#!/usr/bin/env bash
# Installs the build to a temporary prefix, checks what lands there, and builds the C host in
# host/ against the installed library both ways a host developer would, with pkg-config and with
# find_package(veltra), then runs both programs.
#
#   InstallTest.sh <build dir> <version> <libdir> <C compiler> <C flags> <cmake> <generator>
#                  <make program> <pkg-config or empty> <readelf or empty>
set -euo pipefail
build=$1 version=$2 libdir=$3 cc=$4 cflags=$5 cmake=$6 generator=$7 make_program=$8
pkgconfig=$9 readelf=${10}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }
# grep -q would stop reading at the first match, and under pipefail the writer's SIGPIPE would
# then fail the pipeline at random: read everything instead.
contains() { grep "$@" > /dev/null; }

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "install"; }

# Exactly the public surface: header, library with its SONAME links, pkg-config file, CMake package.
expected=$(printf '%s\n' include/veltra.h "$libdir/libveltra.so" "$libdir/libveltra.so.1" \
  "$libdir/libveltra.so.$version" "$libdir/pkgconfig/veltra.pc" "$libdir/cmake/veltra/veltraConfig.cmake" \
  "$libdir/cmake/veltra/veltraConfigVersion.cmake" "$libdir/cmake/veltra/veltraTargets.cmake" | sort)
installed=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' \
  | grep -v "^$libdir/cmake/veltra/veltraTargets-[a-z]*\.cmake$" | sort)
[ "$installed" = "$expected" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$installed"))"
ls "$prefix/$libdir/cmake/veltra/" | contains '^veltraTargets-[a-z]*\.cmake$' || fail "no per-configuration targets file"
[ "$(readlink "$prefix/$libdir/libveltra.so")" = libveltra.so.1 ] || fail "libveltra.so does not link to libveltra.so.1"
[ "$(readlink "$prefix/$libdir/libveltra.so.1")" = "libveltra.so.$version" ] || fail "libveltra.so.1 does not link to libveltra.so.$version"
if [ -n "$readelf" ]; then
  "$readelf" -d "$prefix/$libdir/libveltra.so.$version" | contains 'Library soname: \[libveltra.so.1\]' \
    || fail "SONAME is not libveltra.so.1"
fi
# Started as a program, the installed library prints its version line.
"$prefix/$libdir/libveltra.so.1" | contains -x "Veltra Audio Time Stretch version $version" || fail "program entry"

# The host must load the installed library, not the one in the build tree.
loads_installed() { ldd "$1" | contains "libveltra.so.1 => $prefix/$libdir/libveltra.so.1"; }

# CMake: find_package(veltra) through the prefix path; the build RPATH finds the library.
"$cmake" -S "$here/host" -B "$work/host-cmake" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags -Wall -Wextra -Werror -pedantic-errors" \
  -DCMAKE_PREFIX_PATH="$prefix" > "$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "find_package(veltra)"; }
"$cmake" --build "$work/host-cmake" > "$work/cmake-build.log" 2>&1 || { cat "$work/cmake-build.log"; fail "CMake host build"; }
loads_installed "$work/host-cmake/veltra_host" || fail "the CMake host does not load the installed library"
"$work/host-cmake/veltra_host" "$version" || fail "the CMake host"

if [ -z "$pkgconfig" ]; then
  echo "pkg-config is not installed: the pkg-config half is skipped"
  exit 77
fi
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[ "$("$pkgconfig" --modversion veltra)" = "$version" ] || fail "pkg-config --modversion veltra"
# shellcheck disable=SC2046,SC2086  # the flags are word lists
"$cc" -std=c99 -pedantic-errors -Wall -Wextra -Werror $cflags "$here/host/veltra_host.c" \
  $("$pkgconfig" --cflags --libs veltra) -lm -o "$work/host-pc" || fail "pkg-config host build"
LD_LIBRARY_PATH="$prefix/$libdir" loads_installed "$work/host-pc" || fail "the pkg-config host does not load the installed library"
LD_LIBRARY_PATH="$prefix/$libdir" "$work/host-pc" "$version" || fail "the pkg-config host"
echo "installed to a prefix; hosts built with find_package and pkg-config ran"
