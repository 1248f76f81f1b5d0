// The benchmark program: Google Benchmark's console output, then a summary of every "ratio"
// counter (min and median over the repetitions) beside its target.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class RatioSummaryReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a log or a pipe gets plain text.
    RatioSummaryReporter() : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto ratio = run.counters.find("ratio");
            if (run.error_occurred || ratio == run.counters.end()) continue;
            const std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            Summary& summary = summaries_[name];
            summary.target = run.report_label;
            summary.repetitions = run.repetitions;
            if (run.run_type == Run::RT_Aggregate) {
                summary.aggregates[run.aggregate_name] = ratio->second.value;
            } else {
                summary.runs.push_back(ratio->second.value);
            }
        }
    }

    void Finalize() override {
        benchmark::ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        std::fprintf(out, "\nRatios (library / baseline; AddItemPerCall: per call at 10,000 / at 100)\n");
        std::fprintf(out, "%-34s %8s %8s %5s  %s\n", "benchmark", "min", "median", "runs", "target");
        for (const auto& [name, summary] : summaries_) {
            const auto minimum = summary.aggregates.find("min");
            const auto median = summary.aggregates.find("median");
            if (minimum != summary.aggregates.end() && median != summary.aggregates.end()) {
                std::fprintf(out, "%-34s %8.2f %8.2f %5lld  %s\n", name.c_str(), minimum->second, median->second,
                             static_cast<long long>(summary.repetitions), summary.target.c_str());
            } else if (summary.runs.size() == 1) {
                std::fprintf(out, "%-34s %8.2f %8s %5d  %s\n", name.c_str(), summary.runs.front(), "-", 1,
                             summary.target.c_str());
            }
        }
    }

private:
    struct Summary {
        std::string target;
        std::int64_t repetitions = 1;
        std::map<std::string, double> aggregates;
        std::vector<double> runs;
    };
    std::map<std::string, Summary> summaries_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
