// Paired measurements: the library and its baseline run in alternating batches within one
// benchmark, each batch timed in the calling thread's CPU time, so that whatever slows the
// machine down in a stretch of the run weighs on both alike and their ratio stays fair.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora_bench {

inline std::int64_t ThreadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// One side of a pair: an operation that returns false when it failed, its name in the
// counters, and how many units (calls, sales) one run of it does.
template <typename Operation>
struct Side {
    std::string counterName;  // per-unit time in nanoseconds
    Operation operation;
    std::int64_t unitsPerRun = 1;
};

template <typename Operation>
Side<Operation> MakeSide(std::string counterName, Operation operation, std::int64_t unitsPerRun = 1) {
    return Side<Operation>{std::move(counterName), std::move(operation), unitsPerRun};
}

namespace detail {

// Reading the thread clock costs about 2 us on some virtual machines: a batch lasts long
// enough to make that negligible.
inline constexpr std::int64_t kBatchNanoseconds = 2'000'000;

template <typename Operation>
bool TimeBatch(Operation& operation, std::int64_t runs, std::int64_t& nanoseconds) {
    const std::int64_t start = ThreadCpuNanoseconds();
    bool ok = true;
    for (std::int64_t i = 0; i < runs && ok; ++i) ok = operation();
    nanoseconds = ThreadCpuNanoseconds() - start;
    return ok;
}

// Runs the operation until a stretch of at least 0.2 ms has been timed, and returns how many
// runs fill one batch (at least one); 0 when the operation failed.
template <typename Operation>
std::int64_t RunsPerBatch(Operation& operation) {
    std::int64_t nanoseconds = 0;
    if (!TimeBatch(operation, 2, nanoseconds)) return 0;  // warm up
    for (std::int64_t runs = 1;; runs *= 2) {
        if (!TimeBatch(operation, runs, nanoseconds)) return 0;
        if (nanoseconds >= 200'000) {
            return std::max<std::int64_t>(1, kBatchNanoseconds * runs / std::max<std::int64_t>(1, nanoseconds));
        }
    }
}

}  // namespace detail

// The "min" aggregate over repetitions, beside Google Benchmark's mean, median and stddev.
inline double Minimum(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// Each iteration runs a batch of `measured` and a batch of `reference`, in turns which goes
// first. Reports the per-unit thread CPU time of both in nanoseconds and "ratio", measured
// over reference. The iteration time is the CPU time of both batches (use UseManualTime).
template <typename Measured, typename Reference>
void RunPaired(benchmark::State& state, Side<Measured> measured, Side<Reference> reference) {
    const std::int64_t measuredRuns = detail::RunsPerBatch(measured.operation);
    const std::int64_t referenceRuns = detail::RunsPerBatch(reference.operation);
    if (measuredRuns == 0 || referenceRuns == 0) {
        state.SkipWithError("an operation failed while the batches were sized");
        return;
    }
    std::int64_t measuredTotal = 0;
    std::int64_t referenceTotal = 0;
    std::int64_t measuredUnits = 0;
    std::int64_t referenceUnits = 0;
    bool measuredFirst = true;
    for (auto _ : state) {
        std::int64_t measuredNanoseconds = 0;
        std::int64_t referenceNanoseconds = 0;
        bool ok = true;
        if (measuredFirst) {
            ok = detail::TimeBatch(measured.operation, measuredRuns, measuredNanoseconds) &&
                 detail::TimeBatch(reference.operation, referenceRuns, referenceNanoseconds);
        } else {
            ok = detail::TimeBatch(reference.operation, referenceRuns, referenceNanoseconds) &&
                 detail::TimeBatch(measured.operation, measuredRuns, measuredNanoseconds);
        }
        if (!ok) {
            state.SkipWithError("an operation failed");
            return;
        }
        measuredFirst = !measuredFirst;
        measuredTotal += measuredNanoseconds;
        referenceTotal += referenceNanoseconds;
        measuredUnits += measuredRuns * measured.unitsPerRun;
        referenceUnits += referenceRuns * reference.unitsPerRun;
        state.SetIterationTime(static_cast<double>(measuredNanoseconds + referenceNanoseconds) * 1e-9);
    }
    if (measuredUnits == 0 || referenceUnits == 0) return;
    const double measuredPerUnit = static_cast<double>(measuredTotal) / static_cast<double>(measuredUnits);
    const double referencePerUnit = static_cast<double>(referenceTotal) / static_cast<double>(referenceUnits);
    state.counters[measured.counterName] = measuredPerUnit;
    state.counters[reference.counterName] = referencePerUnit;
    state.counters["ratio"] = measuredPerUnit / referencePerUnit;
}

}  // namespace velmora_bench
