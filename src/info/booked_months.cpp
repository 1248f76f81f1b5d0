#include "info/booked_months.h"

#include <string>

#include "base/failure_guard.h"
#include "card/card_commands.h"
#include "codec/tlv_reader.h"
#include "info/answer_fields.h"

namespace velmora {
namespace {

// Data object 01F2: a month and year, then a list of byte values. "CD" goes out before
// the list is read, so an answer cut short in the list still returns it.
ResultCode DecodeBookedMonths(const HexAnswer& answer, Records& records) {
    TlvReader reader(answer);
    records.AppendRecord("CD", MonthYearText(answer, reader.ReadField()));
    reader.Skip(1);
    const std::size_t listLength = reader.ReadByte();
    std::string list;
    for (std::size_t index = 0; index < listLength; ++index) {
        list.append(std::to_string(reader.ReadByte())).push_back(' ');
    }
    records.AppendRecord("CF", list);
    return RC_OK;
}

}  // namespace

ResultCode ReturnBookedMonths(Card& card, Records& records) {
    HexAnswer answer;
    if (const ResultCode exchanged = GetBookedMonthsData(card, answer); exchanged != RC_OK) return exchanged;
    return RunGuarded(RC_BAD_RESPONSE, [&] { return DecodeBookedMonths(answer, records); });
}

}  // namespace velmora
