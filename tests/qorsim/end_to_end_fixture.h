// VELMORA's exports with the module emulator as the reader driver, each test with its own
// module (state folder) and a fresh copy of the library.
#pragma once

#include <gmock/gmock.h>

#include <fstream>
#include <map>
#include <utility>

#include "qorsim/qorsim_support.h"
#include "support/library_fixture.h"
#include "support/records.h"

namespace qorsim_test {

using velmora_test::Records;
using velmora_test::Tags;

using velmora_test::SplitRecords;

// Returns the text of the first record with this tag. A missing tag adds a non-fatal failure and
// yields an empty string, so the test goes on and any later comparison with that value fails as
// well.
inline std::string Value(const Records& records, const std::string& tag) {
    for (const auto& record : records) {
        if (record.first == tag) return record.second;
    }
    ADD_FAILURE() << "no record " << tag;
    return "";
}

// Unlike Value, a missing tag is no failure here, so this is the check for records that may be
// absent.
inline bool Has(const Records& records, const std::string& tag) {
    for (const auto& record : records) {
        if (record.first == tag) return true;
    }
    return false;
}

class EndToEndTest : public velmora_test::LibraryTest {
protected:
    // The fresh module folder is taken into environment_ before the base class sets up the
    // library, and the emulator is loaded last, once api_ is ready.
    void SetUp() override {
        home_ = UseFreshModule(environment_);
        LibraryTest::SetUp();
        LoadEmulator();
    }

    // A failing ASSERT here returns only from this helper, not from the calling test.
    void LoadEmulator() { ASSERT_EQ(api_.LOAD_INTERFACE(DriverName().c_str()), RC_OK); }

    // Uses EXPECT, so a failed call still returns whatever records the output holds.
    Records Information() {
        EXPECT_EQ(api_.QOR_INFORMATION(Output()), RC_OK);
        return SplitRecords(OutputString());
    }

    // The answer must be exactly one CRT record, whose Base64 text is decoded to the certificate
    // bytes.
    Bytes Certificate() {
        EXPECT_EQ(api_.QOR_CERTIFICATE(Output()), RC_OK);
        const Records records = SplitRecords(OutputString());
        EXPECT_THAT(Tags(records), ::testing::ElementsAre("CRT"));
        return Base64Bytes(Value(records, "CRT"));
    }

    // The first two rates come back in reports as E1DB "1900" and E2DB "0700".
    void SetRates() { ASSERT_EQ(api_.QOR_SET_USS("1900", "700", "0", "0", "0", "0", "N"), RC_OK); }

    // The amounts fill only slots 1, 2, 7 and 8 of the item call; every other field is empty.
    void AddItem(const char* text, const char* amount1, const char* amount2 = "", const char* amount7 = "",
                 const char* amount8 = "") {
        ASSERT_EQ(api_.QOR_ADD_ITEM("", "", text, "", "", amount1, amount2, "", "", "", "", amount7, amount8), RC_OK);
    }

    // Signs the items added so far; checks the receipt records and the module's signature.
    Records Sell(const char* day = "17") {
        EXPECT_EQ(api_.QOR_TRANSACTION("2024", "5", day, "14", "30", "pos1", "N", "N", Output()), RC_OK)
            << OutputString();
        const Records records = SplitRecords(OutputString());
        EXPECT_THAT(Tags(records), ::testing::ElementsAre("ITL", "C7", "REQ", "RES", "C4", "C5", "CB", "9E", "QR"));
        // Stops before decoding when the record layout is off, so one failure is reported instead
        // of a cascade.
        if (records.size() != 9) return records;
        const Bytes request = Base64Bytes(Value(records, "REQ"));
        // The answer holds four elements in order: the C4 text, the C5 and CB counters, and the
        // signature.
        const std::vector<Element> answer = SplitElements(Base64Bytes(Value(records, "RES")));
        EXPECT_EQ(answer.size(), 4u);
        if (answer.size() != 4) return records;
        EXPECT_EQ(Value(records, "C4"), ByteText(answer[0].value));
        EXPECT_EQ(Value(records, "C5"), std::to_string(BigEndianValue(answer[1].value)));
        EXPECT_EQ(Value(records, "CB"), std::to_string(BigEndianValue(answer[2].value)));
        const Bytes signature = GroupedBase32Bytes(Value(records, "9E"));
        EXPECT_EQ(signature, answer[3].value);
        // The certificate is fetched once per test and reused for every later verification.
        if (certificate_.empty()) certificate_ = Certificate();
        // The signed data is the request followed by the first three answer values; the signature
        // itself is left out.
        EXPECT_TRUE(VerifiesWithCertificate(
            certificate_, Concat({request, answer[0].value, answer[1].value, answer[2].value}), signature));
        return records;
    }

    // A report's records; with copies its signature is checked over the answer's content.
    Records Report(const char* copyFlag = "Y") {
        EXPECT_EQ(api_.QOR_REPORT("2024", "5", "31", "9", "7", copyFlag, Output()), RC_OK) << OutputString();
        const Records records = SplitRecords(OutputString());
        if (std::string(copyFlag) == "Y") VerifyReportSignature(records);
        return records;
    }

    void VerifyReportSignature(const Records& records) {
        const Bytes answer = Base64Bytes(Value(records, "RES"));
        const std::vector<Element> elements = SplitElements(answer);
        ASSERT_FALSE(elements.empty());
        ASSERT_EQ(elements.back().tag, 0x9E);
        // Drops the final 9E element, treating its header as two bytes: a 100-byte answer with a
        // 64-byte signature leaves 34 bytes of content.
        const Bytes content(answer.begin(), answer.end() - 2 - static_cast<std::ptrdiff_t>(elements.back().value.size()));
        if (certificate_.empty()) certificate_ = Certificate();
        EXPECT_TRUE(VerifiesWithCertificate(certificate_, content, elements.back().value));
        EXPECT_EQ(GroupedBase32Bytes(Value(records, "9E")), elements.back().value);
    }

    // certificate_ stays empty until the first signature check needs it.
    ScopedEnvironment environment_;
    std::string home_;
    Bytes certificate_;
};

// std::stoll throws on non-numeric or out-of-range text, which fails the running test.
inline long long Number(const std::string& text) { return std::stoll(text); }

}  // namespace qorsim_test
