// QOR_INFORMATION as a host sees it: the exchange with the module, the nine records, every
// way the answer can fail, and the common frame around a card operation.
#include <string>
#include <vector>

#include "info_test_helpers.h"
#include "support/library_fixture.h"

namespace velmora_test {
namespace {

using ::testing::ElementsAre;
using info_test::Field;
using info_test::InformationAnswer;
using info_test::Join;
using info_test::SpacedHex;

constexpr const char* kGetInformation = "00 CA 01 F1 00";

const std::string kRecords =
    "C0;5A\nC2;QOR T.2.3\nC4;SN-0042\nC5;256\nC1;0A1b2C\nC8;-1\nCD;05/2024\nCB;7\nCC;2147483647\n";

class ModuleInformationTest : public LibraryTest {
protected:
    void ScriptInformation(const std::string& answer) const { fake_.Script(kGetInformation, 0, answer); }
};

TEST_F(ModuleInformationTest, FirstCallStartsTheCardSelectsAndReturnsTheNineRecords) {
    LoadFakeDriver();
    ScriptInformation(InformationAnswer().Text());
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), RC_OK);
    EXPECT_EQ(OutputString(), kRecords);
    EXPECT_EQ(buffer_[kRecords.size() + 1], '\x7f') << "nothing written after the terminating zero";
    EXPECT_THAT(fake_.Calls(), ElementsAre("START_CARD", std::string("CARD_APDU ") + kSelectQor,
                                           std::string("CARD_APDU ") + kGetInformation));
    EXPECT_EQ(fake_.ExtraValues(), "0 0 ") << "each operation hands the driver a zeroed extra value";
}

TEST_F(ModuleInformationTest, LaterCallsSendOnlyTheCommandAndReadAfresh) {
    LoadFakeDriver();
    ScriptInformation(InformationAnswer().Text());
    ASSERT_EQ(api_.QOR_INFORMATION(Output()), RC_OK);
    fake_.Reset();
    ScriptInformation(InformationAnswer().With(3, Field("C5", 1, "2A")).Text());
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), RC_OK);
    EXPECT_THAT(fake_.Calls(), ElementsAre(std::string("CARD_APDU ") + kGetInformation));
    EXPECT_THAT(OutputString(), ::testing::HasSubstr("\nC5;42\n"));
}

struct DecodedCase {
    const char* name;
    std::string answer;
    std::string records;
};

TEST_F(ModuleInformationTest, AnswersDecodeToTheRecords) {
    const InformationAnswer standard;
    std::string compact = standard.Text();
    std::erase(compact, ' ');
    const std::vector<DecodedCase> cases = {
        {"compact answer", compact, kRecords},
        {"other tag values, never compared",
         standard.With(0, "00 00 5A").With(1, Field("00", 9, SpacedHex("QOR T.2.3")))
             .With(6, Field("FF", 3, "20 24 05")).Text(),
         kRecords},
        {"bytes after the ninth field are ignored", standard.Text() + " CE 02 01 02 99", kRecords},
        {"empty texts in C2, C4 and C1",
         standard.With(1, Field("C2", 0, "")).With(2, Field("C4", 0, "")).With(4, Field("C1", 0, "")).Text(),
         "C0;5A\nC2;\nC4;\nC5;256\nC1;\nC8;-1\nCD;05/2024\nCB;7\nCC;2147483647\n"},
        {"month and year ignore bytes after the third", standard.With(6, Field("CD", 4, "20 24 05 99")).Text(),
         kRecords},
        {"digits kept as received, numbers in either case",
         standard.With(0, "f1 09 5a").With(3, Field("C5", 4, "ff ff ff fe")).With(4, Field("C1", 2, "ab CD")).Text(),
         "C0;5a\nC2;QOR T.2.3\nC4;SN-0042\nC5;-2\nC1;abCD\nC8;-1\nCD;05/2024\nCB;7\nCC;2147483647\n"},
        {"a non-hex character in a text counts as the digit 0",
         standard.With(2, Field("C4", 3, "4G 41 5X")).Text(),
         "C0;5A\nC2;QOR T.2.3\nC4;@AP\nC5;256\nC1;0A1b2C\nC8;-1\nCD;05/2024\nCB;7\nCC;2147483647\n"},
        {"a last value cut short by the end keeps the digits that remain",
         standard.With(8, Field("CC", 4, "01 00")).Text(),
         "C0;5A\nC2;QOR T.2.3\nC4;SN-0042\nC5;256\nC1;0A1b2C\nC8;-1\nCD;05/2024\nCB;7\nCC;256\n"},
        {"numbers: smallest, largest and leading zero bytes",
         standard.With(5, Field("C8", 4, "80 00 00 00")).With(7, Field("CB", 1, "00"))
             .With(8, Field("CC", 8, "00 00 00 00 00 00 00 2A")).Text(),
         "C0;5A\nC2;QOR T.2.3\nC4;SN-0042\nC5;256\nC1;0A1b2C\nC8;-2147483648\nCD;05/2024\nCB;0\nCC;42\n"},
    };
    for (const DecodedCase& decoded : cases) {
        SCOPED_TRACE(decoded.name);
        ReloadLibrary();
        fake_.Reset();
        LoadFakeDriver();
        ScriptInformation(decoded.answer);
        EXPECT_EQ(api_.QOR_INFORMATION(Output()), RC_OK);
        EXPECT_EQ(OutputString(), decoded.records);
    }
}

