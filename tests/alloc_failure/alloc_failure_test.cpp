// Exhausted memory inside the library, allocation by allocation: for each operation a host
// performs (a sale, reports and activation, the certificate, the information read, loading the
// driver), the library's Nth allocation fails, for N = 1, 2, ... until the operation makes no
// more. Each time the export that met the failure returns RC_OUT_OF_MEMORY, the exports before
// it are untouched, nothing leaks, and the whole operation then succeeds as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "failing_allocator.h"
#include "support/working_module.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_LEAK_CHECK 1
#endif
#endif
#ifdef VELMORA_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace velmora_test {
namespace {

namespace allocator = failing_allocator;
using allocator::Failing;

constexpr std::size_t kOutputCapacity = 8192;

struct Step {
    const char* name;
    std::function<int32_t(const velmora_host::VelmoraExports& api, char* output)> call;
    bool hasOutput = true;
    bool emptyTextOnFailure = false;  // a failed transaction returns no records
};

struct Outcome {
    int32_t result = 0;
    std::string text;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) { *out << outcome.result << " \"" << outcome.text << '"'; }

struct Operation {
    const char* name;
    std::vector<Step> steps;
    bool driverLoadedFirst = true;  // else the operation loads it
};

std::string SpacedHex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char pair[4];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, text.empty() ? "%02X" : " %02X", byte);
        text += pair;
    }
    return text;
}

const char* const kPausingDriver = "pausingreader";

// The steps allocate nothing of their own: every allocation inside them is the library's.
std::vector<Operation> Operations() {
    using Api = velmora_host::VelmoraExports;
    static const std::string driverName = DriverName(kPausingDriver);
    return {
        {"information",
         {{"QOR_INFORMATION", [](const Api& api, char* out) { return api.QOR_INFORMATION(out); }},
          {"QOR_BOOKED_MONTHS", [](const Api& api, char* out) { return api.QOR_BOOKED_MONTHS(out); }}}},
        {"certificate", {{"QOR_CERTIFICATE", [](const Api& api, char* out) { return api.QOR_CERTIFICATE(out); }}}},
        {"sale",
         {{"QOR_SET_USS", [](const Api& api, char*) { return api.QOR_SET_USS("2000", "1000", "0", "0", "0", "0", "N"); },
           false},
          // A marked item reads the module's generation on a fresh card.
          {"QOR_ADD_ITEM marked",
           [](const Api& api, char*) {
               return api.QOR_ADD_ITEM("2", "", "bread", "", "", "250", "-100", "", "", "", "", "5", "7");
           },
           false},
          {"QOR_ADD_ITEM",
           [](const Api& api, char*) {
               return api.QOR_ADD_ITEM("1.5", "milk", "whole milk", "Y", "", "", "120", "", "", "", "", "", "");
           },
           false},
          {"QOR_TRANSACTION",
           [](const Api& api, char* out) {
               return api.QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "Y", "N", out);
           },
           true, true}}},
        // Without a marked item the transaction reads the generation itself.
        {"sale without a marked item",
         {{"QOR_SET_USS", [](const Api& api, char*) { return api.QOR_SET_USS("2000", "700", "0", "0", "0", "0", "Y"); },
           false},
          {"QOR_ADD_ITEM",
           [](const Api& api, char*) {
               return api.QOR_ADD_ITEM("3", "", "apple", "", "Y", "", "45", "", "", "", "", "", "");
           },
           false},
          {"QOR_TRANSACTION",
           [](const Api& api, char* out) {
               return api.QOR_TRANSACTION("2024", "12", "31", "23", "59", "till 2", "N", "Y", out);
           },
           true, true}}},
        {"reports",
         {{"QOR_REPORT", [](const Api& api, char* out) { return api.QOR_REPORT("2024", "5", "31", "9", "7", "Y", out); }},
          {"QOR_REPORT_SPAN",
           [](const Api& api, char* out) {
               return api.QOR_REPORT_SPAN("2024", "5", "31", "9", "7", "000001", "000002", out);
           }},
          {"QOR_ACTIVATE",
           [](const Api& api, char* out) { return api.QOR_ACTIVATE("2024", "5", "31", "9", "7", "ABC123", out); }},
          // A code too long to live inside a string: its stars for the trace allocate.
          {"QOR_ACTIVATE with a long code",
           [](const Api& api, char* out) {
               return api.QOR_ACTIVATE("2024", "5", "31", "9", "7", "ABC123-DEF456-GHI789", out);
           }}}},
        {"driver",
         {{"LOAD_INTERFACE",
           [](const Api& api, char*) { return api.LOAD_INTERFACE(driverName.c_str()); }, false},
          {"QOR_INFORMATION", [](const Api& api, char* out) { return api.QOR_INFORMATION(out); }}},
         false},
    };
}

class AllocFailureTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        const std::string path = DriverName(kPausingDriver) + velmora_host::DriverSuffix();
        ASSERT_TRUE(pausing_.Open(path)) << pausing_.Error();
        using AttachFn = int32_t (*)(const char*, void (*)(int));
        AttachFn attach = nullptr;
        ASSERT_TRUE(pausing_.Bind(attach, "PAUSING_ATTACH"));
        const std::string fake = DriverName("fakereader") + velmora_host::DriverSuffix();
        ASSERT_EQ(attach(fake.c_str(), &allocator::PauseForDriver), 0);
    }

    // A fresh library, as at process start, with the working module behind the driver.
    void StartAfresh(const Operation& operation) {
        ReloadLibrary();
        fake_.Reset();
        fake_.SetLogging(false);
        // A version text too long to live inside its string: decoding it allocates.
        fake_.Script(kGetInformationData, 0, InformationAnswer("QOR T.2, a version text of some length"),
                     FAKE_ALWAYS);
        ScriptWorkingModule(fake_);
        // A certificate of three blocks: the read grows its text block by block.
        const std::vector<std::uint8_t> file = CertificateFile(600);
        for (std::size_t offset = 0; offset < file.size(); offset += 256) {
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "00 b0 %04X ", static_cast<unsigned>(offset));
            const std::size_t end = std::min(file.size(), offset + 256);
            fake_.Script(prefix, 0, SpacedHex({file.begin() + offset, file.begin() + end}), FAKE_PREFIX | FAKE_ALWAYS);
        }
        ASSERT_EQ(api_.SET_OUTPUT_SIZE(kOutputCapacity), RC_OK);
        if (operation.driverLoadedFirst) {
            ASSERT_EQ(api_.LOAD_INTERFACE(DriverName(kPausingDriver).c_str()), RC_OK);
        }
    }

    // The operation's steps as a host makes them, until one meets an injected failure: a host
    // stops there and tries again later.
    std::vector<Outcome> Perform(const Operation& operation) {
        std::vector<Outcome> outcomes;
        for (const Step& step : operation.steps) {
            std::vector<char> buffer(kOutputCapacity, '\x7f');
            Outcome outcome;
            {
                allocator::LibraryCall inside;
                outcome.result = step.call(api_, buffer.data());
            }
            if (step.hasOutput) outcome.text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
            outcomes.push_back(outcome);
            if (allocator::FailureInjected()) break;
        }
        return outcomes;
    }

    static void ExpectOutOfMemory(const Step& step, const Outcome& failed, const Outcome& expected) {
        EXPECT_EQ(failed.result, RC_OUT_OF_MEMORY) << step.name;
        if (step.emptyTextOnFailure) {
            EXPECT_EQ(failed.text, "") << step.name;
            return;
        }
        // The records made before the failure, whole, or none.
        EXPECT_EQ(expected.text.compare(0, failed.text.size(), failed.text), 0) << step.name << ": " << failed.text;
        EXPECT_TRUE(failed.text.empty() || failed.text.back() == '\n') << step.name << ": " << failed.text;
    }

    // Every allocation of the operation fails in turn; returns how many it makes. With the
    // trace on, a failure may meet a trace line instead: the line is lost, the call stands.
    long FailEachAllocation(const Operation& operation, Failing mode, bool traced = false) {
        StartAfresh(operation);
        allocator::CountOnly();
        const std::vector<Outcome> expected = Perform(operation);
        const long allocations = allocator::CountedAllocations();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].result, RC_OK) << operation.steps[i].name;
        }
        EXPECT_GT(allocations, 0) << "the library's allocations do not reach the test's operator new";

        for (long nth = 1; nth <= allocations; ++nth) {
            SCOPED_TRACE(std::string(operation.name) + ": allocation " + std::to_string(nth) + " of " +
                         std::to_string(allocations) + (mode == Failing::Once ? " fails" : " and later ones fail"));
            StartAfresh(operation);
            allocator::Arm(nth, mode);
            const std::vector<Outcome> failed = Perform(operation);
            const bool injected = allocator::FailureInjected();
            allocator::CountOnly();
            if (!injected) {
                ADD_FAILURE() << "the operation made fewer allocations than the first time";
                break;
            }
            const std::size_t last = failed.size() - 1;
            const Step& failing = operation.steps[last];
            for (std::size_t i = 0; i < last; ++i) EXPECT_EQ(failed[i], expected[i]) << operation.steps[i].name;
            // With the trace on the failure may have met a trace line: the call stands.
            if (!traced || failed[last] != expected[last]) ExpectOutOfMemory(failing, failed[last], expected[last]);
            // The library is usable again: the whole operation succeeds as the first time.
            EXPECT_EQ(Perform(operation), expected);
#ifdef VELMORA_LEAK_CHECK
            EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaked memory (report above)";
#endif
            if (HasFailure()) break;  // the first failing allocation tells enough
        }
        return allocations;
    }

    velmora_host::DynamicLibrary pausing_;
};

