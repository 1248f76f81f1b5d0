#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time, starting from the seeds in
# fuzz/corpus. A longer campaign: bash scripts/fuzz.sh 600 (seconds per target).
# scripts/fuzz-self-test.sh shows that the targets' checks catch planted faults.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
out=${VELMORA_FUZZ_DIR:-$root/build-fuzz}

bash "$root/scripts/install-packages.sh"
mkdir -p "$out"
CC=clang CXX=clang++ cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF -DVELMORA_QORSIM=OFF -DVELMORA_CLI=OFF >"$out/configure.log" ||
  { cat "$out/configure.log"; exit 1; }
cmake --build "$out" --parallel "${VELMORA_BUILD_JOBS:-$(nproc)}"

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
for seeds in "$root"/fuzz/corpus/*/; do
  target=$(basename "$seeds")
  corpus="$out/corpus/$target"
  mkdir -p "$corpus" "$out/findings/$target"
  cp -n "$seeds"* "$corpus"/ 2>/dev/null || true
  echo "--- $target: $seconds s"
  "$out/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/findings/$target/" -print_final_stats=1 "$corpus" 2>"$out/$target.log" ||
    { tail -n 60 "$out/$target.log"; echo "FAIL: $target found a crash, a leak or a hang" >&2; exit 1; }
  grep -E '^stat::number_of_executed_units|^Done' "$out/$target.log" | tr '\n' ' '
  echo
done
echo "fuzzing passed"