TEST_F(ModuleInformationTest, AnUndecodableAnswerReturnsNoRecordAtAll) {
    const InformationAnswer standard;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty answer", ""},
        {"no C0 value byte", "F1 09"},
        {"ends before the second field", "F1 09 5A"},
        {"ends before the length byte", "F1 09 5A C2"},
        {"ends inside the length byte", "F1095AC20"},
        {"ends before the ninth field's length byte", standard.Through(8) + " CC"},
        {"a length byte that is not hexadecimal", standard.Through(1) + " C2 G9 51 4F 52"},
        {"field 7 shorter than three bytes", standard.With(6, Field("CD", 2, "20 24")).Text()},
        {"field 7 cut short by the end of the answer", standard.Through(6) + " CD 03 20 24"},
        {"C5 empty", standard.With(3, Field("C5", 0, "")).Text()},
        {"C8 empty", standard.With(5, Field("C8", 0, "")).Text()},
        {"CB empty", standard.With(7, Field("CB", 0, "")).Text()},
        {"CC empty", standard.With(8, Field("CC", 0, "")).Text()},
        {"CC empty at the end of the answer", standard.Through(8) + " CC 04"},
        {"C5 not hexadecimal", standard.With(3, Field("C5", 2, "01 0G")).Text()},
        {"C8 above FFFFFFFF", standard.With(5, Field("C8", 5, "01 00 00 00 00")).Text()},
        {"CB above FFFFFFFF", standard.With(7, Field("CB", 5, "FF FF FF FF FF")).Text()},
        // A text with a control byte would end its record early and forge the next ones.
        {"C4 holding a line feed", standard.With(2, Field("C4", 8, SpacedHex("X\nC5;999"))).Text()},
        {"C2 holding a zero byte", standard.With(1, Field("C2", 3, "51 00 52")).Text()},
        {"C2 holding DEL", standard.With(1, Field("C2", 1, "7F")).Text()},
        {"C4 made a control byte by a non-hex digit", standard.With(2, Field("C4", 1, "X2")).Text()},
        {"C0 not hexadecimal", standard.With(0, "F1 09 5G").Text()},
        {"C1 holding a line feed", standard.With(4, Field("C1", 2, "0A 1\n")).Text()},
        {"CD not hexadecimal", standard.With(6, Field("CD", 3, "2G 24 05")).Text()},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        ReloadLibrary();
        fake_.Reset();
        LoadFakeDriver();
        ScriptInformation(answer);
        std::fill(buffer_.begin(), buffer_.end(), '\x7f');
        EXPECT_EQ(api_.QOR_INFORMATION(Output()), RC_BAD_RESPONSE);
        EXPECT_EQ(buffer_[0], '\0');
        EXPECT_EQ(buffer_[1], '\x7f');
        EXPECT_EQ(fake_.Commands().back(), kGetInformation);
    }
}

TEST_F(ModuleInformationTest, FailedStepsReturnTheirCodeAndAnEmptyText) {
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), RC_DRIVER_NOT_LOADED);
    EXPECT_EQ(buffer_[0], '\0');
    EXPECT_EQ(buffer_[1], '\x7f');
    EXPECT_TRUE(fake_.Calls().empty());

    LoadFakeDriver();
    fake_.SetStartResult(1);
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), 1);
    EXPECT_THAT(fake_.Calls(), ElementsAre("START_CARD"));

    fake_.Reset();
    fake_.Script(kSelectQor, 0x6A82);
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), 0x6A82);
    EXPECT_THAT(fake_.Calls(), ElementsAre("START_CARD", std::string("CARD_APDU ") + kSelectQor));

    fake_.Reset();
    fake_.Script(kGetInformation, 5, InformationAnswer().Text());
    std::fill(buffer_.begin(), buffer_.end(), '\x7f');
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), 5);
    EXPECT_EQ(buffer_[0], '\0') << "the answer of a failed exchange is not decoded";
    EXPECT_THAT(fake_.Commands(), ElementsAre(kSelectQor, kGetInformation))
        << "a failed selection is sent again, without starting the card";
}

