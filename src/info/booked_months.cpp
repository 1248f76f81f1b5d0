#include "info/booked_months.h"

#include <string>
#include <string_view>

#include "base/failure_guard.h"
#include "base/records.h"
#include "card/apdu_text.h"
#include "card/card_commands.h"
#include "card/answer_digits.h"
#include "info/answer_fields.h"

namespace velmora {
namespace {

// Data object 01F2: a month and year, then a list of byte values. "CD" goes out before
// the list is read, so an answer cut short in the list still returns it.
ResultCode DecodeBookedMonths(std::string_view digits, Records& records) {
    AnswerDigits answer(digits);
    records.AppendRecord("CD", MonthYearText(answer.TakeFieldValue()));
    answer.Take(2);
    const std::size_t listLength = answer.TakeByteValue();
    std::string list;
    for (std::size_t index = 0; index < listLength; ++index) {
        list.append(std::to_string(answer.TakeByteValue())).push_back(' ');
    }
    records.AppendRecord("CF", list);
    return RC_OK;
}

}  // namespace

ResultCode ReturnBookedMonths(Card& card, Records& records) {
    const char* response = nullptr;
    std::int32_t extra = 0;
    if (const ResultCode exchanged = GetBookedMonthsData(card, &response, &extra); exchanged != RC_OK) {
        return exchanged;
    }
    const std::string digits = StripSpaces(response);
    return RunGuarded(RC_BAD_RESPONSE, [&] { return DecodeBookedMonths(digits, records); });
}

}  // namespace velmora
