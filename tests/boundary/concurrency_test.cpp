// Calls from several threads at once take turns inside the library; a call that comes back
// into the library from the reader driver is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/library_fixture.h"
#include "support/records.h"
#include "support/working_module.h"

namespace velmora_test {
namespace {

constexpr int kThreads = 8;

// One export as a host calls it, with the result it must give.
struct ExportCall {
    std::string name;
    std::function<int32_t(char* output)> call;
    int32_t expected;
    bool writesOutput;
};

// Whether the text is a sequence of whole "tag;value\n" records.
bool IsWholeRecords(const std::string& text) {
    if (!text.empty() && text.back() != '\n') return false;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (text.find(';', start) >= end) return false;
        start = end + 1;
    }
    return true;
}

class ConcurrencyTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        LoadFakeDriver();
        ScriptWorkingModule(fake_);
        // The driver's log would grow without end; the calls are checked by their results.
        fake_.SetLogging(false);
        ASSERT_EQ(api_.QOR_SET_USS("2000", "1000", "0", "0", "0", "0", "N"), RC_OK);
    }

    std::vector<ExportCall> EveryExport() {
        const velmora_host::VelmoraExports& api = api_;
        const std::string driver = DriverName("fakereader");
        return {
            {"QOR_INFORMATION", [&api](char* out) { return api.QOR_INFORMATION(out); }, RC_OK, true},
            {"QOR_BOOKED_MONTHS", [&api](char* out) { return api.QOR_BOOKED_MONTHS(out); }, RC_OK, true},
            {"QOR_CERTIFICATE", [&api](char* out) { return api.QOR_CERTIFICATE(out); }, RC_OK, true},
            {"QOR_REPORT", [&api](char* out) { return api.QOR_REPORT("2024", "5", "31", "9", "7", "Y", out); },
             RC_OK, true},
            {"QOR_REPORT_SPAN",
             [&api](char* out) { return api.QOR_REPORT_SPAN("2024", "5", "31", "9", "7", "000001", "000002", out); },
             RC_OK, true},
            {"QOR_ACTIVATE", [&api](char* out) { return api.QOR_ACTIVATE("2024", "5", "31", "9", "7", "ABC123", out); },
             RC_OK, true},
            {"QOR_DEACTIVATE", [&api](char* out) { return api.QOR_DEACTIVATE(1, 2, 3, 4, 5, out); }, RC_NOT_AVAILABLE,
             true},
            {"QOR_SET_USS", [&api](char*) { return api.QOR_SET_USS("2000", "1000", "0", "0", "0", "0", "N"); }, RC_OK,
             false},
            {"QOR_ADD_ITEM",
             [&api](char*) { return api.QOR_ADD_ITEM("", "", "bread", "", "", "250", "", "", "", "", "", "", ""); },
             RC_OK, false},
            {"QOR_TRANSACTION",
             [&api](char* out) { return api.QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N", out); },
             RC_OK, true},
            {"QOR_RESET_ITEMS", [&api](char*) { return api.QOR_RESET_ITEMS(); }, RC_OK, false},
            {"HW_SW_VERSION", [&api](char*) { return api.HW_SW_VERSION(5); }, 1005, false},
            {"HW_TYPE", [&api](char*) { return api.HW_TYPE(6); }, 1006, false},
            {"SET_APPL_HANDLE", [&api](char*) { return api.SET_APPL_HANDLE(7); }, 1007, false},
            {"SET_DEBUG_MODE", [&api](char*) { return api.SET_DEBUG_MODE(0); }, 1000, false},
            {"LOAD_INTERFACE", [&api, driver](char*) { return api.LOAD_INTERFACE(driver.c_str()); }, RC_OK, false},
            {"SET_OUTPUT_SIZE", [&api](char*) { return api.SET_OUTPUT_SIZE(4096); }, RC_OK, false},
        };
    }
};

