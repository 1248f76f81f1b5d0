// A day at the till: thousands of sales with reports in between. Run natively it checks that
// the heap does not grow; run under valgrind's memcheck it checks for leaks and bad accesses.
#include <malloc.h>

#include <cstdlib>
#include <string>

#include "support/working_module.h"

namespace velmora_test {
namespace {

std::size_t HeapInUse() { return mallinfo2().uordblks; }

int SalesFromEnvironment() {
    const char* sales = std::getenv("VELMORA_LONG_SESSION_SALES");
    return sales != nullptr ? std::atoi(sales) : 10000;
}

class LongSessionTest : public LibraryTest {};

TEST_F(LongSessionTest, MemoryStaysFlatOverADayOfSales) {
    LoadFakeDriver();
    fake_.SetLogging(false);
    ScriptWorkingModule(fake_);
    ASSERT_EQ(api_.SET_OUTPUT_SIZE(static_cast<uint32_t>(buffer_.size())), RC_OK);
    ASSERT_EQ(api_.QOR_SET_USS("2000", "1000", "1300", "0", "0", "0", "N"), RC_OK);

    const int sales = SalesFromEnvironment();
    std::size_t heapAfterFirstHundred = 0;
    for (int sale = 1; sale <= sales; ++sale) {
        ASSERT_EQ(api_.QOR_ADD_ITEM("2", "milk", "whole milk 1l", "", "", "189", "", "", "", "", "", "", ""),
                  RC_OK);
        ASSERT_EQ(api_.QOR_ADD_ITEM("3", "", "bread", "Y", "", "", "250", "", "", "", "", "7", ""),
                  RC_OK);
        ASSERT_EQ(api_.QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N", Output()), RC_OK)
            << "sale " << sale;
        if (sale % 100 == 0) {
            ASSERT_EQ(api_.QOR_REPORT("2024", "5", "17", "23", "59", "Y", Output()), RC_OK);
            ASSERT_EQ(api_.QOR_INFORMATION(Output()), RC_OK);
        }
        if (sale == 100) heapAfterFirstHundred = HeapInUse();
    }
    if (sales >= 100) {
        EXPECT_LE(HeapInUse(), heapAfterFirstHundred + 4096)
            << "the heap grew by " << HeapInUse() - heapAfterFirstHundred << " bytes";
    }
}

}  // namespace
}  // namespace velmora_test
