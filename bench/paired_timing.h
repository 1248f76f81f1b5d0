// Paired measurements: the library and its baselines run in alternating batches within one
// benchmark, each batch timed in the calling thread's CPU time, so that whatever slows the
// machine down in a stretch of the run weighs on all of them alike and their ratios stay fair.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velmora_bench {

inline std::int64_t ThreadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// One side of a pair: an operation that returns false when it failed, its name ("library",
// "strict"), and how many units (calls, sales) one run of it does.
template <typename Operation>
struct Side {
    std::string name;
    Operation operation;
    std::int64_t unitsPerRun = 1;
};

template <typename Operation>
Side<Operation> MakeSide(std::string name, Operation operation, std::int64_t unitsPerRun = 1) {
    return Side<Operation>{std::move(name), std::move(operation), unitsPerRun};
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

// A side's batches, its operation's type hidden behind one call per batch (never per run).
struct BatchedSide {
    std::string name;
    std::int64_t unitsPerRun = 1;
    std::function<bool(std::int64_t runs, std::int64_t& nanoseconds)> timeBatch;
    std::int64_t runsPerBatch = 0;
    std::int64_t nanoseconds = 0;
    std::int64_t units = 0;

    double NanosecondsPerUnit() const {
        return units == 0 ? 0.0 : static_cast<double>(nanoseconds) / static_cast<double>(units);
    }
};

template <typename Operation>
BatchedSide Batched(Side<Operation>& side) {
    BatchedSide batched{side.name, side.unitsPerRun,
                        [&operation = side.operation](std::int64_t runs, std::int64_t& nanoseconds) {
                            return TimeBatch(operation, runs, nanoseconds);
                        }};
    batched.runsPerBatch = RunsPerBatch(side.operation);
    return batched;
}

}  // namespace detail

// The "min" aggregate over repetitions, beside Google Benchmark's mean, median and stddev.
inline double Minimum(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// The counter of the ratio of the measured side over the baseline `name`.
inline std::string RatioCounter(const std::string& baselineName) { return "ratio_" + baselineName; }

// Each iteration runs one batch of every side, the first side of the turn moving on by one
// each iteration. Reports the per-unit thread CPU time of every side in nanoseconds
// ("<name>_ns") and the measured side's time over each baseline's ("ratio_<name>"). The
// iteration time is the CPU time of all the batches (use UseManualTime).
template <typename Measured, typename... Baselines>
void RunPaired(benchmark::State& state, Side<Measured> measured, Side<Baselines>... baselines) {
    std::vector<detail::BatchedSide> sides;
    sides.push_back(detail::Batched(measured));
    (sides.push_back(detail::Batched(baselines)), ...);
    for (const detail::BatchedSide& side : sides) {
        if (side.runsPerBatch == 0) return state.SkipWithError(("the " + side.name + " side failed while its batches were sized").c_str());
    }
    std::size_t first = 0;
    for (auto _ : state) {
        std::int64_t iterationNanoseconds = 0;
        for (std::size_t turn = 0; turn < sides.size(); ++turn) {
            detail::BatchedSide& side = sides[(first + turn) % sides.size()];
            std::int64_t nanoseconds = 0;
            if (!side.timeBatch(side.runsPerBatch, nanoseconds)) {
                return state.SkipWithError(("the " + side.name + " side failed").c_str());
            }
            side.nanoseconds += nanoseconds;
            side.units += side.runsPerBatch * side.unitsPerRun;
            iterationNanoseconds += nanoseconds;
        }
        first = (first + 1) % sides.size();
        state.SetIterationTime(static_cast<double>(iterationNanoseconds) * 1e-9);
    }
    const double measuredPerUnit = sides.front().NanosecondsPerUnit();
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const double perUnit = sides[i].NanosecondsPerUnit();
        state.counters[sides[i].name + "_ns"] = perUnit;
        if (i > 0 && perUnit > 0) state.counters[RatioCounter(sides[i].name)] = measuredPerUnit / perUnit;
    }
}

}  // namespace velmora_bench
