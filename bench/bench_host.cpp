#include "bench_host.h"

#include <filesystem>
#include <system_error>

namespace velmora_bench {
namespace {

constexpr const char* kDriverBaseName = "cannedreader";

}  // namespace

std::string ProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : program.parent_path().string();
}

BenchHost& BenchHost::Get() {
    static BenchHost host;
    return host;
}

BenchHost::BenchHost() {
    const std::string folder = ProgramFolder() + "/";
    const std::string libraryPath = folder + velmora_host::VelmoraFileName();
    if (!library_.Open(libraryPath)) {
        error_ = "cannot load " + libraryPath + ": " + library_.Error();
        return;
    }
    std::string missing;
    if (!velmora_host::BindExports(library_, api_, &missing)) {
        error_ = libraryPath + " lacks the export " + missing;
        return;
    }
    // The same file that LOAD_INTERFACE loads, so both share one copy of the driver.
    const std::string driverName = folder + kDriverBaseName;
    const std::string driverPath = driverName + velmora_host::DriverSuffix();
    if (!driver_.Open(driverPath) || !driver_.Bind(setReportAnswer_, "CANNED_SET_REPORT_ANSWER")) {
        error_ = "cannot load the canned driver " + driverPath + ": " + driver_.Error();
        return;
    }
    if (api_.SET_OUTPUT_SIZE(kOutputSize) != RC_OK || api_.LOAD_INTERFACE(driverName.c_str()) != RC_OK) {
        error_ = "LOAD_INTERFACE(" + driverName + ") failed";
        return;
    }
    if (api_.QOR_SET_USS("2000", "1000", "1300", "0", "0", "0", "N") != RC_OK) {
        error_ = "QOR_SET_USS failed";
    }
}

SaleItem ItemNumber(std::size_t index) {
    static constexpr const char* kQuantities[] = {"1", "2", "0.5", "1", "3"};
    SaleItem item;
    item.quantity = kQuantities[index % std::size(kQuantities)];
    item.text = "Item " + std::to_string(index + 1);
    item.amount1 = std::to_string(129 + (index * 37) % 2000);
    // Every third line also books an amount at the second rate.
    if (index % 3 == 2) item.amount2 = std::to_string(50 + index % 90);
    return item;
}

std::vector<SaleItem> Items(std::size_t count) {
    std::vector<SaleItem> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) items.push_back(ItemNumber(i));
    return items;
}

std::int32_t AddItem(const velmora_host::VelmoraExports& api, const SaleItem& item) {
    return api.QOR_ADD_ITEM(item.quantity.c_str(), "", item.text.c_str(), "", "", item.amount1.c_str(),
                            item.amount2.c_str(), "", "", "", "", "", "");
}

std::string RecordValue(const std::string& records, const std::string& tag) {
    const std::string start = tag + ";";
    std::size_t line = 0;
    while (line < records.size()) {
        std::size_t end = records.find('\n', line);
        if (end == std::string::npos) end = records.size();
        if (records.compare(line, start.size(), start) == 0) {
            return records.substr(line + start.size(), end - line - start.size());
        }
        line = end + 1;
    }
    return "";
}

}  // namespace velmora_bench