TEST_F(ConcurrencyTest, EightThreadsCallingEveryExportGetWholeRecordsAndTheirOwnResults) {
    const std::vector<ExportCall> calls = EveryExport();
    // Each card operation's records alone, as the scripted module gives them every time.
    std::vector<std::string> alone(calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        buffer_.assign(4096, '\x7f');
        ASSERT_EQ(calls[i].call(Output()), calls[i].expected) << calls[i].name;
        if (calls[i].writesOutput) alone[i] = OutputString();
    }

    std::vector<std::vector<std::string>> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<char> buffer(4096);
            for (int round = 0; round < 40; ++round) {
                for (std::size_t k = 0; k < calls.size(); ++k) {
                    // Each thread starts at another export, so that different ones overlap.
                    const std::size_t index = (k + static_cast<std::size_t>(t) * 2) % calls.size();
                    const ExportCall& c = calls[index];
                    buffer.assign(4096, '\x7f');
                    const int32_t result = c.call(buffer.data());
                    if (result != c.expected) {
                        failures[t].push_back(c.name + " returned " + std::to_string(result));
                    }
                    if (!c.writesOutput) continue;
                    const std::string text(buffer.data());
                    if (!IsWholeRecords(text)) failures[t].push_back(c.name + " left a torn text: " + text);
                    // A sale carries whatever items were added until it ran; every other
                    // operation returns exactly its records.
                    if (c.name == "QOR_TRANSACTION") {
                        if (Tags(SplitRecords(text)) != Tags(SplitRecords(alone[index]))) {
                            failures[t].push_back("a sale's records are not the receipt's: " + text);
                        }
                    } else if (text != alone[index]) {
                        failures[t].push_back(c.name + " returned other records: " + text);
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_THAT(failures[t], ::testing::IsEmpty()) << "thread " << t;
    }
}

TEST_F(ConcurrencyTest, SalesEachBuiltUnderTheHostsLockCarryTheirOwnItem) {
    const auto sell = [this](const std::string& item, char* output) {
        const int32_t added = api_.QOR_ADD_ITEM("", "", item.c_str(), "", "", "250", "", "", "", "", "", "", "");
        const int32_t signedSale = api_.QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N", output);
        return added == RC_OK ? signedSale : added;
    };
    // Each thread's receipt, made before any thread runs.
    std::vector<std::string> receipts(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        buffer_.assign(4096, '\x7f');
        ASSERT_EQ(sell("item" + std::to_string(t), Output()), RC_OK);
        receipts[t] = OutputString();
    }

    std::mutex saleLock;  // the host's: a sale spans several calls
    std::vector<int> wrongSales(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<char> buffer(4096);
            for (int sale = 0; sale < 50; ++sale) {
                int32_t result = 0;
                {
                    std::lock_guard<std::mutex> lock(saleLock);
                    result = sell("item" + std::to_string(t), buffer.data());
                }
                // Other threads' calls between the sales must not matter.
                api_.QOR_INFORMATION(nullptr);
                if (result != RC_OK || std::string(buffer.data()) != receipts[t]) ++wrongSales[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_THAT(wrongSales, ::testing::Each(0));
}

// The driver calls back into the library from CARD_APDU, as a badly written driver (or a
// host callback inside one) might.
const velmora_host::VelmoraExports* nestedApi = nullptr;
std::vector<int32_t> nestedResults;
char nestedOutput[16];
std::string nestedDriverName;

void CallBackIntoTheLibrary() {
    nestedResults.push_back(nestedApi->QOR_INFORMATION(nestedOutput));
    nestedResults.push_back(nestedApi->QOR_ADD_ITEM("", "", "x", "", "", "1", "", "", "", "", "", "", ""));
    nestedResults.push_back(nestedApi->QOR_RESET_ITEMS());
    nestedResults.push_back(nestedApi->HW_SW_VERSION(1));
    nestedResults.push_back(nestedApi->SET_OUTPUT_SIZE(1));
    nestedResults.push_back(nestedApi->LOAD_INTERFACE(nestedDriverName.c_str()));
    nestedResults.push_back(nestedApi->QOR_DEACTIVATE(0, 0, 0, 0, 0, nestedOutput));
}

TEST_F(ConcurrencyTest, ACallFromInsideTheDriverIsRefusedAndTheOuterCallCompletes) {
    ASSERT_EQ(api_.QOR_INFORMATION(Output()), RC_OK);
    const std::string information = OutputString();

    nestedApi = &api_;
    nestedResults.clear();
    nestedDriverName = DriverName("fakereader2");
    std::fill(std::begin(nestedOutput), std::end(nestedOutput), '\x7f');
    fake_.SetCallback(&CallBackIntoTheLibrary);
    ASSERT_EQ(api_.QOR_ADD_ITEM("", "", "bread", "", "", "250", "", "", "", "", "", "", ""), RC_OK);
    buffer_.assign(4096, '\x7f');
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), RC_OK);
    fake_.SetCallback(nullptr);

    EXPECT_EQ(OutputString(), information);
    EXPECT_THAT(nestedResults, ::testing::ElementsAre(RC_REENTRANT_CALL, RC_REENTRANT_CALL, RC_REENTRANT_CALL,
                                                      RC_REENTRANT_CALL, RC_REENTRANT_CALL, RC_REENTRANT_CALL,
                                                      RC_REENTRANT_CALL));
    EXPECT_THAT(nestedOutput, ::testing::Each('\x7f')) << "a refused call writes nothing";
    // Nothing the refused calls asked for happened, and the library serves this thread again.
    EXPECT_EQ(api_.HW_SW_VERSION(1), 1001) << "the first driver is still the one in use";
    ASSERT_EQ(api_.QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N", Output()), RC_OK);
    EXPECT_THAT(SplitRecords(OutputString()), ::testing::Contains(Record("ITL", "oAExogVicmVhZLECJQw=")))
        << "the item list holds the one item, the output size is unchanged";
}

}  // namespace
}  // namespace velmora_test
