#!/usr/bin/env bash
# Every code block of README.md, as a reader would use it: the C host compiles as strict C99 and
# runs, built both ways the README shows (pkg-config and find_package) against the library
# installed by the README's install command; the example host's command line runs; the failure
# report looks as shown. Where a block calls for "your code", the test supplies that and nothing
# else. Blocks that would rebuild the project (the demo and test scripts, the library build)
# are named here and not run.
#
#   ReadmeTest.sh <source dir> <build dir> <C compiler> <C flags> <cmake> <generator>
#                 <make program> <pkg-config or empty> <examples dir or empty>
set -euo pipefail
# shellcheck disable=SC2034  # build and prefix are used by the README's install command, run by eval
source_dir=$1 build=$2 cc=$3 cflags=$4 cmake=$5 generator=$6 make_program=$7 pkgconfig=$8 examples=$9
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
strict=(-std=c99 -pedantic-errors -Wall -Wextra -Werror)
# shellcheck disable=SC2206  # a word list
host_flags=($cflags)

# The indented code blocks, one file each (block1, block2, ...), without their indentation; a
# blank line inside a block belongs to it when the block goes on after it.
mkdir "$work/blocks"
awk -v dir="$work/blocks" '
  /^    / { if (!open) { n++; open = 1 } for (; blanks > 0; blanks--) print "" > (dir "/block" n)
            sub(/^    /, ""); print > (dir "/block" n); next }
  /^$/    { if (open) blanks++; next }
          { open = 0; blanks = 0 }
' "$source_dir/README.md"
block_with() { grep -l -e "$1" "$work"/blocks/block* | head -n 1; }
blocks=$(find "$work/blocks" -type f | wc -l)
checked=0

# Not run: they rebuild the project, and test.sh runs this very suite.
[ -n "$(block_with '^bash scripts/demo.sh')" ] || fail "no demo and test script block"
checked=$((checked + 1))

# The library build: configuring and building again is what this suite's own build did; the
# install command is run as written, on this build, into a prefix of the test's own.
install_block=$(block_with '^cmake --install build-lib')
[ -n "$install_block" ] || fail "no install block"
prefix=$work/prefix
# shellcheck disable=SC2016  # expanded by eval
install_command=$(grep '^cmake --install' "$install_block" | sed -e 's/ *#.*$//' -e 's/^cmake /"$cmake" /' \
  -e 's/ build-lib / "$build" /' -e 's| /usr/local$| "$prefix"|')
eval "$install_command" > "$work/install.log" || { cat "$work/install.log"; fail "the install command"; }
libdir=$(cd "$prefix" && dirname "$(find . -name veltra.pc)" | sed 's|^\./||; s|/pkgconfig$||')
checked=$((checked + 1))

# The host: the block is myhost.c, followed by what it leaves to "your code": two seconds of a
# stereo sine in, and the frames out counted and printed at exit.
host_block=$(block_with 'veltra_createRuntime')
[ -n "$host_block" ] || fail "no host block"
grep -q 'Your code' "$host_block" || fail "the host block does not say what is your code"
mkdir "$work/host"
{
  cat "$host_block"
  cat <<'YOURS'

/* Your code, as this test writes it. */
#include <math.h>
#include <stdio.h>
static long long g_in = 0;
static long long g_out = 0;
static void printFramesOut(void) { printf("%lld frames out\n", g_out); }
int32_t readFromYourSource(float* frames, int32_t wanted) {
  int32_t n = 0;
  for (; n < wanted && g_in < 88200; ++n, ++g_in) {
    frames[2 * n] = (float)(0.5 * sin(0.0627 * (double)g_in));
    frames[2 * n + 1] = 0.5f * frames[2 * n];
  }
  return n;
}
void writeToYourSink(const float* frames, int32_t n) {
  (void)frames;
  if (g_out == 0) atexit(printFramesOut);
  g_out += n;
}
YOURS
} > "$work/host/myhost.c"
run_host() {
  local out
  out=$("$@") || fail "$1 failed"
  # Quality 3 trims the output to the input length times the ratio: 88200 x 1.5.
  [ "$out" = "132300 frames out" ] || fail "$1 printed '$out'"
}
checked=$((checked + 1))

