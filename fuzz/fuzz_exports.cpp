// Whole exports with every host text, every driver result and answer and the declared
// capacity taken from the fuzzer's input, in any order, over one long-lived library session.
#include <array>
#include <string>

#include "fuzz_session.h"

namespace {

using velmora_fuzz::CallWithBuffer;
using velmora_fuzz::Leaves;

// Points at the current input only while LLVMFuzzerTestOneInput runs, so that the driver callback,
// whose signature is fixed, draws from the same bytes as the export arguments.
FuzzedDataProvider* provider = nullptr;
// Owns the answer text so that the pointer handed back stays valid after the callback returns; the
// next exchange overwrites it.
std::string driverAnswer;

// The command is ignored: each exchange draws a driver result first, then an answer of up to 600
// characters, and the answer is set even when the result is a failure. Without an input it reports
// success and leaves the answer untouched.
int32_t AnswerFromInput(const char*, const char** answer) {
    if (provider == nullptr) return 0;
    const int32_t result = velmora_fuzz::DrawDriverResult(*provider);
    driverAnswer = provider->ConsumeRandomLengthString(600);
    *answer = driverAnswer.c_str();
    return result;
}

// Draws N arguments in order, each of up to 40 characters, so that the input's bytes fix every
// argument of one call.
template <std::size_t N>
std::array<std::string, N> Texts(FuzzedDataProvider& input) {
    std::array<std::string, N> texts;
    for (std::string& text : texts) text = input.ConsumeRandomLengthString(40);
    return texts;
}

// A null pointer now and then: the exports take it as an empty text.
const char* Arg(const std::string& text) { return text == "<null>" ? nullptr : text.c_str(); }

}  // namespace

// One library session per input, with every exchange answered from the same bytes that choose the
// calls and their arguments.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    provider = &input;
    velmora_fuzz::StartSession(AnswerFromInput);
    // At most 16 calls, and fewer when the input runs out, so that a single run stays short.
    for (int call = 0; call < 16 && input.remaining_bytes() > 0; ++call) {
        // Cases 12 and 13 change only the capacity declared for the calls that follow them.
        switch (input.ConsumeIntegralInRange<int>(0, 13)) {
            case 0: {
                auto t = Texts<6>(input);
                CallWithBuffer("QOR_ACTIVATE", Leaves::Records, [&](char* out) {
                    return QOR_ACTIVATE(Arg(t[0]), Arg(t[1]), Arg(t[2]), Arg(t[3]), Arg(t[4]), Arg(t[5]), out);
                });
                break;
            }
            case 1: {
                auto t = Texts<7>(input);
                CallWithBuffer("QOR_REPORT_SPAN", Leaves::Records, [&](char* out) {
                    return QOR_REPORT_SPAN(Arg(t[0]), Arg(t[1]), Arg(t[2]), Arg(t[3]), Arg(t[4]), Arg(t[5]),
                                           Arg(t[6]), out);
                });
                break;
            }
            case 2: {
                auto t = Texts<6>(input);
                CallWithBuffer("QOR_REPORT", Leaves::Records, [&](char* out) {
                    return QOR_REPORT(Arg(t[0]), Arg(t[1]), Arg(t[2]), Arg(t[3]), Arg(t[4]), Arg(t[5]), out);
                });
                break;
            }
            // Exports whose signature already takes just the buffer are passed directly.
            case 3: CallWithBuffer("QOR_CERTIFICATE", Leaves::Records, QOR_CERTIFICATE); break;
            case 4: QOR_RESET_ITEMS(); break;
            case 5: {
                auto t = Texts<8>(input);
                CallWithBuffer("QOR_TRANSACTION", Leaves::SaleRecords, [&](char* out) {
                    return QOR_TRANSACTION(Arg(t[0]), Arg(t[1]), Arg(t[2]), Arg(t[3]), Arg(t[4]), Arg(t[5]),
                                           Arg(t[6]), Arg(t[7]), out);
                });
                break;
            }
            case 6: {
                auto t = Texts<7>(input);
                QOR_SET_USS(Arg(t[0]), Arg(t[1]), Arg(t[2]), Arg(t[3]), Arg(t[4]), Arg(t[5]), Arg(t[6]));
                break;
            }
            case 7: {
                auto t = Texts<13>(input);
                QOR_ADD_ITEM(Arg(t[0]), Arg(t[1]), Arg(t[2]), Arg(t[3]), Arg(t[4]), Arg(t[5]), Arg(t[6]),
                             Arg(t[7]), Arg(t[8]), Arg(t[9]), Arg(t[10]), Arg(t[11]), Arg(t[12]));
                break;
            }
            case 8: CallWithBuffer("QOR_BOOKED_MONTHS", Leaves::Records, QOR_BOOKED_MONTHS); break;
            case 9: CallWithBuffer("QOR_INFORMATION", Leaves::Records, QOR_INFORMATION); break;
            case 10:
                // The deactivation runs with fixed numbers; only its driver answers come from the
                // input.
                CallWithBuffer("QOR_DEACTIVATE", Leaves::EmptyText,
                               [](char* out) { return QOR_DEACTIVATE(1, 2, 3, 4, 5, out); });
                break;
            case 11: HW_SW_VERSION(input.ConsumeIntegral<int32_t>()); break;
            case 12:
                velmora_fuzz::DeclareCapacity(input.ConsumeIntegralInRange<uint32_t>(0, velmora_fuzz::kLargestCapacity));
                break;
            case 13: velmora_fuzz::DeclareCapacityNearLastText(input); break;
        }
    }
    // Cleared because input dies with this call; any later exchange then takes the null branch and
    // never reads a dead provider.
    provider = nullptr;
    return 0;
}
