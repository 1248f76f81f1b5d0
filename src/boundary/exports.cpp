// The seventeen exports: argument conventions, the library's one lock, the failure guards and
// the trace; the work lives in the subsystems, which get the parts of the library's state
// they need.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/records.h"
#include "base/trace.h"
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

// The call's line in the trace: NAME("text", ...) = result, then the records the host got.
void TraceCall(const Trace& trace, std::string_view name, std::initializer_list<std::string_view> texts,
               ResultCode result, const std::string* records = nullptr) noexcept {
    RunGuarded(RC_OK, [&] {
        std::string line(name);
        line.push_back('(');
        bool first = true;
        for (const std::string_view text : texts) {
            if (!first) line.append(", ");
            first = false;
            AppendQuoted(line, text);
        }
        line.append(") = ").append(std::to_string(result));
        if (records != nullptr) {
            line.append(" records ");
            AppendQuoted(line, *records);
        }
        trace.Line(line);
        return RC_OK;
    });
}

void TraceValueCall(const Trace& trace, std::string_view name, std::int64_t value, ResultCode result) noexcept {
    RunGuarded(RC_OK, [&] {
        trace.Line(std::string(name) + "(" + std::to_string(value) + ") = " + std::to_string(result));
        return RC_OK;
    });
}

// A call without records: work(state) under the library's lock, traced with its name and texts
// when the trace is on.
template <typename Work>
ResultCode TracedCall(std::string_view name, std::initializer_list<std::string_view> texts, Work&& work) noexcept {
    return RunExclusive([&]() noexcept {
        LibraryState& state = *libraryState;
        const ResultCode result = work(state);
        if (state.trace.On()) TraceCall(state.trace, name, texts, result);
        return result;
    });
}

// The same for a call that takes one number.
template <typename Work>
ResultCode TracedValueCall(std::string_view name, std::int64_t value, Work&& work) noexcept {
    return RunExclusive([&]() noexcept {
        LibraryState& state = *libraryState;
        const ResultCode result = work(state);
        if (state.trace.On()) TraceValueCall(state.trace, name, value, result);
        return result;
    });
}

// A card operation: the frame around work(state, card, records), under the library's lock,
// traced with its name and texts when the trace is on.
template <typename Work>
ResultCode CardOperation(std::string_view name, std::initializer_list<std::string_view> texts, char* output,
                         RecordsOnFailure onFailure, Work&& work) noexcept {
    return RunExclusive([&]() noexcept {
        LibraryState& state = *libraryState;
        Card card(state.driver, state.card, &state.trace);
        std::string delivered;
        const bool traced = state.trace.On();
        const ResultCode result = RunCardOperation(
            output, Room(state, output), onFailure, [&](Records& records) { return work(state, card, records); },
            traced ? &delivered : nullptr);
        if (traced) TraceCall(state.trace, name, texts, result, &delivered);
        return result;
    });
}

template <typename Work>
ResultCode CardOperation(std::string_view name, std::initializer_list<std::string_view> texts, char* output,
                         Work&& work) noexcept {
    return CardOperation(name, texts, output, RecordsOnFailure::Keep, std::forward<Work>(work));
}

// One of the four calls that pass a value through to the driver.
ResultCode Forward(std::string_view name, DriverValueEntry entry, std::int32_t value) noexcept {
    return TracedValueCall(name, value,
                           [&](const LibraryState& state) { return ForwardToDriver(state.driver, entry, value); });
}

}  // namespace