# pkg-config, with the README's command (its compiler the suite's, strict C99 added).
pc_block=$(block_with '^cc -o myhost myhost.c')
[ -n "$pc_block" ] || fail "no pkg-config block"
if [ -n "$pkgconfig" ]; then
  # shellcheck disable=SC2016  # expanded by eval
  pc_command=$(sed -e 's/^cc /"$cc" "${strict[@]}" "${host_flags[@]}" /' -e 's/pkg-config/"$pkgconfig"/g' "$pc_block")
  (cd "$work/host" && export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" && eval "$pc_command -lm") \
    || fail "the pkg-config command"
  LD_LIBRARY_PATH="$prefix/$libdir" run_host "$work/host/myhost"
else
  echo "pkg-config is not installed: its block is not run"
fi
checked=$((checked + 1))

# CMake: the README's lines are the project's body.
cmake_block=$(block_with '^find_package(veltra')
[ -n "$cmake_block" ] || fail "no CMake block"
mkdir "$work/cmake-host"
cp "$work/host/myhost.c" "$work/cmake-host/"
{
  printf 'cmake_minimum_required(VERSION 3.16)\nproject(myhost LANGUAGES C)\n'
  cat "$cmake_block"
  printf 'target_link_libraries(myhost PRIVATE m)\n'
} > "$work/cmake-host/CMakeLists.txt"
"$cmake" -S "$work/cmake-host" -B "$work/cmake-build" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${strict[*]} $cflags" -DCMAKE_PREFIX_PATH="$prefix" \
  > "$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "the CMake block"; }
"$cmake" --build "$work/cmake-build" > "$work/cmake-build.log" 2>&1 || { cat "$work/cmake-build.log"; fail "the CMake build"; }
run_host "$work/cmake-build/myhost"
checked=$((checked + 1))

# The example host's command line, on a generated input.
stretch_block=$(block_with '^build-demo/examples/veltra_stretch ')
[ -n "$stretch_block" ] || fail "no example host block"
if [ -n "$examples" ]; then
  "$examples/veltra_tone" "$work/input.wav" 1 > /dev/null || fail "veltra_tone"
  # shellcheck disable=SC2016  # expanded by eval
  stretch_command=$(sed 's|^build-demo/examples/|"$examples"/|' "$stretch_block")
  (cd "$work" && eval "$stretch_command" > /dev/null) || fail "the example host command"
  [ -s "$work/output.wav" ] || fail "the example host wrote no output"
else
  echo "the example hosts are not built: their block is not run"
fi
checked=$((checked + 1))

# The failure report: the same engine and the same fault, reported the way the README shows
# (its frame counts and what follows "raised in" are those of the run).
report_block=$(block_with '^veltra_process failed on engine')
[ -n "$report_block" ] || fail "no failure report block"
cat > "$work/report.c" <<'REPORT'
#include <stdio.h>
#include <stdlib.h>
#include <veltra.h>
static int32_t g_wanted = -1;
static int32_t tooMany(float* frames, int32_t wanted) {
  (void)frames;
  g_wanted = wanted;
  return wanted + 1;
}
int main(void) {
  veltra_Runtime* runtime;
  veltra_ThreadContext* thread;
  if (veltra_createRuntime(&runtime, &thread) != VELTRA_CONTEXT_OK) return 1;
  int64_t engine = veltra_createEngine(thread, 48000.0f, 2, 1.5, 2, 0.25f);
  float* out = malloc(sizeof(float) * 2 * veltra_getOutputChunkLength(thread, engine));
  int32_t n = out == NULL ? 0 : veltra_process(thread, engine, tooMany, out);
  printf("%lld %d %d\n", (long long)engine, (int)g_wanted, (int)n);
  free(out);
  veltra_destroyEngine(thread, engine);
  veltra_tearDownRuntime(thread);
  return 0;
}
REPORT
"$cc" "${strict[@]}" "${host_flags[@]}" -I"$prefix/include" "$work/report.c" -L"$prefix/$libdir" -lveltra \
  -o "$work/report" || fail "the report program"
read -r engine wanted result < <(LD_LIBRARY_PATH="$prefix/$libdir" "$work/report" 2> "$work/report.err")
[ "$result" = -1 ] || fail "a callback returning too much did not fail the process call"
actual=$(head -n 1 "$work/report.err")
expected=$(sed -E "s/engine [0-9]+ /engine $engine /; s/returned [0-9]+ frames, [0-9]+ wanted/returned $((wanted + 1)) frames, $wanted wanted/" "$report_block")
[ "${actual%% (raised in *}" = "${expected%% (raised in *}" ] \
  || fail "the failure report differs:"$'\n'"  README: $expected"$'\n'"  actual: $actual"
checked=$((checked + 1))

[ "$checked" = "$blocks" ] || fail "README.md has $blocks code blocks, this test knows $checked"
echo "README.md: all $blocks code blocks checked"
