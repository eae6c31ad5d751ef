#!/usr/bin/env bash
# Builds the library and the example hosts, generates a short chord and stretches it through
# the C interface. Run from anywhere: bash scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build-demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRA_TESTS=OFF -DVELTRA_BENCH=OFF \
  -DVELTRA_EXAMPLES=ON > "$build.log" 2>&1 || { cat "$build.log"; exit 1; }
cmake --build "$build" --target veltra veltra_tone veltra_stretch

library=$(ls "$build"/src/veltra/libveltra.so.*.*.* | head -n 1)
echo
echo "The library run as a program:"
"$library"

out=out/demo
mkdir -p "$out"
echo
"$build/examples/veltra_tone" "$out/chord.wav" 3
"$build/examples/veltra_stretch" -r 1.5 -q 3 "$out/chord.wav" "$out/chord-slower.wav"
"$build/examples/veltra_stretch" -r 0.75 -q 1 "$out/chord.wav" "$out/chord-faster.wav"
echo
echo "Done. Listen to the results in $(pwd)/$out:"
echo "  chord.wav         the generated input (3 s)"
echo "  chord-slower.wav  1.5 times as long, same pitch (quality 3)"
echo "  chord-faster.wav  0.75 times as long, same pitch (quality 1)"
