// The library as a host loads it, with the canned reader driver behind it, both found beside
// the benchmark program whatever the working folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velmora_host.h"

namespace velmora_bench {

// The folder of the running program: the build puts the library and the drivers there.
std::string ProgramFolder();

// Room for the records of the largest sale and report the benchmarks make.
inline constexpr std::uint32_t kOutputSize = 64 * 1024;

class BenchHost {
public:
    // Loaded once per process; Error() tells why when it could not be.
    static BenchHost& Get();

    bool Ready() const noexcept { return error_.empty(); }
    const std::string& Error() const noexcept { return error_; }
    const velmora_host::VelmoraExports& Api() const noexcept { return api_; }
    char* Output() noexcept { return output_.data(); }
    const char* Output() const noexcept { return output_.data(); }
    // The answer the canned driver gives to every report command from now on.
    void SetReportAnswer(const std::string& answer) const { setReportAnswer_(answer.c_str()); }

private:
    BenchHost();

    velmora_host::DynamicLibrary library_;
    velmora_host::DynamicLibrary driver_;
    velmora_host::VelmoraExports api_;
    void (*setReportAnswer_)(const char*) = nullptr;
    std::vector<char> output_ = std::vector<char>(kOutputSize);
    std::string error_;
};

// One sale line's thirteen QOR_ADD_ITEM texts.
struct SaleItem {
    std::string quantity;
    std::string text;
    std::string amount1;
    std::string amount2;
};

// Item number `index` of a till roll: a quantity, "Item <n>" and one or two amounts.
SaleItem ItemNumber(std::size_t index);
std::vector<SaleItem> Items(std::size_t count);

// QOR_ADD_ITEM with the item's texts; the result code.
std::int32_t AddItem(const velmora_host::VelmoraExports& api, const SaleItem& item);

// The value of the first record "tag;value" in the records, or an empty text.
std::string RecordValue(const std::string& records, const std::string& tag);

}  // namespace velmora_bench
