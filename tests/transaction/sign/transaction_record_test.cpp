// The transaction record built from the host's texts and the per-rate totals.
#include "transaction/transaction_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "codec/codec_test_support.h"
#include "base/conversion_failure.h"
#include "codec/packed_decimal.h"

namespace velmora {
namespace {

using test::Hex;
using test::HexBytes;

// The tests compare whole records through this hex text, so one expectation covers every field's
// tag, length and content bytes together.
std::string RecordHex(const TransactionRecord& record) { return Hex(record.Bytes()); }

// ---- amounts and rates as texts --------------------------------------------------------

TEST(AmountText, RoundsHalvesAwayFromZero) {
    // Each case pairs an amount with the integer text expected for it. 39.915966386554622 becomes
    // "40" as 250 * (1 - 1 / 1.19) does in MixedSale. -0.4 and -0.0 give "0", never "-0". -2.5
    // gives "-3", so halves round away from zero.
    const struct {
        double value;
        std::string text;
    } cases[] = {
        {0.0, "0"},          {-0.0, "0"},        {250.0, "250"},         {39.915966386554622, "40"},
        {2.5, "3"},          {-2.5, "-3"},       {2.4999, "2"},          {-2.4, "-2"},
        {0.5, "1"},          {-0.5, "-1"},       {-0.4, "0"},            {1.5, "2"},
        {-2147483648.0, "-2147483648"},          {1e18, "1000000000000000000"},
        {-9223372036854775808.0, "-9223372036854775808"},
    };
    // The streamed value names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(AmountText(c.value), c.text) << c.value;
}

// 9223372036854775808.0 is 2^63, one past the largest signed 64-bit value, so it has no integer
// text. The smallest value, -2^63, still converts in the test above.
TEST(AmountText, ValuesBeyondASixtyFourBitIntegerDoNotConvert) {
    // NaN and both infinities are refused with ConversionFailure, the same as finite values that
    // are too large.
    const double cases[] = {9223372036854775808.0, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (double value : cases) EXPECT_THROW(AmountText(value), ConversionFailure) << value;
}

// A rate is a fraction, such as 0.19. Its text is in percent with two decimals, and the integer
// part is dropped when it is zero (0.055 gives "5.50", 0.005 gives ".50").
TEST(RateText, HundredthsOfAPercentWithTwoDecimals) {
    const struct {
        double rate;
        std::string text;
        // Going by the cases, the packed value is the text's digits without the point, padded with
        // a leading zero to an even count. "7.00" gives "0700", and ".0" gives "00".
        std::string packed;  // the DB value it gives
    } cases[] = {
        {0.19, "19.00", "1900"},  {0.07, "7.00", "0700"},  {0.055, "5.50", "0550"},
        {0.2, "20.00", "2000"},   {0.077, "7.70", "0770"}, {0.0, ".0", "00"},
        {0.005, ".50", "50"},     {0.0005, ".05", "05"},   {0.0009, ".09", "09"},
        // rate x 10000 exactly halfway: ties go to the even neighbour
        {1.0 / 32, "3.12", "0312"}, {3.0 / 32, "9.38", "0938"},
        // halfway in double precision, the precision the rate is kept in (in extended
        // precision these lie a little above or below the tie)
        {1234.5 / 10000, "12.34", "1234"}, {12.5 / 10000, ".12", "12"},   {0.5 / 10000, ".0", "00"},
        {3.5 / 10000, ".04", "04"},        {1950.5 / 10000, "19.50", "1950"},
    };
    // Both checks run on the same case, so a text and its packed form cannot drift apart.
    for (const auto& c : cases) {
        EXPECT_EQ(RateText(c.rate), c.text) << c.rate;
        // PackRate is fed RateText's own output, so this also tests that every text RateText makes
        // can be packed.
        EXPECT_EQ(Hex(PackRate(RateText(c.rate))), c.packed) << c.rate;
    }
}

// These rates are refused once they are scaled to hundredths of a percent. 1e16 x 10000 is 1e20,
// which is beyond 2^63 (about 9.22e18).
TEST(RateText, RatesBeyondASixtyFourBitIntegerDoNotConvert) {
    const double cases[] = {1e16, -1e16, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (double rate : cases) EXPECT_THROW(RateText(rate), ConversionFailure) << rate;
    // 1e14 x 10000 is 1e18 hundredths, which still fits in 64 bits. It prints as 1e16 percent with
    // ".00".
    EXPECT_EQ(RateText(1e14), "10000000000000000.00") << "the largest that still fits";
}

// ---- date, time and text ---------------------------------------------------------------

TEST(AppendDateTimeAndText, PacksDateAndTimeAndFiltersTheText) {
    // The record expected after each case holds whatever was appended before the first failure. A
    // bad date leaves it empty, a bad clock leaves the date, and a missing text leaves the date
    // and time.
    const struct {
        TransactionTexts texts;
        ResultCode code;
        std::string record;
    } cases[] = {
        {{"2024", "5", "17", "14", "30", "pos1", "", ""}, RC_OK, "CD0420240517CE021430C604706F7331"},
        {{"2024", "5", "7", "9", "5", "Pos 1", "", ""}, RC_OK, "CD0420240507CE020905C604706F7331"},
        {{"2024", "12", "31", "", "", "x", "", ""}, RC_OK, "CD0420241231CE020000C60178"},
        // seven characters pack into four bytes as well, the last one half-filled
        {{"202", "5", "7", "1", "2", "x", "", ""}, RC_OK, "CD0420205070CE020102C60178"},
        {{"2024", "5", "7", "1", "2", "Item-Nr.12345678901234", "", ""},
         RC_OK, "CD0420240507CE020102C610" + Hex(AsBytes("item#nr#12345678"))},
        {{"24", "5", "7", "14", "30", "pos1", "", ""}, RC_BAD_DATE, ""},
        {{"20245", "5", "7", "14", "30", "pos1", "", ""}, RC_BAD_DATE, ""},
        {{"", "", "", "14", "30", "pos1", "", ""}, RC_BAD_DATE, ""},
        {{"2024", "5", "7", "123", "30", "pos1", "", ""}, RC_BAD_CLOCK, "CD0420240507"},
        {{"2024", "5", "7", "14", "300", "pos1", "", ""}, RC_BAD_CLOCK, "CD0420240507"},
        {{"2024", "5", "7", "14", "30", "", "", ""}, RC_MISSING_TEXT, "CD0420240507CE021430"},
        {{"2024", "5", "7", "14", "30", "   ", "", ""}, RC_MISSING_TEXT, "CD0420240507CE021430"},
        {{"2024", "5", "7", "14", "30", "\t\r\n\x7f", "", ""}, RC_MISSING_TEXT, "CD0420240507CE021430"},
    };
    for (const auto& c : cases) {
        TransactionRecord record;
        // The year and hour tell the cases apart in a failure message, since several cases share
        // all other texts.
        EXPECT_EQ(AppendDateTimeAndText(record, c.texts), c.code) << c.texts.year << " " << c.texts.hour;
        // Empty hour and minute pack as zeros. A three-digit year is accepted, but two- or
        // five-digit years are refused. "Pos 1" gives the same text bytes as "pos1". The long item
        // text is lowercased, its punctuation becomes '#', and it is cut to sixteen characters. A
        // text of only blanks or control characters counts as missing.
        EXPECT_EQ(RecordHex(record), c.record) << c.texts.year << " " << c.texts.hour;
    }
}

TEST(AppendDigestAndFlags, DigestThenC8ThenTheFlagsThatAreOn) {
    // These are arbitrary digest bytes. The test only needs them to reappear unchanged after the
    // field's tag and length.
    const Sha1 digest = {0xD1, 0x02, 0x9E, 0xAC, 0x8E, 0x1A, 0xD1, 0xA9, 0xC3, 0xC7,
                         0x9B, 0x03, 0x9E, 0xBE, 0x24, 0x92, 0x10, 0xEB, 0xF4, 0x03};
    // The digest field and the C8 field come first in every case, whatever the flags are.
    const std::string digestField = "C714" + Hex(digest) + "C80203D2";
    const struct {
        std::string_view flagC9, flagCA;
        std::string flags;
    } cases[] = {
        {"Y", "Y", "C900CA00"}, {"y", "", "C900"}, {"N", "y", "CA00"},
        {"yes", "YY", ""},      {"", "", ""},      {"n", "1", ""},
    };
    for (const auto& c : cases) {
        TransactionRecord record;
        AppendDigestAndFlags(record, digest, c.flagC9, c.flagCA);
        EXPECT_EQ(RecordHex(record), digestField + c.flags) << c.flagC9 << "/" << c.flagCA;
    }
}

// ---- record bounds ---------------------------------------------------------------------

TEST(AppendRecordField, TheRecordHoldsAtMost255Bytes) {
    TransactionRecord record;
    // A field costs two bytes besides its content, so 253 content bytes make exactly the 255-byte
    // limit.
    record.AppendField(0xC6, Bytes(253, 0x61));
    EXPECT_EQ(record.Bytes().size(), 255u);
    // Even an empty field needs two more bytes, which would make 257, so it is refused.
    EXPECT_THROW(record.AppendField(0xC9, {}), ConversionFailure);
    // The failed append leaves the record as it was, with no tag or length written.
    EXPECT_EQ(record.Bytes().size(), 255u) << "a field that does not fit is not written";

    record = TransactionRecord{};
    // 254 + 2 = 256 is one byte over the limit, so nothing at all is written to the empty record.
    EXPECT_THROW(record.AppendField(0xC6, Bytes(254, 0x61)), ConversionFailure);
    EXPECT_TRUE(record.Bytes().empty());
}

// ---- rate groups -----------------------------------------------------------------------

RateSlotValues Slot(double total, double negative, double tax, double rate, double marked = 0) {
    return {total, negative, tax, rate, marked};
}

// Slot 1 with a marked sale, slot 3 netted out to 0 after a refund, slots 7 and 8 in use.
SaleTotals MixedSale() {
    // slots[k] is slot k + 1, so the indices 0, 2, 6 and 7 here are slots 1, 3, 7 and 8.
    SaleTotals totals;
    totals.slots[0] = Slot(250, 0, 250 * (1 - 1 / 1.19), 0.19, 100);
    totals.marked[0] = true;
    // The total is 0 but the refund of 500 is not, so slot 3 still writes a group (the E3 group in
    // the next test).
    totals.slots[2] = Slot(0, 500, 0, 0.07);
    totals.slots[6] = Slot(-300, 300, 0, 0);
    totals.slots[7] = Slot(120, 0, 0, 0);
    return totals;
}

TEST(AppendSaleTotals, TheModuleGenerationDecidesD7D6E7AndE8) {
    // E1 is slot 1's group and E3 is slot 3's. Their contents are shared by all three generations;
    // only the surrounding fields change.
    const std::string e1 = "D802250CDA02040CDB021900";
    const std::string e3 = "E30ED8010CD902500CDA010CDB020700";
    const struct {
        std::int32_t generation;
        std::string record;
    } cases[] = {
        {0, "E10C" + e1 + e3},
        {1, "E10C" + e1 + e3 + "E704D802300D" + "E804D802120C"},
        {2, "D700" + std::string("E110") + e1 + "D602100C" + e3},
    };
    for (const auto& c : cases) {
        TransactionRecord record;
        AppendSaleTotals(record, MixedSale(), c.generation);
        EXPECT_EQ(RecordHex(record), c.record) << "generation " << c.generation;
    }
}

TEST(AppendSaleTotals, GroupsFollowTheRoundedTotals) {
    SaleTotals totals;
    // Each slot is rounded before the code decides whether to write a group. A total and refund of
    // 0.4 both round to 0, so slot 1 writes nothing.
    totals.slots[0] = Slot(0.4, 0.4, 0.1, 0.19);   // rounds to nothing: no group
    totals.slots[1] = Slot(0.5, 0, 0.5, 0.0);      // rounds to 1, rate 0
    totals.slots[2] = Slot(-2.5, 2.5, -2.5, 0.5);  // halves away from zero
    totals.slots[6] = Slot(0.4, 0, 0, 0);          // E7 rounds to nothing
    totals.slots[7] = Slot(-0.5, 0.5, 0, 0);       // E8 rounds to -1
    TransactionRecord record;
    // With generation 1, E7 and E8 are both possible. E7 is absent because 0.4 rounds to 0, and E8
    // appears with -0.5 rounded to -1.
    AppendSaleTotals(record, totals, 1);
    EXPECT_EQ(RecordHex(record), "E209D8011CDA011CDB0100"
                           "E30DD8013DD9013CDA013DDB025000"
                           "E803D8011D");
}

// D7 depends on both conditions: slot 8 has a nonzero total or refund, and the generation is 2.
TEST(AppendSaleTotals, SlotEightInUseGivesD7OnASecondGenerationModule) {
    const struct {
        RateSlotValues slot8;
        std::int32_t generation;
        bool d7;
    } cases[] = {
        {Slot(120, 0, 0, 0), 2, true},   {Slot(0, 500, 0, 0), 2, true},
        {Slot(0, 0, 0, 0), 2, false},    {Slot(120, 0, 0, 0), 1, false},
        {Slot(120, 0, 0, 0), 0, false},
    };
    for (const auto& c : cases) {
        SaleTotals totals;
        totals.slots[7] = c.slot8;
        TransactionRecord record;
        AppendSaleTotals(record, totals, c.generation);
        // D700 has to open the record, not merely appear somewhere in it.
        EXPECT_EQ(RecordHex(record).starts_with("D700"), c.d7) << c.generation << " " << c.slot8.total;
        // Slot 8 is the only slot used, so in generation 1 its E8 group is the whole record and
        // starts at 0. Otherwise "E8" must not occur anywhere.
        EXPECT_EQ(RecordHex(record).find("E8"), c.generation == 1 && c.slot8.total != 0 ? 0u : std::string::npos);
    }
}

TEST(AppendSaleTotals, AValueThatDoesNotConvertFailsOnlyWhereItIsWritten) {
    SaleTotals unusedSlot;
    // Slot 4 has neither a total nor a refund, so its NaN tax and unconvertible rate are never
    // converted.
    unusedSlot.slots[3] = Slot(0, 0, std::numeric_limits<double>::quiet_NaN(), 1e30);
    TransactionRecord record;
    EXPECT_NO_THROW(AppendSaleTotals(record, unusedSlot, 2)) << "a slot without amounts writes no group";
    EXPECT_TRUE(record.Bytes().empty());

    // Each entry puts one value that cannot be converted into a slot that does write a group: the
    // tax, rate, total or marked amount.
    const RateSlotValues unfit[] = {
        Slot(250, 0, std::numeric_limits<double>::quiet_NaN(), 0.19),
        Slot(250, 0, 1e300, 0.19),
        Slot(250, 0, 40, 1e30),
        Slot(250, 0, 40, std::numeric_limits<double>::infinity()),
        Slot(std::numeric_limits<double>::infinity(), 0, 0, 0.19),
        Slot(250, 0, 40, 0.19, -1e300),
    };
    for (const RateSlotValues& slot : unfit) {
        SaleTotals totals;
        totals.slots[1] = slot;
        totals.marked[1] = true;
        TransactionRecord fresh;
        // The slot is marked, so generation 2 also converts the marked amount (the -1e300 case).
        EXPECT_THROW(AppendSaleTotals(fresh, totals, 2), ConversionFailure) << slot.tax << " " << slot.rate;
        // The whole group is converted before any of it is appended, so a throw leaves the record
        // empty.
        EXPECT_TRUE(fresh.Bytes().empty()) << "a group that fails is not written";
    }
}

TEST(AppendSaleTotals, ARecordThatWouldExceed255BytesFails) {
    // Six slots with the largest 32-bit amounts, refunded: 37 bytes per group with D6.
    SaleTotals totals;
    // 0.19 x 2147483648 / 1.19 is about 342872101, the tax of the largest 32-bit sale at that
    // rate.
    for (int k = 0; k < 6; ++k) {
        totals.slots[k] = Slot(-2147483648.0, 2147483648.0, -342872101.0, 0.19, -2147483648.0);
        totals.marked[k] = true;
    }
    // Slot 8 in use adds D7 in generation 2 and an E8 group in generation 1.
    totals.slots[7] = Slot(1, 0, 0, 0);

    TransactionRecord record;
    // With 56 content bytes plus tag and length, the record starts at 58 bytes.
    record.AppendField(0xC6, Bytes(56, 0x61));  // as long as CD to CA with a 16-character text
    // 58 + 6 x 37 = 280 is over 255 even before D7 is counted, so the generation-2 append must
    // throw.
    EXPECT_THROW(AppendSaleTotals(record, totals, 2), ConversionFailure);
    // Only the bound is checked here, so groups written before the one that overflowed may remain.
    EXPECT_LE(record.Bytes().size(), kMaxTransactionRecordBytes);

    record = TransactionRecord{};
    record.AppendField(0xC6, Bytes(56, 0x61));
    EXPECT_NO_THROW(AppendSaleTotals(record, totals, 1)) << "without D6 and D7 the same sale fits";
    // 58 + 6 x 29 + 5 = 237 bytes, where 29 bytes is each group without D6 and 5 bytes is the E8
    // group of a total of 1.
    EXPECT_EQ(record.Bytes().size(), 58u + 6 * 29 + 5);
}

}  // namespace
}  // namespace velmora
