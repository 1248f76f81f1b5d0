// The output text, the host's buffer and the frame of a card operation.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "boundary/card_operation.h"
#include "base/conversion_failure.h"

namespace velmora {
namespace {

class OutputFrameTest : public ::testing::Test {
protected:
    // A buffer filled with a marker byte, so that every byte written can be seen.
    std::vector<char> MarkedBuffer(std::size_t size) { return std::vector<char>(size, '#'); }
    // A card operation's frame around work, with the buffer's declared capacity.
    template <typename Work>
    ResultCode Run(std::vector<char>& buffer, Work&& work, std::uint32_t capacity = kDefaultOutputCapacity,
                   RecordsOnFailure onFailure = RecordsOnFailure::Keep) {
        return RunCardOperation(buffer.data(), RoomOf(buffer.data(), capacity), onFailure, work);
    }
};

TEST_F(OutputFrameTest, RecordsAreTagSemicolonValueLineFeed) {
    Records records;
    records.AppendRecord("C0", "01");
    records.AppendRecord("C2", "");
    EXPECT_EQ(records.Text(), std::string("C0;01\nC2;\n"));
    EXPECT_EQ(records.Size(), 10u);

    std::vector<char> buffer = MarkedBuffer(16);
    ASSERT_EQ(records.CopyTo(buffer.data(), RoomOf(buffer.data(), 16)), RC_OK);
    EXPECT_EQ(std::string(buffer.data(), 11), std::string("C0;01\nC2;\n\0", 11));
    EXPECT_EQ(buffer[11], '#') << "nothing is written after the terminating zero";
}

TEST_F(OutputFrameTest, ValuesAreCopiedWithoutEscaping) {
    Records records;
    records.AppendRecord("vatChange", "a;b\nc");
    EXPECT_EQ(records.Text(), "vatChange;a;b\nc\n");
}

TEST_F(OutputFrameTest, EmptyTextGivesTheZeroByteAlone) {
    std::vector<char> buffer = MarkedBuffer(4);
    EXPECT_EQ(Run(buffer, [](Records&) { return RC_OK; }), RC_OK);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');
}

TEST_F(OutputFrameTest, FitTestCountsTheTerminatingZero) {
    const std::string record = "CRT;ABCD\n";  // 9 characters
    for (std::uint32_t capacity : {9u, 10u, 11u}) {
        SCOPED_TRACE(capacity);
        std::vector<char> buffer = MarkedBuffer(16);
        const ResultCode result = Run(
            buffer,
            [](Records& records) {
                records.AppendRecord("CRT", "ABCD");
                return RC_OK;
            },
            capacity);
        if (capacity >= 10) {
            EXPECT_EQ(result, RC_OK);
            EXPECT_EQ(std::string(buffer.data()), record);
            EXPECT_EQ(buffer[10], '#');
        } else {
            EXPECT_EQ(result, RC_OUTPUT_BUFFER);
            EXPECT_EQ(buffer[0], '\0') << "the reset's empty text stays";
            EXPECT_EQ(buffer[1], '#');
        }
    }
}

TEST_F(OutputFrameTest, CapacityZeroWritesNothingAtAll) {
    std::vector<char> buffer = MarkedBuffer(4);
    EXPECT_EQ(Run(buffer, [](Records&) { return RC_OK; }, 0), RC_OUTPUT_BUFFER);
    EXPECT_EQ(buffer, MarkedBuffer(4));
}

TEST_F(OutputFrameTest, NullOutputStillDoesTheWork) {
    bool worked = false;
    const OutputRoom noBuffer = RoomOf(nullptr, kDefaultOutputCapacity);
    EXPECT_EQ(RunCardOperation(nullptr, noBuffer,
                               [&](Records&) {
                                   worked = true;
                                   return RC_OK;
                               }),
              RC_OUTPUT_BUFFER);
    EXPECT_TRUE(worked);
    EXPECT_EQ(RunCardOperation(nullptr, noBuffer, [](Records&) { return RC_BAD_RESPONSE; }), RC_OUTPUT_BUFFER)
        << "260 replaces the work's code";
}

TEST_F(OutputFrameTest, FailedWorkKeepsOrDiscardsItsRecords) {
    std::vector<char> buffer = MarkedBuffer(32);
    auto failingWork = [](Records& records) {
        records.AppendRecord("C0", "02");
        return ResultCode{27264};
    };
    EXPECT_EQ(Run(buffer, failingWork), 27264);
    EXPECT_EQ(std::string(buffer.data()), "C0;02\n");

    EXPECT_EQ(Run(buffer, failingWork, kDefaultOutputCapacity, RecordsOnFailure::Discard), 27264);
    EXPECT_EQ(std::string(buffer.data()), "");
}

TEST_F(OutputFrameTest, FailuresInsideTheWorkBecomeResultCodes) {
    std::vector<char> buffer = MarkedBuffer(32);
    EXPECT_EQ(Run(buffer,
                  [](Records& records) -> ResultCode {
                      records.AppendRecord("C0", "02");
                      throw ConversionFailure("answer too short");
                  }),
              RC_BAD_RESPONSE);
    EXPECT_EQ(std::string(buffer.data()), "C0;02\n");
    EXPECT_EQ(Run(buffer, [](Records&) -> ResultCode { throw std::bad_alloc(); }), RC_OUT_OF_MEMORY);
    EXPECT_EQ(RunGuarded(RC_BAD_RATES, []() -> ResultCode { throw ConversionFailure("x"); }),
              RC_BAD_RATES);
    EXPECT_EQ(RunGuarded(RC_BAD_RATES, []() -> ResultCode { throw std::bad_alloc(); }), RC_OUT_OF_MEMORY);
}

TEST_F(OutputFrameTest, EachOperationStartsFromAnEmptyText) {
    std::vector<char> buffer = MarkedBuffer(32);
    Run(buffer, [](Records& records) {
        records.AppendRecord("C0", "01");
        return RC_OK;
    });
    EXPECT_EQ(Run(buffer, [](Records&) { return RC_OK; }), RC_OK);
    EXPECT_EQ(std::string(buffer.data()), "");
}

TEST_F(OutputFrameTest, AValueThatFailsLeavesNoPartOfItsRecord) {
    Records records;
    records.AppendRecord("C0", "01");
    EXPECT_THROW(records.AppendRecordWith("C4",
                                          [](std::string& text) {
                                              text += "AB";
                                              throw ConversionFailure("a control byte");
                                          }),
                 ConversionFailure);
    records.AppendRecordWith("C5", [](std::string& text) { text += "7"; });
    EXPECT_EQ(records.Text(), "C0;01\nC5;7\n");
}

}  // namespace
}  // namespace velmora
