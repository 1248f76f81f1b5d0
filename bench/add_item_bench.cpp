// QOR_ADD_ITEM per call with short lists and with long ones: filling a list to 100 items a
// hundred times against filling one list to 10,000 items, the same 10,000 calls on each side.
// A call that costs more the longer the list already is shows as a ratio above 1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_host.h"
#include "paired_timing.h"

namespace velmora_bench {
namespace {

constexpr std::size_t kShortList = 100;
constexpr std::size_t kLongList = 10'000;

// Adds all the items, in lists of `size`; each list ends with QOR_RESET_ITEMS, which costs
// next to nothing beside the calls. Both sides add the very same items.
bool FillLists(const velmora_host::VelmoraExports& api, const std::vector<SaleItem>& items, std::size_t size) {
    for (std::size_t first = 0; first < items.size(); first += size) {
        for (std::size_t i = first; i < first + size && i < items.size(); ++i) {
            if (AddItem(api, items[i]) != RC_OK) return false;
        }
        if (api.QOR_RESET_ITEMS() != RC_OK) return false;
    }
    return true;
}

void AddItemPerCall(benchmark::State& state) {
    BenchHost& host = BenchHost::Get();
    if (!host.Ready()) return state.SkipWithError(host.Error().c_str());
    const velmora_host::VelmoraExports& api = host.Api();
    const std::vector<SaleItem> items = Items(kLongList);
    state.SetLabel("target <= 1.2");
    RunPaired(state,
              MakeSide("per_call_10000_ns", [&] { return FillLists(api, items, kLongList); }, kLongList),
              MakeSide("per_call_100_ns", [&] { return FillLists(api, items, kShortList); }, kLongList));
}

BENCHMARK(AddItemPerCall)->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Minimum);

}  // namespace
}  // namespace velmora_bench
