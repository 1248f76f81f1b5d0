// The support trace: with VELMORA_TRACE naming a file when the library is loaded, every export
// call and every exchange with the driver leaves one line in it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/working_module.h"

namespace velmora_test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
#endif
}

class TraceTest : public LibraryTest {
protected:
    void SetUp() override {
        path_ = "velmora-trace-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
        std::remove(path_.c_str());
        SetVariable("VELMORA_TRACE", path_);
        LibraryTest::SetUp();  // the library reads the variable when it is loaded
        SetVariable("VELMORA_TRACE", "");
        LoadFakeDriver();
        ScriptWorkingModule(fake_);
    }
    void TearDown() override {
        LibraryTest::TearDown();
        std::remove(path_.c_str());
    }

    // The trace's lines without their time, process and thread, which each line must have.
    std::vector<std::string> Events() const {
        static const std::regex prefix(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z pid \d+ tid \d+ )");
        std::vector<std::string> events;
        std::ifstream file(path_);
        for (std::string line; std::getline(file, line);) {
            std::smatch match;
            EXPECT_TRUE(std::regex_search(line, match, prefix)) << line;
            events.push_back(match.empty() ? line : match.suffix().str());
        }
        return events;
    }

    std::string path_;
};

TEST_F(TraceTest, ASaleLeavesItsCallsAndTheDriversExchanges) {
    ASSERT_EQ(api_.QOR_SET_USS("2000", "1000", "0", "0", "0", "0", "N"), RC_OK);
    ASSERT_EQ(api_.QOR_ADD_ITEM("", "", "bread", "", "", "250", "", "", "", "", "", "", ""), RC_OK);
    ASSERT_EQ(api_.QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N", Output()), RC_OK);

    const std::vector<std::string> events = Events();
    ASSERT_EQ(events.size(), 8u);
    EXPECT_THAT(events[0], AllOf(::testing::StartsWith("LOAD_INTERFACE(\""), ::testing::EndsWith("fakereader\") = 0")));
    EXPECT_EQ(events[1], R"(QOR_SET_USS("2000", "1000", "0", "0", "0", "0", "N") = 0)");
    EXPECT_EQ(events[2], R"(QOR_ADD_ITEM("", "", "bread", "", "", "250", "", "", "", "", "", "", "") = 0)");
    EXPECT_EQ(events[3], "driver START_CARD() = 0");
    EXPECT_EQ(events[4], "driver CARD_APDU(\"" + std::string(kSelectQor) + "\") = 0 answer \"\"");
    EXPECT_THAT(events[5], ::testing::StartsWith("driver CARD_APDU(\"00 CA 01 F1 00\") = 0 answer \"01 F1 07"));
    EXPECT_THAT(events[6], AllOf(::testing::StartsWith("driver CARD_APDU(\"80400000"),
                                 HasSubstr(std::string(") = 0 answer \"") + kSignAnswer + "\"")));
    // The records the host got, line feeds written as \x0A: one line per call.
    std::string records;
    for (const char c : OutputString()) {
        records += c == '\n' ? std::string("\\x0A") : std::string(1, c);
    }
    EXPECT_EQ(events[7], R"(QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N") = 0 records ")" + records +
                             "\"");
}

TEST_F(TraceTest, AFailedSaleShowsTheResultAndNoRecords) {
    fake_.Script("80400000", 0x6A80, "", FAKE_PREFIX);  // before the standing answer
    ASSERT_EQ(api_.QOR_SET_USS("2000", "1000", "0", "0", "0", "0", "N"), RC_OK);
    ASSERT_EQ(api_.QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N", Output()), 0x6A80);
    ASSERT_EQ(api_.QOR_TRANSACTION("2024", "13", "17", "14", "30", "pos1", "N", "N", nullptr), RC_OUTPUT_BUFFER);

    const std::vector<std::string> events = Events();
    EXPECT_THAT(events, Contains(AllOf(::testing::StartsWith("driver CARD_APDU(\"80400000"),
                                       ::testing::EndsWith(") = 27264"))));
    EXPECT_THAT(events, Contains(R"(QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N") = 27264 records "")"));
    EXPECT_EQ(events.back(), R"(QOR_TRANSACTION("2024", "13", "17", "14", "30", "pos1", "N", "N") = 260 records "")");
}

TEST_F(TraceTest, TheActivationCodeIsMasked) {
    ASSERT_EQ(api_.QOR_ACTIVATE("2024", "5", "31", "9", "7", "K3Y\"42", Output()), RC_OK);
    const std::vector<std::string> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_THAT(events.back(), ::testing::StartsWith(R"(QOR_ACTIVATE("2024", "5", "31", "9", "7", "******") = 0)"));
    EXPECT_THAT(events, Contains(AllOf(::testing::StartsWith("driver CARD_APDU(\"80420400"),
                                       HasSubstr("C306************00\")"))));
    for (const std::string& event : events) {
        EXPECT_THAT(event, Not(HasSubstr("4B3359223432"))) << "the code's bytes";
        EXPECT_THAT(event, Not(HasSubstr("K3Y")));
    }
}

TEST_F(TraceTest, TextsThatWouldBreakALineAreEscaped) {
    EXPECT_EQ(api_.QOR_ADD_ITEM("", "", "a\nb\"c\\d\xE9", "", "", "1", "", "", "", "", "", "", ""), RC_OK);
    EXPECT_THAT(Events(), Contains(HasSubstr(R"(QOR_ADD_ITEM("", "", "a\x0Ab\"c\\d\xE9", )")));
}

}  // namespace
}  // namespace velmora_test
