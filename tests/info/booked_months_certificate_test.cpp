// QOR_BOOKED_MONTHS and QOR_CERTIFICATE as a host sees them.
#include <string>
#include <vector>

#include "info_test_helpers.h"
#include "support/library_fixture.h"

namespace velmora_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using info_test::ByteList;
using info_test::CertificateFile;
using info_test::DecodeBase64;
using info_test::OffsetText;
using info_test::SpacedHex;

constexpr const char* kGetBookedMonths = "00 CA 01 F2 00";
constexpr const char* kSelectCertificate = "00 A4 00 0C 02 11 10";

class BookedMonthsTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        LoadFakeDriver();
    }
};

struct BookedMonthsCase {
    const char* name;
    std::string answer;
    int32_t result;
    std::string records;
};

TEST_F(BookedMonthsTest, TheExchangeAndBothRecords) {
    fake_.Script(kGetBookedMonths, 0, "CD 03 20 24 05 CF 03 01 02 0C");
    EXPECT_EQ(api_.QOR_BOOKED_MONTHS(Output()), RC_OK);
    EXPECT_EQ(OutputString(), "CD;05/2024\nCF;1 2 12 \n");
    EXPECT_THAT(fake_.Calls(), ElementsAre("START_CARD", std::string("CARD_APDU ") + kSelectQor,
                                           std::string("CARD_APDU ") + kGetBookedMonths));
}

TEST_F(BookedMonthsTest, AnswersAndTheirRecords) {
    const std::vector<BookedMonthsCase> cases = {
        {"empty list", "CD 03 20 24 05 CF 00", RC_OK, "CD;05/2024\nCF;\n"},
        {"longer first field moves the list", "CD 05 20 24 05 99 98 CF 02 00 FF", RC_OK,
         "CD;05/2024\nCF;0 255 \n"},
        {"compact, lower case, other tags, bytes after the list", "000319990cab02a0ff7777", RC_OK,
         "CD;0c/1999\nCF;160 255 \n"},
        {"empty answer", "", RC_BAD_RESPONSE, ""},
        {"no length byte", "CD", RC_BAD_RESPONSE, ""},
        {"first length not hexadecimal", "CD 0X 20 24 05 CF 00", RC_BAD_RESPONSE, ""},
        {"month and year of two bytes", "CD 02 20 24 CF 01 05", RC_BAD_RESPONSE, ""},
        {"month and year cut short by the end", "CD 03 20 24", RC_BAD_RESPONSE, ""},
        {"month and year not hexadecimal", "CD 03 2G 24 05 CF 00", RC_BAD_RESPONSE, ""},
        {"month and year holding a line feed", "CD 03 20 24 0\n CF 00", RC_BAD_RESPONSE, ""},
        {"ends before the list's tag", "CD 03 20 24 05", RC_BAD_RESPONSE, "CD;05/2024\n"},
        {"ends before the list's length", "CD 03 20 24 05 CF", RC_BAD_RESPONSE, "CD;05/2024\n"},
        {"ends inside the list", "CD 03 20 24 05 CF 03 01 02", RC_BAD_RESPONSE, "CD;05/2024\n"},
        {"ends inside a list byte", "CD03202405CF0301020", RC_BAD_RESPONSE, "CD;05/2024\n"},
        {"list length not hexadecimal", "CD 03 20 24 05 CF G1 01", RC_BAD_RESPONSE, "CD;05/2024\n"},
        {"list byte not hexadecimal", "CD 03 20 24 05 CF 02 01 0G", RC_BAD_RESPONSE, "CD;05/2024\n"},
    };
    for (const BookedMonthsCase& booked : cases) {
        SCOPED_TRACE(booked.name);
        fake_.Script(kGetBookedMonths, 0, booked.answer);
        std::fill(buffer_.begin(), buffer_.end(), '\x7f');
        EXPECT_EQ(api_.QOR_BOOKED_MONTHS(Output()), booked.result);
        EXPECT_EQ(OutputString(), booked.records);
    }
}