TEST_F(ModuleInformationTest, TheRecordsNeedRoomForTheTerminatingZero) {
    LoadFakeDriver();
    ScriptInformation(InformationAnswer().Text());
    ASSERT_EQ(api_.SET_OUTPUT_SIZE(static_cast<uint32_t>(kRecords.size() + 1)), RC_OK);
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), RC_OK);
    EXPECT_EQ(OutputString(), kRecords);

    ScriptInformation(InformationAnswer().Text());
    ASSERT_EQ(api_.SET_OUTPUT_SIZE(static_cast<uint32_t>(kRecords.size())), RC_OK);
    std::fill(buffer_.begin(), buffer_.end(), '\x7f');
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), RC_OUTPUT_BUFFER);
    EXPECT_EQ(buffer_[0], '\0');
    EXPECT_EQ(buffer_[1], '\x7f');
}

// The frame shared by every card operation, seen through QOR_INFORMATION.
class CardOperationFrameTest : public ModuleInformationTest {};

TEST_F(CardOperationFrameTest, ANullOutputStillTalksToTheModule) {
    LoadFakeDriver();
    ScriptInformation(InformationAnswer().Text());
    EXPECT_EQ(api_.QOR_INFORMATION(nullptr), RC_OUTPUT_BUFFER);
    EXPECT_EQ(fake_.Commands().back(), kGetInformation);

    ScriptInformation("F1 09");
    EXPECT_EQ(api_.QOR_INFORMATION(nullptr), RC_OUTPUT_BUFFER) << "260 replaces 265";
    EXPECT_EQ(fake_.Commands().size(), 3u);
}

TEST_F(CardOperationFrameTest, ADriverWithoutStartCardGivesNotAvailable) {
    ASSERT_EQ(api_.LOAD_INTERFACE(DriverName("fakereader_apdu_only").c_str()), RC_OK);
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), RC_NOT_AVAILABLE);
    EXPECT_EQ(buffer_[0], '\0');
    EXPECT_EQ(api_.QOR_BOOKED_MONTHS(Output()), RC_NOT_AVAILABLE);
    EXPECT_EQ(api_.QOR_CERTIFICATE(Output()), RC_NOT_AVAILABLE);
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), RC_NOT_AVAILABLE) << "and keeps giving it";
}

TEST_F(CardOperationFrameTest, CardApdu3Or4StartsTheCardAgainNextTime) {
    for (int32_t reset : {3, 4}) {
        SCOPED_TRACE(reset);
        ReloadLibrary();
        fake_.Reset();
        LoadFakeDriver();
        fake_.Script(kGetInformation, reset, InformationAnswer().Text());
        EXPECT_EQ(api_.QOR_INFORMATION(Output()), reset);
        EXPECT_EQ(OutputString(), "");

        fake_.Reset();
        ScriptInformation(InformationAnswer().Text());
        EXPECT_EQ(api_.QOR_INFORMATION(Output()), RC_OK);
        EXPECT_THAT(fake_.Calls(), ElementsAre("START_CARD", std::string("CARD_APDU ") + kSelectQor,
                                               std::string("CARD_APDU ") + kGetInformation));
    }
}

TEST_F(CardOperationFrameTest, OtherDriverResultsKeepTheCardState) {
    LoadFakeDriver();
    fake_.Script(kGetInformation, 5, InformationAnswer().Text());
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), 5);
    fake_.Reset();
    ScriptInformation(InformationAnswer().Text());
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), RC_OK);
    EXPECT_THAT(fake_.Calls(), ElementsAre(std::string("CARD_APDU ") + kGetInformation));
}

TEST_F(CardOperationFrameTest, AFailedCardStartIsReturnedAndTriedAgain) {
    LoadFakeDriver();
    fake_.SetStartResult(1);
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), 1);
    EXPECT_EQ(OutputString(), "");
    EXPECT_THAT(fake_.Calls(), ElementsAre("START_CARD"));

    fake_.Reset();
    ScriptInformation(InformationAnswer().Text());
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), RC_OK);
    EXPECT_THAT(fake_.Calls(), ElementsAre("START_CARD", std::string("CARD_APDU ") + kSelectQor,
                                           std::string("CARD_APDU ") + kGetInformation));
}

}  // namespace
}  // namespace velmora_test
