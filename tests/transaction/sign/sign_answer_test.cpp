// The module's answer to the transaction command, decoded into the receipt records.
#include "transaction/sign_answer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/records.h"
#include "codec/codec_test_support.h"
#include "base/conversion_failure.h"
#include "records.h"
#include "codec/text_encodings.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using sign_test::Records;
using sign_test::SplitRecords;
using test::HexBytes;

class SignAnswerTest : public ::testing::Test {
protected:
    // A request, then its answer decoded: the records from "REQ" on.
    Records Decode(const std::string& requestHex, std::string_view answer) {
        velmora::Records records;
        const Bytes request = HexBytes(requestHex);
        AppendTransactionRequestRecord(records, request);
        DecodeSignAnswer(request, HexAnswer(answer), records);
        return SplitRecords(std::string(records.Text()));
    }
};

TEST_F(SignAnswerTest, FourFieldsGiveTheReceiptRecords) {
    EXPECT_THAT(Decode("CD 04 20 24 05 17", "04 03 41 42 43 C5 02 01 00 CB 01 07 9E 02 AB CD"),
                ElementsAre(Pair("REQ", "zQQgJAUX"), Pair("RES", "BANBQkPFAgEAywEHngKrzQ=="),
                            Pair("C4", "ABC"), Pair("C5", "256"), Pair("CB", "7"),
                            Pair("9E", "VPGQ=-==="), Pair("QR", "zQQgJAUXBANBQkPFAgEAywEHngKrzQ==")));
}

TEST_F(SignAnswerTest, TagsAreNotLookedAtAndDigitsMayBeLowerCaseOrUnspaced) {
    const Records expected = Decode("CD 04 20 24 05 17", "04 03 41 42 43 C5 02 01 00 CB 01 07 9E 02 AB CD");
    for (const char* answer : {"0403414243c5020100cb01079e02abcd", "FF 03 41 42 43 00 02 01 00 zz 01 07 -- 02 AB CD"}) {
        Records records = Decode("CD 04 20 24 05 17", answer);
        ASSERT_EQ(records.size(), expected.size()) << answer;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].first == "RES" || records[i].first == "QR") continue;  // the bytes differ
            EXPECT_EQ(records[i], expected[i]) << answer;
        }
    }
}

TEST_F(SignAnswerTest, BytesAfterTheSignatureAppearOnlyInResAndQr) {
    EXPECT_THAT(Decode("CD 04 20 24 05 17", "04 03 41 42 43 C5 02 01 00 CB 01 07 9E 02 AB CD 90 00"),
                ElementsAre(Pair("REQ", "zQQgJAUX"), Pair("RES", "BANBQkPFAgEAywEHngKrzZAA"),
                            Pair("C4", "ABC"), Pair("C5", "256"), Pair("CB", "7"),
                            Pair("9E", "VPGQ=-==="), Pair("QR", "zQQgJAUXBANBQkPFAgEAywEHngKrzZAA")));
}

TEST_F(SignAnswerTest, AnEmptySignatureGivesNo9ERecord) {
    EXPECT_THAT(sign_test::Tags(Decode("CD 04 20 24 05 17", "04 00 C5 01 01 CB 01 01 9E 00")),
                ElementsAre("REQ", "RES", "C4", "C5", "CB", "QR"));
}

// A receipt with a signature cut short could never be verified: the answer contradicts its
// own length byte. (A value cut short before the signature leaves no room for the fields
// after it, which fails already.)
TEST_F(SignAnswerTest, ASignatureShorterThanItsLengthByteFails) {
    const char* const cutShort[] = {
        "04 03 41 42 43 C5 04 FF FF FF FF CB 01 00 9E 04 AB CD",
        "04 03 41 42 43 C5 04 FF FF FF FF CB 01 00 9E 04 AB CD E",
        "04 03 41 42 43 C5 04 FF FF FF FF CB 01 00 9E 40",
        "04 03 41 42 43 C5 04 FF FF FF FF CB 01 00 9E 01",
    };
    for (const char* answer : cutShort) {
        EXPECT_THROW(Decode("C8 02 03 D2", answer), ConversionFailure) << answer;
    }
    const Records whole = Decode("C8 02 03 D2", "04 03 41 42 43 C5 04 FF FF FF FF CB 01 00 9E 02 AB CD");
    EXPECT_THAT(whole, ::testing::Contains(Pair("C5", "-1")));
    EXPECT_THAT(whole, ::testing::Contains(Pair("9E", "VPGQ=-===")));
}

