#!/usr/bin/env bash
# Proof that the fuzz targets can fail: every target, built with a fault planted in the
# harness's view of the library, must crash from its seeds within the time limit, with the
# report that names the fault. Prints how fast each plant was caught.
#   bash scripts/fuzz-self-test.sh [seconds per target, default 60]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
limit=${1:-60}
out=${VELMORA_FUZZ_PLANTS_DIR:-$root/build-fuzz-plants}

# Each plant (fuzz/fuzz_session.cpp) and the report it must give (extended regular
# expressions, all of them).
plants=(overrun overrun_at_fit byte_after_text unterminated_record)
expected_reports() {
  case $1 in
    overrun | overrun_at_fit)
      printf '%s\n' 'ERROR: AddressSanitizer: SEGV on unknown address' 'The signal is caused by a WRITE memory access' ;;
    byte_after_text) printf '%s\n' '^velmora fuzz check: QOR_[A-Z_]+: a byte written after the text.s end' ;;
    unterminated_record)
      printf '%s\n' '^velmora fuzz check: QOR_[A-Z_]+: the text ends inside a record \(no line feed\)' ;;
  esac
}
# A sale is signed only with room for the largest answer besides its records: its text never
# fills the buffer, so a fault at the fit cannot show there.
applies() { [ "$1/$2" != fuzz_sign_answer/overrun_at_fit ]; }

bash "$root/scripts/install-packages.sh"
mkdir -p "$out"
CC=clang CXX=clang++ cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_FUZZ_PLANTS=ON -DVELMORA_TESTS=OFF -DVELMORA_QORSIM=OFF \
  -DVELMORA_CLI=OFF >"$out/configure.log" || { cat "$out/configure.log"; exit 1; }
planted_targets=()
for seeds in "$root"/fuzz/corpus/*/; do
  for plant in "${plants[@]}"; do
    if applies "$(basename "$seeds")" "$plant"; then planted_targets+=("$(basename "$seeds")-$plant"); fi
  done
done
cmake --build "$out" --parallel "${VELMORA_BUILD_JOBS:-$(nproc)}" --target "${planted_targets[@]}"

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
failed=0
for plant in "${plants[@]}"; do
  for seeds in "$root"/fuzz/corpus/*/; do
    target=$(basename "$seeds")
    if ! applies "$target" "$plant"; then
      printf '%-24s %-20s does not apply: a sale never fills its buffer\n' "$target" "$plant"
      continue
    fi
    work="$out/self-test/$plant/$target"
    rm -rf "$work"
    mkdir -p "$work/corpus"
    cp "$seeds"* "$work/corpus/"
    start=$(date +%s%N)
    status=0
    "$out/bin/$target-$plant" -max_total_time="$limit" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1 || status=$?
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    if [ "$status" -eq 0 ]; then
      echo "FAIL: $target with the plant $plant: not caught within $limit s" >&2
      failed=1
      continue
    fi
    reported=1
    while IFS= read -r report; do
      if ! grep -qE "$report" "$work/log"; then
        tail -n 30 "$work/log"
        echo "FAIL: $target with the plant $plant: crashed (status $status) without the report: $report" >&2
        reported=0
      fi
    done < <(expected_reports "$plant")
    if [ "$reported" -eq 0 ]; then
      failed=1
      continue
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
    printf '%-24s %-20s caught in %d.%03d s after %s runs\n' "$target" "$plant" \
      $((elapsed_ms / 1000)) $((elapsed_ms % 1000)) "${runs:-?}"
  done
done
[ "$failed" -eq 0 ] || exit 1
echo "every plant was caught"