TEST_F(BookedMonthsTest, FailedStepsReturnTheirCodeAndAnEmptyText) {
    fake_.SetStartResult(6);
    EXPECT_EQ(api_.QOR_BOOKED_MONTHS(Output()), 6);
    EXPECT_EQ(OutputString(), "");
    fake_.SetStartResult(0);
    fake_.Script(kSelectQor, 0x6A82);
    EXPECT_EQ(api_.QOR_BOOKED_MONTHS(Output()), 0x6A82);
    EXPECT_EQ(OutputString(), "");
    fake_.Script(kGetBookedMonths, 0x6985, "CD 03 20 24 05 CF 00");
    EXPECT_EQ(api_.QOR_BOOKED_MONTHS(Output()), 0x6985);
    EXPECT_EQ(OutputString(), "");
    fake_.Script(kGetBookedMonths, 0, "CD 03 20 24 05 CF 00");
    EXPECT_EQ(api_.QOR_BOOKED_MONTHS(nullptr), RC_OUTPUT_BUFFER);
    fake_.Script(kGetBookedMonths, 0, "CD 03 20 24 05 CF 01");
    EXPECT_EQ(api_.QOR_BOOKED_MONTHS(nullptr), RC_OUTPUT_BUFFER) << "260 replaces 265";
}

class CertificateTest : public LibraryTest {
protected:
    // The module answers every READ BINARY from offset with up to blockSize bytes of file.
    void ScriptFile(const ByteList& file, std::size_t blockSize) const {
        for (std::size_t offset = 0; offset < file.size(); offset += blockSize) {
            const std::size_t count = std::min(blockSize, file.size() - offset);
            fake_.Script("00 b0 " + OffsetText(offset) + " ", 0,
                         SpacedHex(ByteList(file.begin() + offset, file.begin() + offset + count)),
                         FAKE_PREFIX);
        }
    }
    // The file as the host gets it back: the Base64 of record "CRT", decoded.
    ByteList ReturnedFile(const std::string& text) const {
        const std::string prefix = "CRT;";
        if (text.size() < prefix.size() + 1 || text.compare(0, prefix.size(), prefix) != 0 ||
            text.back() != '\n') {
            ADD_FAILURE() << "not one CRT record: " << text.substr(0, 40);
            return {};
        }
        return DecodeBase64(std::string_view(text).substr(prefix.size(), text.size() - prefix.size() - 1));
    }
};

TEST_F(CertificateTest, OneShortBlock) {
    LoadFakeDriver();
    fake_.Script("00 b0 0000 00", 0, "30 82 00 02 41 42");
    EXPECT_EQ(api_.QOR_CERTIFICATE(Output()), RC_OK);
    EXPECT_EQ(OutputString(), "CRT;MIIAAkFC\n");
    EXPECT_THAT(fake_.Calls(),
                ElementsAre("START_CARD", std::string("CARD_APDU ") + kSelectQor,
                            std::string("CARD_APDU ") + kSelectCertificate, "CARD_APDU 00 b0 0000 00"));
}

TEST_F(CertificateTest, OneFullBlock) {
    LoadFakeDriver();
    const ByteList file = CertificateFile(256);
    ScriptFile(file, 256);
    EXPECT_EQ(api_.QOR_CERTIFICATE(Output()), RC_OK);
    EXPECT_EQ(ReturnedFile(OutputString()), file);
    EXPECT_THAT(fake_.Commands(), ElementsAre(kSelectQor, kSelectCertificate, "00 b0 0000 00"));
}

TEST_F(CertificateTest, SeveralBlocksEndingInAShortOne) {
    LoadFakeDriver();
    const ByteList file = CertificateFile(852);
    ScriptFile(file, 256);
    EXPECT_EQ(api_.QOR_CERTIFICATE(Output()), RC_OK);
    EXPECT_EQ(ReturnedFile(OutputString()), file);
    EXPECT_THAT(fake_.Commands(), ElementsAre(kSelectQor, kSelectCertificate, "00 b0 0000 00",
                                              "00 b0 0100 00", "00 b0 0200 00", "00 b0 0300 54"));
}

TEST_F(CertificateTest, AModuleThatAnswersFewerBytesThanAsked) {
    LoadFakeDriver();
    const ByteList file = CertificateFile(500);
    ScriptFile(file, 200);
    EXPECT_EQ(api_.QOR_CERTIFICATE(Output()), RC_OK);
    EXPECT_EQ(ReturnedFile(OutputString()), file);
    EXPECT_THAT(fake_.Commands(), ElementsAre(kSelectQor, kSelectCertificate, "00 b0 0000 00",
                                              "00 b0 00C8 00", "00 b0 0190 64"));
}