TEST_F(SignAnswerTest, ASixtyFourByteSignatureGives21Groups) {
    std::string answer = "04 00 C5 01 01 CB 01 01 9E 40";
    for (int byte = 0xC0; byte <= 0xFF; ++byte) answer += " " + test::Hex(Bytes{static_cast<std::uint8_t>(byte)});
    const Records records = Decode("C8 02 03 D2", answer);
    const auto signature = std::find_if(records.begin(), records.end(),
                                        [](const auto& record) { return record.first == "9E"; });
    ASSERT_NE(signature, records.end());
    const std::string& grouped = signature->second;
    EXPECT_EQ(grouped.size(), 124u);
    std::string plain;
    for (std::size_t i = 0; i < grouped.size(); ++i) {
        if ((i + 1) % 6 == 0) {
            EXPECT_EQ(grouped[i], '-') << i;
        } else {
            plain.push_back(grouped[i]);
        }
    }
    EXPECT_EQ(plain,
              "YDA4FQ6EYXDMPSGJZLF4ZTOOZ7INDUWT2TK5NV6Y3HNNXXG533P6BYPC4PSOLZXH5DU6V27M5XXO74HR6LZ7J5PW6"
              "74PT6X37T6757Y=");
}

TEST_F(SignAnswerTest, TheQrTextIsSafeInAUrlAndKeepsItsPadding) {
    const Records records = Decode("FB FF BF", "04 00 C5 01 01 CB 01 01 9E 00");
    EXPECT_EQ(records.back(), std::make_pair(std::string("QR"), std::string("-_-_BADFAQHLAQGeAA==")));
}

TEST_F(SignAnswerTest, MalformedAnswersFail) {
    const char* const answers[] = {
        "",
        "6A 80",
        "04 03 41 42 43",                                  // ends before field 2
        "04 03 41 42 43 C5 02 01 00 CB 01 07 9",           // ends inside field 4's tag
        "04 03 41 42 43 C5 02 01 00 CB 01 07 9E",          // no signature length
        "04 0G 41 42 43 C5 02 01 00 CB 01 07 9E 00",       // length not hexadecimal
        "04 03 41 42 43 C5 00 CB 01 07 9E 00",             // C5 empty
        "04 03 41 42 43 C5 05 01 00 00 00 00 CB 01 07 9E 00",  // C5 above FFFFFFFF
        "04 03 41 42 43 C5 02 0X 00 CB 01 07 9E 00",       // C5 not hexadecimal
        "04 03 41 42 43 C5 01 01 CB 01 07 9E 02 AB CX",    // signature not hexadecimal
        "04 03 41 42 43 C5 01 01 CB 01 07 9E 02 ABC",      // odd signature digits
        "04 03 41 42 43 C5 01 01 CB 01 07 9E 02 AB C",
        // A control byte in C4 would end its record and let the rest read as records.
        "04 0B 58 0A 43 35 3B 39 39 39 39 39 39 C5 01 01 CB 01 07 9E 00",
        "04 01 00 C5 01 01 CB 01 07 9E 00",
        "04 02 41 7F C5 01 01 CB 01 07 9E 00",
    };
    for (const char* answer : answers) {
        velmora::Records records;
        const Bytes request = HexBytes("CD 04 20 24 05 17");
        AppendTransactionRequestRecord(records, request);
        EXPECT_THROW(DecodeSignAnswer(request, HexAnswer(answer), records), ConversionFailure) << '"' << answer << '"';
    }
}

TEST_F(SignAnswerTest, TheDecoderReadsNothingBeyondTheAnswer) {
    // The answer stops before field 4; what follows it in memory would complete it.
    const std::string memory = "04 03 41 42 43 C5 02 01 00 CB 01 07 9E 00";
    const std::string_view answer = std::string_view(memory).substr(0, memory.size() - 6);
    velmora::Records records;
    const Bytes request = HexBytes("CD 04 20 24 05 17");
    AppendTransactionRequestRecord(records, request);
    EXPECT_THROW(DecodeSignAnswer(request, HexAnswer(answer), records), ConversionFailure);
}

TEST(ReceiptTexts, GroupedBase32PutsADashAfterEveryFifthCharacter) {
    const struct {
        std::string bytes;
        std::string grouped;
    } cases[] = {
        {"", ""},
        {"41", "IE===-==="},
        {"41 42 43 44 45", "IFBEG-RCF"},
        {"41 42 43 44 45 41", "IFBEG-RCFIE-=====-="},
        {"D1 02 9E AC 8E 1A D1 A9 C3 C7 9B 03 9E BE 24 92 10 EB F4 03",
         "2EBJ5-LEODL-I2TQ6-HTMBZ-5PRES-IIOX5-AD"},
    };
    for (const auto& c : cases) EXPECT_EQ(GroupedBase32(HexBytes(c.bytes)), c.grouped) << c.bytes;
}

}  // namespace
}  // namespace velmora
