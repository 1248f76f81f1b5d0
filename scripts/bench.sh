#!/usr/bin/env bash
# The benchmarks, on a fresh Debian 12 machine as root: installs what they need, builds a
# Release build in build-bench/ and runs
#   1. the CPU benchmark (velmora_bench): the library against its baselines, ratios last;
#   2. the end-to-end benchmark (velmora_end_to_end): sales through the emulator's driver in
#      this process, and through velmora_pcsc, a private pcscd and the virtual card
#      (skipped, with a line saying why, where pcscd cannot run).
#
#   bench.sh [--cpu | --end-to-end] [CPU benchmark options]
#                              e.g. --cpu --benchmark_filter=Sale --benchmark_repetitions=10
#   VELMORA_BENCH_BUILD_DIR    build folder (default: build-bench in the repository)
#   VELMORA_BENCH_JOBS         parallel build jobs (default: every processor)
#   VELMORA_BENCH_SECONDS      sampling time of each end-to-end row (default 3)
#   VELMORA_BENCH_STATE_DIR    where the emulated modules' folders go (default /dev/shm, in
#                              memory; else TMPDIR or /tmp)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELMORA_BENCH_BUILD_DIR:-$root/build-bench}
seconds=${VELMORA_BENCH_SECONDS:-3}
pcsc_environment=$root/tests/qorsim/pcsc-environment.sh

parts=all
case "${1:-}" in
  --cpu) parts=cpu; shift ;;
  --end-to-end) parts=end-to-end; shift ;;
esac
if [ "$parts" = end-to-end ] && [ $# -gt 0 ]; then
  echo "bench.sh: options go to the CPU benchmark only" >&2
  exit 2
fi

bash "$root/scripts/install-packages.sh" bench

mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCHMARK=ON \
  -DVELMORA_TESTS=OFF -DVELMORA_CLI=OFF -DVELMORA_QORSIM=ON -DVELMORA_PCSC=ON >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --parallel "${VELMORA_BENCH_JOBS:-$(nproc)}" --target velmora_bench velmora_end_to_end

if [ "$parts" != end-to-end ]; then
  # Each ratio is measured within one run (library and baselines in alternating batches); the
  # repetitions give its min and median.
  "$build/bin/velmora_bench" --benchmark_repetitions=5 --benchmark_display_aggregates_only=true \
    --benchmark_out="$build/bench.json" --benchmark_out_format=json "$@"
  echo "All runs: $build/bench.json"
fi
[ "$parts" = cpu ] && exit 0

# The emulated module flushes its files at every sale: on a disk shared with other work that
# is the slowest and noisiest part of a sale, and no part of the path measured, so its folders
# go to memory (tmpfs) where there is one.
state_parent=${VELMORA_BENCH_STATE_DIR:-}
if [ -z "$state_parent" ]; then
  state_parent=${TMPDIR:-/tmp}
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then state_parent=/dev/shm; fi
fi
work=$(mktemp -d "$state_parent/velmora-bench.XXXXXX")
pcscd_started=no
cleanup() {
  if [ "$pcscd_started" = yes ]; then bash "$pcsc_environment" stop "$work/pcsc" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

end_to_end=$build/bin/velmora_end_to_end
table=$build/end-to-end.txt
echo
echo "End to end: wall time per operation. first: the first sale after loading (card started,"
echo "application selected, module information read; the module made beforehand); then sales one"
echo "after another for ${seconds} s (nearest-rank median, p10, p90). cmds: card commands the library"
echo "sent (CARD_APDU calls). The emulated module flushes its files at every sale; they are on"
echo "$(stat -f -c %T "$work") ($work)."
"$end_to_end" header | tee "$table"
# A first run makes the module (its key and certificate), as qorsim-vcard does when it starts.
QORSIM_HOME=$work/qorsim "$end_to_end" qorsim --seconds 0 >/dev/null
QORSIM_HOME=$work/qorsim "$end_to_end" qorsim --seconds "$seconds" | tee -a "$table"

# Through pcscd: root (for its namespaces), pcscd and vpcd.
skip=""
if [ "$(id -u)" != 0 ]; then
  skip="it needs root (pcscd runs in namespaces of its own)"
elif ! start_log=$(bash "$pcsc_environment" start "$work/pcsc" 2>&1); then
  skip="pcscd did not start: $(echo "$start_log" | tail -n 3 | tr '\n' ' ')"
fi
if [ -n "$skip" ]; then
  echo "sale through velmora_pcsc, pcscd and the virtual card: skipped, $skip" | tee -a "$table"
else
  pcscd_started=yes
  bash "$pcsc_environment" card "$work/pcsc" "$build/bin/qorsim-vcard"
  bash "$pcsc_environment" run "$work/pcsc" "$end_to_end" pcsc --seconds "$seconds" | tee -a "$table" || {
    echo "bench.sh: the sales through pcscd failed; the virtual card's log:" >&2
    tail -n 20 "$work/pcsc/card.log" >&2 || true
    exit 1
  }
fi
echo "Table: $table"
