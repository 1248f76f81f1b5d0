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
    void SetUp() override { SetOutputCapacity(kDefaultOutputCapacity); }
    void TearDown() override { SetOutputCapacity(kDefaultOutputCapacity); }

    // A buffer filled with a marker byte, so that every byte written can be seen.
    std::vector<char> MarkedBuffer(std::size_t size) { return std::vector<char>(size, '#'); }
};

TEST_F(OutputFrameTest, RecordsAreTagSemicolonValueLineFeed) {
    ResetOutput(nullptr);
    AppendRecord("C0", "01");
    AppendRecord("C2", "");
    EXPECT_EQ(OutputText(), std::string("C0;01\nC2;\n"));
    EXPECT_EQ(OutputText().size(), 10u);

    std::vector<char> buffer = MarkedBuffer(16);
    ASSERT_EQ(CopyOutput(buffer.data()), RC_OK);
    EXPECT_EQ(std::string(buffer.data(), 11), std::string("C0;01\nC2;\n\0", 11));
    EXPECT_EQ(buffer[11], '#') << "nothing is written after the terminating zero";
}

TEST_F(OutputFrameTest, ValuesAreCopiedWithoutEscaping) {
    ResetOutput(nullptr);
    AppendRecord("vatChange", "a;b\nc");
    EXPECT_EQ(OutputText(), "vatChange;a;b\nc\n");
}

TEST_F(OutputFrameTest, EmptyTextGivesTheZeroByteAlone) {
    std::vector<char> buffer = MarkedBuffer(4);
    ResetOutput(buffer.data());
    EXPECT_EQ(CopyOutput(buffer.data()), RC_OK);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');
}

TEST_F(OutputFrameTest, FitTestCountsTheTerminatingZero) {
    const std::string record = "CRT;ABCD\n";  // 9 characters
    for (std::uint32_t capacity : {9u, 10u, 11u}) {
        SCOPED_TRACE(capacity);
        SetOutputCapacity(capacity);
        std::vector<char> buffer = MarkedBuffer(16);
        const ResultCode result = RunCardOperation(buffer.data(), [] {
            AppendRecord("CRT", "ABCD");
            return RC_OK;
        });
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
    SetOutputCapacity(0);
    std::vector<char> buffer = MarkedBuffer(4);
    EXPECT_EQ(RunCardOperation(buffer.data(), [] { return RC_OK; }), RC_OUTPUT_BUFFER);
    EXPECT_EQ(buffer, MarkedBuffer(4));
}

TEST_F(OutputFrameTest, NullOutputStillDoesTheWork) {
    bool worked = false;
    EXPECT_EQ(RunCardOperation(nullptr, [&] {
                  worked = true;
                  return RC_OK;
              }),
              RC_OUTPUT_BUFFER);
    EXPECT_TRUE(worked);
    EXPECT_EQ(RunCardOperation(nullptr, [] { return RC_BAD_RESPONSE; }), RC_OUTPUT_BUFFER)
        << "260 replaces the work's code";
}

TEST_F(OutputFrameTest, FailedWorkKeepsOrDiscardsItsRecords) {
    std::vector<char> buffer = MarkedBuffer(32);
    auto failingWork = [] {
        AppendRecord("C0", "02");
        return ResultCode{27264};
    };
    EXPECT_EQ(RunCardOperation(buffer.data(), failingWork), 27264);
    EXPECT_EQ(std::string(buffer.data()), "C0;02\n");

    EXPECT_EQ(RunCardOperation(buffer.data(), RecordsOnFailure::Discard, failingWork), 27264);
    EXPECT_EQ(std::string(buffer.data()), "");
}

TEST_F(OutputFrameTest, FailuresInsideTheWorkBecomeResultCodes) {
    std::vector<char> buffer = MarkedBuffer(32);
    EXPECT_EQ(RunCardOperation(buffer.data(), []() -> ResultCode {
                  AppendRecord("C0", "02");
                  throw ConversionFailure("answer too short");
              }),
              RC_BAD_RESPONSE);
    EXPECT_EQ(std::string(buffer.data()), "C0;02\n");
    EXPECT_EQ(RunCardOperation(buffer.data(), []() -> ResultCode { throw std::bad_alloc(); }),
              RC_BAD_RESPONSE);
    EXPECT_EQ(RunGuarded(RC_BAD_RATES, []() -> ResultCode { throw ConversionFailure("x"); }),
              RC_BAD_RATES);
}

TEST_F(OutputFrameTest, EachOperationStartsFromAnEmptyText) {
    std::vector<char> buffer = MarkedBuffer(32);
    RunCardOperation(buffer.data(), [] {
        AppendRecord("C0", "01");
        return RC_OK;
    });
    EXPECT_EQ(RunCardOperation(buffer.data(), [] { return RC_OK; }), RC_OK);
    EXPECT_EQ(std::string(buffer.data()), "");
}

}  // namespace
}  // namespace velmora
