#!/usr/bin/env bash
# The CPU benchmark, on a fresh Debian 12 machine as root: installs what it needs, builds a
# Release build with the benchmark in build-bench/ and runs it; the ratios come last.
#   bench.sh [benchmark options]   e.g. --benchmark_filter=Sale --benchmark_repetitions=10
#   VELMORA_BENCH_BUILD_DIR        build folder (default: build-bench in the repository)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELMORA_BENCH_BUILD_DIR:-$root/build-bench}

bash "$root/scripts/install-packages.sh" bench

mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCHMARK=ON \
  -DVELMORA_TESTS=OFF -DVELMORA_CLI=OFF -DVELMORA_QORSIM=OFF >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --parallel "$(nproc)" --target velmora_bench

# Each ratio is measured within one run (library and baseline in alternating batches); the
# repetitions give its min and median.
"$build/bin/velmora_bench" --benchmark_repetitions=5 --benchmark_display_aggregates_only=true \
  --benchmark_out="$build/bench.json" --benchmark_out_format=json "$@"
echo "All runs: $build/bench.json"