extern "C" {

VELMORA_API int32_t VELMORA_CALL QOR_DEACTIVATE(int32_t, int32_t, int32_t, int32_t, int32_t,
                                                char* output) {
    return TracedCall("QOR_DEACTIVATE", {}, [&](const LibraryState& state) {
        WriteEmptyText(output, Room(state, output));
        return ResultCode{RC_NOT_AVAILABLE};
    });
}

VELMORA_API int32_t VELMORA_CALL QOR_ACTIVATE(const char* year, const char* month, const char* day,
                                              const char* hour, const char* minute,
                                              const char* code, char* output) {
    // The activation code is a secret: the trace shows only how long it is, up to 64 stars
    // (taken from a constant: an allocation here could throw out of the export).
    constexpr std::string_view kStars = "****************************************************************";
    const std::string_view masked = kStars.substr(0, std::min(Text(code).size(), kStars.size()));
    return CardOperation("QOR_ACTIVATE", {Text(year), Text(month), Text(day), Text(hour), Text(minute), masked},
                         output, [&](LibraryState&, Card& card, Records& records) {
                             return ActivateModule(card, Moment(year, month, day, hour, minute), Text(code), records);
                         });
}

VELMORA_API int32_t VELMORA_CALL QOR_REPORT_SPAN(const char* year, const char* month,
                                                 const char* day, const char* hour,
                                                 const char* minute, const char* d0,
                                                 const char* d1, char* output) {
    return CardOperation(
        "QOR_REPORT_SPAN", {Text(year), Text(month), Text(day), Text(hour), Text(minute), Text(d0), Text(d1)}, output,
        [&](LibraryState&, Card& card, Records& records) {
            return RequestReportSpan(card, Moment(year, month, day, hour, minute), Text(d0), Text(d1), records);
        });
}

VELMORA_API int32_t VELMORA_CALL QOR_REPORT(const char* year, const char* month, const char* day,
                                            const char* hour, const char* minute,
                                            const char* copyFlag, char* output) {
    return CardOperation(
        "QOR_REPORT", {Text(year), Text(month), Text(day), Text(hour), Text(minute), Text(copyFlag)}, output,
        [&](LibraryState&, Card& card, Records& records) {
            return RequestReport(card, Moment(year, month, day, hour, minute), Text(copyFlag), records);
        });
}

VELMORA_API int32_t VELMORA_CALL QOR_CERTIFICATE(char* output) {
    return CardOperation("QOR_CERTIFICATE", {}, output, [](LibraryState&, Card& card, Records& records) {
        return ReturnCertificate(card, records);
    });
}

VELMORA_API int32_t VELMORA_CALL QOR_RESET_ITEMS(void) {
    return TracedCall("QOR_RESET_ITEMS", {}, [](LibraryState& state) {
        ResetItems(state.sale);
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
    return CardOperation("QOR_TRANSACTION",
                         {texts.year, texts.month, texts.day, texts.hour, texts.minute, texts.text, texts.flagC9,
                          texts.flagCA},
                         output, RecordsOnFailure::Discard, [&](LibraryState& state, Card& card, Records& records) {
                             // Every transaction consumes its items, whatever its result.
                             struct ConsumeItems {
                                 SaleState& sale;
                                 ~ConsumeItems() { ResetItems(sale); }
                             } consume{state.sale};
                             Module module(card, state.module);
                             return SignTransaction(texts, state.sale, module, Room(state, output), records);
                         });
}

VELMORA_API int32_t VELMORA_CALL QOR_SET_USS(const char* rate1, const char* rate2,
                                             const char* rate3, const char* rate4,
                                             const char* rate5, const char* rate6,
                                             const char* net) {
    const std::array<std::string_view, 6> rates{Text(rate1), Text(rate2), Text(rate3),
                                                 Text(rate4), Text(rate5), Text(rate6)};
    return TracedCall("QOR_SET_USS", {rates[0], rates[1], rates[2], rates[3], rates[4], rates[5], Text(net)},
                      [&](LibraryState& state) {
                          return RunGuarded(RC_BAD_RATES,
                                            [&] { return SetRates(state.sale, rates, Text(net), state.numbers); });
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
    const auto& a = item.amounts;
    return TracedCall("QOR_ADD_ITEM",
                      {item.quantity, item.shortText, item.text, item.flagAA, item.flagAB, a[0], a[1], a[2], a[3], a[4],
                       a[5], a[6], a[7]},
                      [&](LibraryState& state) {
                          Card card(state.driver, state.card, &state.trace);
                          Module module(card, state.module);
                          return RunGuarded(RC_CONVERSION_FAILED,
                                            [&] { return AddItem(state.sale, item, state.numbers, module); });
                      });
}

VELMORA_API int32_t VELMORA_CALL QOR_BOOKED_MONTHS(char* output) {
    return CardOperation("QOR_BOOKED_MONTHS", {}, output, [](LibraryState&, Card& card, Records& records) {
        return ReturnBookedMonths(card, records);
    });
}

VELMORA_API int32_t VELMORA_CALL QOR_INFORMATION(char* output) {
    return CardOperation("QOR_INFORMATION", {}, output, [](LibraryState& state, Card& card, Records& records) {
        return Module(card, state.module).ReturnInformation(records);
    });
}

VELMORA_API int32_t VELMORA_CALL SET_DEBUG_MODE(int32_t value) {
    return Forward("SET_DEBUG_MODE", DriverValueEntry::SetDebugMode, value);
}

VELMORA_API int32_t VELMORA_CALL SET_APPL_HANDLE(int32_t value) {
    return Forward("SET_APPL_HANDLE", DriverValueEntry::SetApplHandle, value);
}

VELMORA_API int32_t VELMORA_CALL HW_TYPE(int32_t value) {
    return Forward("HW_TYPE", DriverValueEntry::HwVersion, value);
}

VELMORA_API int32_t VELMORA_CALL HW_SW_VERSION(int32_t value) {
    return Forward("HW_SW_VERSION", DriverValueEntry::SwVersion, value);
}

VELMORA_API int32_t VELMORA_CALL LOAD_INTERFACE(const char* name) {
    return TracedCall("LOAD_INTERFACE", {Text(name)}, [&](LibraryState& state) {
        return RunGuarded(RC_DRIVER_LOAD_FAILED, [&] { return LoadInterface(state.driver, Text(name)); });
    });
}

VELMORA_API int32_t VELMORA_CALL SET_OUTPUT_SIZE(uint32_t capacity) {
    return TracedValueCall("SET_OUTPUT_SIZE", capacity, [&](LibraryState& state) {
        state.outputCapacity = capacity;
        return ResultCode{RC_OK};
    });
}

}  // extern "C"