TEST_F(AllocFailureTest, EachAllocationFailingOnceGivesOutOfMemoryAndTheLibraryGoesOn) {
    for (const Operation& operation : Operations()) {
        const long allocations = FailEachAllocation(operation, Failing::Once);
        std::printf("%s: %ld allocations, each failed once\n", operation.name, allocations);
    }
}

TEST_F(AllocFailureTest, MemoryRunningOutForGoodGivesOutOfMemoryAndTheLibraryGoesOnWhenItIsBack) {
    for (const Operation& operation : Operations()) {
        const long allocations = FailEachAllocation(operation, Failing::FromThenOn);
        std::printf("%s: %ld allocations, memory ran out at each\n", operation.name, allocations);
    }
}

// The trace's lines allocate too: losing one must not cost the call, nor leak.
TEST_F(AllocFailureTest, WithTheTraceOnEachAllocationFailingOnceGivesOutOfMemoryOrLosesALine) {
    const std::string tracePath = ::testing::TempDir() + "velmora_alloc_failure_trace.log";
    ASSERT_EQ(setenv("VELMORA_TRACE", tracePath.c_str(), 1), 0);
    for (const Operation& operation : Operations()) {
        const long allocations = FailEachAllocation(operation, Failing::Once, true);
        std::printf("%s, traced: %ld allocations, each failed once\n", operation.name, allocations);
    }
    unsetenv("VELMORA_TRACE");
    ReloadLibrary();
    std::remove(tracePath.c_str());
}

// The library takes the program's operator new even when loaded with dlopen (else the tests
// above would fail nothing), and the driver's allocations do not count.
TEST_F(AllocFailureTest, TheProgramsOperatorNewCountsTheLibrarysAllocationsAlone) {
    StartAfresh(Operations().front());
    std::vector<char> buffer(kOutputCapacity);
    allocator::CountOnly();
    {
        allocator::LibraryCall inside;
        ASSERT_EQ(api_.QOR_INFORMATION(buffer.data()), RC_OK);
    }
    EXPECT_GT(allocator::CountedAllocations(), 0);

    // The fake driver allocates the log line of a long value; the library passes the value on
    // without allocating.
    allocator::CountOnly();
    {
        allocator::LibraryCall inside;
        EXPECT_EQ(api_.SET_APPL_HANDLE(123456789), 1000 + 123456789);
    }
    EXPECT_EQ(allocator::CountedAllocations(), 0);
}

}  // namespace
}  // namespace velmora_test
