// The host's buffer sits right before an inaccessible page, with exactly the capacity declared
// by SET_OUTPUT_SIZE: no card operation may write past it, whatever the length of its records.
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/working_module.h"

namespace velmora_test {
namespace {

// Two pages: the first readable and writable, the second inaccessible.
class GuardedBuffer {
public:
    GuardedBuffer() {
        pageSize_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* pages = mmap(nullptr, 2 * pageSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<char*>(pages);
        if (mprotect(base_ + pageSize_, pageSize_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    }
    ~GuardedBuffer() { munmap(base_, 2 * pageSize_); }

    // A buffer of capacity bytes whose last byte is the last accessible one.
    char* EndingAtGuard(std::size_t capacity) {
        std::fill(base_, base_ + pageSize_, '\x7f');
        return base_ + pageSize_ - capacity;
    }
    std::size_t PageSize() const { return pageSize_; }

private:
    char* base_ = nullptr;
    std::size_t pageSize_ = 0;
};

class OutputBoundaryTest : public LibraryTest {
protected:
    // The smallest capacity from lowest on at which the operation succeeds (it fails below it).
    std::size_t SmallestCapacityThatWorks(const std::function<int32_t(char*)>& call, std::size_t lowest,
                                          GuardedBuffer& guarded) {
        std::size_t failing = lowest - 1;
        std::size_t working = guarded.PageSize();
        while (working - failing > 1) {
            const std::size_t middle = failing + (working - failing) / 2;
            EXPECT_EQ(api_.SET_OUTPUT_SIZE(static_cast<uint32_t>(middle)), RC_OK);
            (call(guarded.EndingAtGuard(middle)) == RC_OK ? working : failing) = middle;
        }
        return working;
    }
};

TEST_F(OutputBoundaryTest, NoCardOperationWritesBeyondTheDeclaredCapacity) {
    LoadFakeDriver();
    ScriptWorkingModule(fake_);
    ASSERT_EQ(api_.QOR_SET_USS("2000", "1000", "0", "0", "0", "0", "N"), RC_OK);

    const struct {
        const char* name;
        std::function<int32_t(char*)> call;
    } operations[] = {
        {"QOR_INFORMATION", [&](char* out) { return api_.QOR_INFORMATION(out); }},
        {"QOR_BOOKED_MONTHS", [&](char* out) { return api_.QOR_BOOKED_MONTHS(out); }},
        {"QOR_CERTIFICATE", [&](char* out) { return api_.QOR_CERTIFICATE(out); }},
        {"QOR_TRANSACTION",
         [&](char* out) {
             api_.QOR_ADD_ITEM("", "", "bread", "", "", "250", "", "", "", "", "", "", "");
             return api_.QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N", out);
         }},
        {"QOR_REPORT", [&](char* out) { return api_.QOR_REPORT("2024", "5", "31", "9", "7", "Y", out); }},
        {"QOR_REPORT_SPAN",
         [&](char* out) { return api_.QOR_REPORT_SPAN("2024", "5", "31", "9", "7", "000001", "000002", out); }},
        {"QOR_ACTIVATE", [&](char* out) { return api_.QOR_ACTIVATE("2024", "5", "31", "9", "7", "ABC123", out); }},
        {"QOR_DEACTIVATE", [&](char* out) { return api_.QOR_DEACTIVATE(0, 0, 0, 0, 0, out); }},
    };

    GuardedBuffer guarded;
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        // The records with room to spare, to learn their length.
        ASSERT_EQ(api_.SET_OUTPUT_SIZE(static_cast<uint32_t>(guarded.PageSize())), RC_OK);
        char* roomy = guarded.EndingAtGuard(guarded.PageSize());
        const int32_t expected = operation.call(roomy);
        const std::string text(roomy);
        ASSERT_LT(text.size() + 1, guarded.PageSize());
        if (std::string(operation.name) != "QOR_DEACTIVATE") {
            ASSERT_EQ(expected, RC_OK) << "the scripted module answers every operation";
            ASSERT_FALSE(text.empty());
        }

        // A sale is signed only when its records fit with the largest answer the module can
        // give, so it needs more room than its own records take.
        std::size_t needed = text.size() + 1;
        if (std::string(operation.name) == "QOR_TRANSACTION") {
            needed = SmallestCapacityThatWorks(operation.call, text.size() + 1, guarded);
            EXPECT_GT(needed, text.size() + 1);
        }
        for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, text.size() / 2, text.size(),
                                     text.size() + 1, text.size() + 2, needed - 1, needed, needed + 1}) {
            SCOPED_TRACE(capacity);
            ASSERT_EQ(api_.SET_OUTPUT_SIZE(static_cast<uint32_t>(capacity)), RC_OK);
            char* buffer = guarded.EndingAtGuard(capacity);
            const int32_t result = operation.call(buffer);
            if (capacity >= needed) {
                EXPECT_EQ(result, expected);
                EXPECT_EQ(std::string(buffer), text);
            } else if (std::string(operation.name) != "QOR_DEACTIVATE") {
                EXPECT_EQ(result, RC_OUTPUT_BUFFER);
                if (capacity > 0) {
                    EXPECT_EQ(buffer[0], '\0') << "the reset's empty text";
                }
            }
        }
    }
}

}  // namespace
}  // namespace velmora_test
