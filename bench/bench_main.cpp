// The benchmark program: Google Benchmark's console output, then a summary of every ratio
// counter ("ratio_<baseline>": min and median over the repetitions) beside the targets.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kRatioPrefix = "ratio_";

class RatioSummaryReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a log or a pipe gets plain text.
    RatioSummaryReporter() : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            for (const auto& [counter, value] : run.counters) {
                if (!counter.starts_with(kRatioPrefix)) continue;
                Summary& summary = summaries_[name][counter.substr(kRatioPrefix.size())];
                summary.repetitions = run.repetitions;
                if (run.run_type == Run::RT_Aggregate) {
                    summary.aggregates[run.aggregate_name] = value.value;
                } else {
                    summary.runs.push_back(value.value);
                }
            }
            if (!run.report_label.empty()) targets_[name] = run.report_label;
        }
    }

    void Finalize() override {
        benchmark::ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        std::fprintf(out, "\nRatios: the library's time over each baseline's, min and median over the repetitions\n");
        std::fprintf(out, "%-34s %-9s %7s %7s %5s  %s\n", "benchmark", "baseline", "min", "median", "runs", "target");
        for (const auto& [name, baselines] : summaries_) {
            bool first = true;
            for (const auto& [baseline, summary] : baselines) {
                const std::string target = first && targets_.contains(name) ? targets_.at(name) : "";
                const char* shownName = first ? name.c_str() : "";
                first = false;
                const auto minimum = summary.aggregates.find("min");
                const auto median = summary.aggregates.find("median");
                if (minimum != summary.aggregates.end() && median != summary.aggregates.end()) {
                    std::fprintf(out, "%-34s %-9s %7.2f %7.2f %5lld  %s\n", shownName, baseline.c_str(), minimum->second,
                                 median->second, static_cast<long long>(summary.repetitions), target.c_str());
                } else if (summary.runs.size() == 1) {
                    std::fprintf(out, "%-34s %-9s %7.2f %7s %5d  %s\n", shownName, baseline.c_str(), summary.runs.front(),
                                 "-", 1, target.c_str());
                }
            }
        }
    }

private:
    struct Summary {
        std::int64_t repetitions = 1;
        std::map<std::string, double> aggregates;
        std::vector<double> runs;
    };
    // Benchmark, then baseline.
    std::map<std::string, std::map<std::string, Summary>> summaries_;
    std::map<std::string, std::string> targets_;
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
