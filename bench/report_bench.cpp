// QOR_REPORT with a signed report answer (rate groups E1..E6, again and again in the longer
// ones, the fixed groups E7..E9 and a signature) against one plain pass over the same answer
// text that turns it into bytes three characters at a time ("0A 1B ..."), checking every digit
// and space, as the library's own reader of the driver's text does. A module sends at most
// about 250 bytes in a short answer: 160 and 256 bytes are the sizes that occur, 1024 the
// largest answer the decoder takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_host.h"
#include "paired_timing.h"
#include "plain_codecs.h"

namespace velmora_bench {
namespace {

struct RateGroup {
    Bytes bytes;
    std::size_t records = 0;  // one per element or mark
};

// Rate group `index`: a total D8, every other group a negative part D9, the rate DB, and now
// and then the marks DD (overflow) and DE (rate changed).
RateGroup RateGroupNumber(std::size_t index) {
    static constexpr std::uint8_t kRates[6][2] = {{0x20, 0x00}, {0x10, 0x00}, {0x13, 0x00},
                                                  {0x00, 0x00}, {0x00, 0x00}, {0x00, 0x00}};
    const std::size_t amount = 10000 + index * 7919 % 90000;  // five digits
    auto digit = [amount](int position) {  // position 0 is the first of the five digits
        std::size_t value = amount;
        for (int i = position; i < 4; ++i) value /= 10;
        return static_cast<std::uint8_t>(value % 10);
    };
    Bytes elements = {0xD8, 0x03, static_cast<std::uint8_t>(digit(0) << 4 | digit(1)),
                      static_cast<std::uint8_t>(digit(2) << 4 | digit(3)),
                      static_cast<std::uint8_t>(digit(4) << 4 | 0x0C)};
    if (index % 2 == 1) {
        elements.insert(elements.end(), {0xD9, 0x02, static_cast<std::uint8_t>(digit(3)),
                                         static_cast<std::uint8_t>(digit(4) << 4 | 0x0D)});
    }
    const std::size_t slot = index % 6;
    elements.insert(elements.end(), {0xDB, 0x02, kRates[slot][0], kRates[slot][1]});
    if (index % 7 == 3) elements.insert(elements.end(), {0xDD, 0x00});
    if (index % 11 == 5) elements.insert(elements.end(), {0xDE, 0x00});
    RateGroup group;
    group.bytes = {static_cast<std::uint8_t>(0xE1 + slot), static_cast<std::uint8_t>(elements.size())};
    group.bytes.insert(group.bytes.end(), elements.begin(), elements.end());
    group.records = 2 + (index % 2 == 1) + (index % 7 == 3) + (index % 11 == 5);
    return group;
}

struct ReportAnswer {
    std::string text;  // spaced hex, as a driver hands it over
    std::size_t records = 0;
};

// A valid report answer of exactly `size` bytes; the signature takes up what the groups leave.
ReportAnswer ReportAnswerOfSize(std::size_t size) {
    const Bytes header = {0xC0, 0x01, 0x02, 0xC4, 0x03, 0x51, 0x4F, 0x52, 0xC5, 0x02,
                          0x01, 0x00, 0xCC, 0x01, 0x05, 0xCB, 0x01, 0x07};
    const Bytes fixedGroups = {0xE7, 0x07, 0xD8, 0x01, 0x5C, 0xDC, 0x02, 0x00, 0x0A,
                               0xE8, 0x07, 0xD8, 0x01, 0x1D, 0xDC, 0x01, 0x03,
                               0xE9, 0x0B, 0xD8, 0x02, 0x99, 0x9C, 0xDC, 0x05, 0x01, 0x00, 0x00, 0x00, 0x02};
    constexpr std::size_t kLargestGroup = 19;
    constexpr std::size_t kSignatureBytes = 64;
    std::size_t records = 5 + 6 + 1;  // C0 C4 C5 CC CB, two per fixed group, 9E

    Bytes bytes = header;
    for (std::size_t index = 0;
         bytes.size() + kLargestGroup + fixedGroups.size() + 2 + kSignatureBytes <= size; ++index) {
        const RateGroup group = RateGroupNumber(index);
        records += group.records;
        bytes.insert(bytes.end(), group.bytes.begin(), group.bytes.end());
    }
    bytes.insert(bytes.end(), fixedGroups.begin(), fixedGroups.end());
    const std::size_t signature = size - bytes.size() - 2;
    bytes.push_back(0x9E);
    bytes.push_back(static_cast<std::uint8_t>(signature));
    for (std::size_t i = 0; i < signature; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 29 + 7));

    static constexpr char kDigits[] = "0123456789ABCDEF";
    ReportAnswer answer;
    answer.records = records;
    answer.text.reserve(bytes.size() * 3);
    for (const std::uint8_t byte : bytes) {
        if (!answer.text.empty()) answer.text.push_back(' ');
        answer.text.push_back(kDigits[byte >> 4]);
        answer.text.push_back(kDigits[byte & 15]);
    }
    return answer;
}

void ReportDecode(benchmark::State& state) {
    BenchHost& host = BenchHost::Get();
    if (!host.Ready()) return state.SkipWithError(host.Error().c_str());
    const velmora_host::VelmoraExports& api = host.Api();
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const ReportAnswer answer = ReportAnswerOfSize(size);
    host.SetReportAnswer(answer.text);
    char* output = host.Output();
    auto report = [&api, output] { return api.QOR_REPORT("2024", "5", "17", "14", "30", "N", output) == RC_OK; };
    if (!report()) return state.SkipWithError("QOR_REPORT failed");
    const std::string records = output;
    if (static_cast<std::size_t>(std::count(records.begin(), records.end(), '\n')) != answer.records) {
        return state.SkipWithError("QOR_REPORT gave another number of records than the answer holds");
    }

    Bytes bytes(size);
    auto hexPass = [&answer, &bytes, size] {
        const std::ptrdiff_t count = ReadSpacedHex(answer.text, bytes.data());
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
        return count == static_cast<std::ptrdiff_t>(size);
    };
    RunPaired(state, MakeSide("library", report), MakeSide("hex", hexPass));
}

BENCHMARK(ReportDecode)->ArgName("answer_bytes")->Arg(160)->Arg(256)->Arg(1024)->UseManualTime()
    ->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Minimum);

}  // namespace
}  // namespace velmora_bench
