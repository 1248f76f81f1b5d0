// Whole exports with every host text and every driver result and answer taken from the
// fuzzer's input, in any order, over one long-lived library session.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_session.h"

namespace {

using velmora_fuzz::Output;

FuzzedDataProvider* provider = nullptr;
std::string driverAnswer;

int32_t AnswerFromInput(const char*, const char** answer) {
    if (provider == nullptr) return 0;
    // Mostly success, so that the decoders see the answers.
    const int32_t result = provider->ConsumeBool() ? 0 : provider->PickValueInArray<int32_t>({3, 4, 5, 0x6A80});
    driverAnswer = provider->ConsumeRandomLengthString(600);
    *answer = driverAnswer.c_str();
    return result;
}

template <std::size_t N>
std::array<std::string, N> Texts(FuzzedDataProvider& input) {
    std::array<std::string, N> texts;
    for (std::string& text : texts) text = input.ConsumeRandomLengthString(40);
    return texts;
}

// A null pointer now and then: the exports take it as an empty text.
const char* Arg(const std::string& text) { return text == "<null>" ? nullptr : text.c_str(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    provider = &input;
    velmora_fuzz::StartSession(AnswerFromInput);
    for (int call = 0; call < 16 && input.remaining_bytes() > 0; ++call) {
        switch (input.ConsumeIntegralInRange<int>(0, 12)) {
            case 0: {
                auto t = Texts<6>(input);
                QOR_ACTIVATE(Arg(t[0]), Arg(t[1]), Arg(t[2]), Arg(t[3]), Arg(t[4]), Arg(t[5]), Output());
                break;
            }
            case 1: {
                auto t = Texts<7>(input);
                QOR_REPORT_SPAN(Arg(t[0]), Arg(t[1]), Arg(t[2]), Arg(t[3]), Arg(t[4]), Arg(t[5]),
                                Arg(t[6]), Output());
                break;
            }
            case 2: {
                auto t = Texts<6>(input);
                QOR_REPORT(Arg(t[0]), Arg(t[1]), Arg(t[2]), Arg(t[3]), Arg(t[4]), Arg(t[5]), Output());
                break;
            }
            case 3: QOR_CERTIFICATE(Output()); break;
            case 4: QOR_RESET_ITEMS(); break;
            case 5: {
                auto t = Texts<8>(input);
                QOR_TRANSACTION(Arg(t[0]), Arg(t[1]), Arg(t[2]), Arg(t[3]), Arg(t[4]), Arg(t[5]),
                                Arg(t[6]), Arg(t[7]), Output());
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
            case 8: QOR_BOOKED_MONTHS(Output()); break;
            case 9: QOR_INFORMATION(Output()); break;
            case 10: QOR_DEACTIVATE(1, 2, 3, 4, 5, Output()); break;
            case 11: HW_SW_VERSION(input.ConsumeIntegral<int32_t>()); break;
            case 12: SET_OUTPUT_SIZE(input.ConsumeIntegralInRange<uint32_t>(0, 1 << 20)); break;
        }
        if (std::memchr(Output(), '\0', 1 << 20) == nullptr) std::abort();
    }
    provider = nullptr;
    return 0;
}
