// The seventeen exports: argument conventions, the library's one lock and the failure guards;
// the work lives in the subsystems, which get the parts of the library's state they need.
#include <string_view>

#include "base/records.h"
#include "boundary/card_operation.h"
#include "boundary/export_gate.h"
#include "boundary/library_state.h"
#include "card/driver_binding.h"
#include "info/booked_months.h"
#include "info/certificate.h"
#include "info/module_information.h"
#include "report/report_requests.h"
#include "transaction/rates_and_items.h"
#include "transaction/transaction.h"

namespace {

using namespace velmora;

// A null text argument counts as an empty text. Most of a host's texts are empty: they need
// no search for their end.
std::string_view Text(const char* text) {
    if (text == nullptr || text[0] == '\0') return {};
    return std::string_view(text);
}

OutputRoom Room(const LibraryState& state, const char* output) { return RoomOf(output, state.outputCapacity); }

ReportMoment Moment(const char* year, const char* month, const char* day, const char* hour,
                    const char* minute) {
    return {Text(year), Text(month), Text(day), Text(hour), Text(minute)};
}

// A card operation: the frame around work(card, records), under the library's lock.
template <typename Work>
ResultCode CardOperation(char* output, RecordsOnFailure onFailure, Work&& work) noexcept {
    return RunExclusive([&]() noexcept {
        LibraryState& state = *libraryState;
        Card card(state.driver, state.card);
        return RunCardOperation(output, Room(state, output), onFailure,
                                [&](Records& records) { return work(state, card, records); });
    });
}

template <typename Work>
ResultCode CardOperation(char* output, Work&& work) noexcept {
    return CardOperation(output, RecordsOnFailure::Keep, std::forward<Work>(work));
}

}  // namespace