TEST_F(CertificateTest, TheLargestCertificateComesBackWholeIntoALargeEnoughBuffer) {
    LoadFakeDriver();
    const ByteList file = CertificateFile(65539);
    ScriptFile(file, 256);
    const std::size_t recordLength = 4 + (file.size() + 2) / 3 * 4 + 1;
    std::vector<char> large(recordLength + 1, '\x7f');
    ASSERT_EQ(api_.SET_OUTPUT_SIZE(static_cast<uint32_t>(large.size())), RC_OK);
    EXPECT_EQ(api_.QOR_CERTIFICATE(large.data()), RC_OK);
    const std::string text(large.data());
    EXPECT_EQ(text.size(), recordLength);
    EXPECT_EQ(ReturnedFile(text), file);
    const std::vector<std::string> commands = fake_.Commands();
    ASSERT_EQ(commands.size(), 2u + 257u);
    EXPECT_EQ(commands[2 + 255], "00 b0 FF00 00");
    EXPECT_EQ(commands.back(), "00 b0 10000 03");
}

TEST_F(CertificateTest, ALargeCertificateDoesNotFitTheDefaultBuffer) {
    LoadFakeDriver();
    ScriptFile(CertificateFile(65539), 256);
    EXPECT_EQ(api_.QOR_CERTIFICATE(Output()), RC_OUTPUT_BUFFER);
    EXPECT_EQ(buffer_[0], '\0');
    EXPECT_EQ(buffer_[1], '\x7f');
}

TEST_F(CertificateTest, ANullOutputStillReadsTheFile) {
    LoadFakeDriver();
    fake_.Script("00 b0 0000 00", 0, "30 82 00 02 41 42");
    EXPECT_EQ(api_.QOR_CERTIFICATE(nullptr), RC_OUTPUT_BUFFER);
    EXPECT_EQ(fake_.Commands().back(), "00 b0 0000 00");
}

TEST_F(CertificateTest, FailedReadsReturnTheirCodeAndAnEmptyText) {
    struct FailedRead {
        const char* name;
        std::string match;
        int32_t driverResult;
        std::string answer;
        int32_t result;
    };
    const std::vector<FailedRead> cases = {
        {"file selection refused", kSelectCertificate, 0x6A82, "", 0x6A82},
        {"first block refused", "00 b0 0000 00", 0x6B00, "", 0x6B00},
        {"later block refused", "00 b0 0100 00", 0x6581, "", 0x6581},
        {"first block shorter than four bytes", "00 b0 0000 00", 0, "30 82 03", RC_BAD_RESPONSE},
        {"empty first block", "00 b0 0000 00", 0, "", RC_BAD_RESPONSE},
        {"stated length not hexadecimal", "00 b0 0000 00", 0, "30 82 0G 50 01 02", RC_BAD_RESPONSE},
    };
    for (const FailedRead& failed : cases) {
        SCOPED_TRACE(failed.name);
        ReloadLibrary();
        fake_.Reset();
        LoadFakeDriver();
        fake_.Script(failed.match, failed.driverResult, failed.answer);
        ScriptFile(CertificateFile(600), 256);
        std::fill(buffer_.begin(), buffer_.end(), '\x7f');
        EXPECT_EQ(api_.QOR_CERTIFICATE(Output()), failed.result);
        EXPECT_EQ(buffer_[0], '\0');
        EXPECT_EQ(buffer_[1], '\x7f');
    }
}

TEST_F(CertificateTest, AResetDuringTheReadStartsTheCardAgainNextTime) {
    LoadFakeDriver();
    fake_.Script("00 b0 0100 00", 4, "");
    ScriptFile(CertificateFile(600), 256);
    EXPECT_EQ(api_.QOR_CERTIFICATE(Output()), 4);
    EXPECT_EQ(OutputString(), "");

    fake_.Reset();
    const ByteList file = CertificateFile(600);
    ScriptFile(file, 256);
    EXPECT_EQ(api_.QOR_CERTIFICATE(Output()), RC_OK);
    EXPECT_EQ(ReturnedFile(OutputString()), file);
    EXPECT_EQ(fake_.Calls().front(), "START_CARD");
    EXPECT_EQ(fake_.Commands().at(1), kSelectCertificate) << "the read starts over from the selection";
}

TEST_F(CertificateTest, BookedMonthsAndCertificateNeedADriver) {
    EXPECT_EQ(api_.QOR_BOOKED_MONTHS(Output()), RC_DRIVER_NOT_LOADED);
    EXPECT_EQ(buffer_[0], '\0');
    EXPECT_EQ(api_.QOR_CERTIFICATE(Output()), RC_DRIVER_NOT_LOADED);
    EXPECT_EQ(buffer_[0], '\0');
    EXPECT_EQ(buffer_[1], '\x7f');
    EXPECT_TRUE(fake_.Calls().empty());
}

}  // namespace
}  // namespace velmora_test