extern "C" {

VELMORA_API int32_t VELMORA_CALL QOR_DEACTIVATE(int32_t, int32_t, int32_t, int32_t, int32_t,
                                                char* output) {
    return RunExclusive([&]() noexcept {
        WriteEmptyText(output, Room(*libraryState, output));
        return ResultCode{RC_NOT_AVAILABLE};
    });
}

VELMORA_API int32_t VELMORA_CALL QOR_ACTIVATE(const char* year, const char* month, const char* day,
                                              const char* hour, const char* minute,
                                              const char* code, char* output) {
    return CardOperation(output, [&](LibraryState&, Card& card, Records& records) {
        return ActivateModule(card, Moment(year, month, day, hour, minute), Text(code), records);
    });
}

VELMORA_API int32_t VELMORA_CALL QOR_REPORT_SPAN(const char* year, const char* month,
                                                 const char* day, const char* hour,
                                                 const char* minute, const char* d0,
                                                 const char* d1, char* output) {
    return CardOperation(output, [&](LibraryState&, Card& card, Records& records) {
        return RequestReportSpan(card, Moment(year, month, day, hour, minute), Text(d0), Text(d1), records);
    });
}

VELMORA_API int32_t VELMORA_CALL QOR_REPORT(const char* year, const char* month, const char* day,
                                            const char* hour, const char* minute,
                                            const char* copyFlag, char* output) {
    return CardOperation(output, [&](LibraryState&, Card& card, Records& records) {
        return RequestReport(card, Moment(year, month, day, hour, minute), Text(copyFlag), records);
    });
}

VELMORA_API int32_t VELMORA_CALL QOR_CERTIFICATE(char* output) {
    return CardOperation(output, [](LibraryState&, Card& card, Records& records) {
        return ReturnCertificate(card, records);
    });
}

VELMORA_API int32_t VELMORA_CALL QOR_RESET_ITEMS(void) {
    return RunExclusive([]() noexcept {
        ResetItems(libraryState->sale);
        return ResultCode{RC_OK};
    });
}

VELMORA_API int32_t VELMORA_CALL QOR_TRANSACTION(const char* year, const char* month,
                                                 const char* day, const char* hour,
                                                 const char* minute, const char* text,
                                                 const char* flagC9, const char* flagCA,
                                                 char* output) {
    const TransactionTexts texts{Text(year), Text(month), Text(day),    Text(hour),
                                 Text(minute), Text(text), Text(flagC9), Text(flagCA)};
    return RunExclusive([&]() noexcept {
        LibraryState& state = *libraryState;
        Card card(state.driver, state.card);
        Module module(card, state.module);
        const OutputRoom room = Room(state, output);
        const ResultCode result = RunCardOperation(output, room, RecordsOnFailure::Discard, [&](Records& records) {
            return SignTransaction(texts, state.sale, module, room, records);
        });
        // Every transaction consumes its items, whatever its result.
        ResetItems(state.sale);
        return result;
    });
}

VELMORA_API int32_t VELMORA_CALL QOR_SET_USS(const char* rate1, const char* rate2,
                                             const char* rate3, const char* rate4,
                                             const char* rate5, const char* rate6,
                                             const char* net) {
    return RunExclusive([&]() noexcept {
        LibraryState& state = *libraryState;
        return RunGuarded(RC_BAD_RATES, [&] {
            return SetRates(state.sale,
                            {Text(rate1), Text(rate2), Text(rate3), Text(rate4), Text(rate5), Text(rate6)},
                            Text(net), state.numbers);
        });
    });
}

VELMORA_API int32_t VELMORA_CALL QOR_ADD_ITEM(const char* quantity, const char* shortText,
                                              const char* text, const char* flagAA,
                                              const char* flagAB, const char* amount1,
                                              const char* amount2, const char* amount3,
                                              const char* amount4, const char* amount5,
                                              const char* amount6, const char* amount7,
                                              const char* amount8) {
    const ItemTexts item{Text(quantity),
                         Text(shortText),
                         Text(text),
                         Text(flagAA),
                         Text(flagAB),
                         {Text(amount1), Text(amount2), Text(amount3), Text(amount4), Text(amount5), Text(amount6),
                          Text(amount7), Text(amount8)}};
    return RunExclusive([&]() noexcept {
        LibraryState& state = *libraryState;
        Card card(state.driver, state.card);
        Module module(card, state.module);
        return RunGuarded(RC_CONVERSION_FAILED, [&] { return AddItem(state.sale, item, state.numbers, module); });
    });
}

VELMORA_API int32_t VELMORA_CALL QOR_BOOKED_MONTHS(char* output) {
    return CardOperation(output, [](LibraryState&, Card& card, Records& records) {
        return ReturnBookedMonths(card, records);
    });
}

VELMORA_API int32_t VELMORA_CALL QOR_INFORMATION(char* output) {
    return CardOperation(output, [](LibraryState& state, Card& card, Records& records) {
        return Module(card, state.module).ReturnInformation(records);
    });
}

VELMORA_API int32_t VELMORA_CALL SET_DEBUG_MODE(int32_t value) {
    return RunExclusive([&]() noexcept {
        return ForwardToDriver(libraryState->driver, DriverValueEntry::SetDebugMode, value);
    });
}

VELMORA_API int32_t VELMORA_CALL SET_APPL_HANDLE(int32_t value) {
    return RunExclusive([&]() noexcept {
        return ForwardToDriver(libraryState->driver, DriverValueEntry::SetApplHandle, value);
    });
}

VELMORA_API int32_t VELMORA_CALL HW_TYPE(int32_t value) {
    return RunExclusive([&]() noexcept {
        return ForwardToDriver(libraryState->driver, DriverValueEntry::HwVersion, value);
    });
}

VELMORA_API int32_t VELMORA_CALL HW_SW_VERSION(int32_t value) {
    return RunExclusive([&]() noexcept {
        return ForwardToDriver(libraryState->driver, DriverValueEntry::SwVersion, value);
    });
}

VELMORA_API int32_t VELMORA_CALL LOAD_INTERFACE(const char* name) {
    return RunExclusive([&]() noexcept {
        return RunGuarded(RC_DRIVER_LOAD_FAILED, [&] { return LoadInterface(libraryState->driver, Text(name)); });
    });
}

VELMORA_API int32_t VELMORA_CALL SET_OUTPUT_SIZE(uint32_t capacity) {
    return RunExclusive([&]() noexcept {
        libraryState->outputCapacity = capacity;
        return ResultCode{RC_OK};
    });
}

}  // extern "C"
