// One fuzz target per answer decoder that the module's answers reach: the input is the answer
// to the command under test (up to a backslash escape), then from its end the capacity of the
// host's buffer and the driver's result of each exchange; what is left asks for the export
// once more with a capacity at the edge of its first text. Once the input is used up every
// exchange succeeds and the buffer is roomy, so the seeds are plain answers. The export that
// sends the command runs as a host calls it. Build one of them by defining
// VELMORA_FUZZ_TARGET.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_session.h"

namespace {

using velmora_fuzz::CallWithBuffer;
using velmora_fuzz::Leaves;

FuzzedDataProvider* input = nullptr;
std::string answerText;
std::vector<std::string> blockAnswers;
std::size_t nextBlock = 0;

// A second-generation module's information, so that sales take their usual course.
constexpr const char* kModuleInformation =
    "C0 01 01 C2 07 51 4F 52 20 54 2E 32 C4 03 41 42 43 C5 02 01 00 C1 02 AB CD C8 01 05 "
    "CD 03 20 24 05 CB 01 07 CC 01 09";

bool StartsWith(const char* text, std::string_view prefix) {
    return text != nullptr && std::string_view(text).substr(0, prefix.size()) == prefix;
}

// The answer to each command; a failing exchange gives none.
const char* AnswerTo(const char* command) {
    if (command == nullptr || velmora_fuzz::IsSelectApplication(command)) return "";
    if (StartsWith(command, "00 CA 01 F1") && VELMORA_FUZZ_TARGET != 1) return kModuleInformation;
    if (StartsWith(command, "00 A4 00 0C")) return "";  // the certificate file's selection
    if (StartsWith(command, "00 b0")) {
        return nextBlock < blockAnswers.size() ? blockAnswers[nextBlock++].c_str() : nullptr;
    }
    return answerText.c_str();
}

int32_t AnswerUnderTest(const char* command, const char** answer) {
    const char* text = AnswerTo(command);
    if (text == nullptr) return 0x6B00;  // read past the end of the file
    const int32_t result = velmora_fuzz::DrawDriverResult(*input);
    if (result == 0) *answer = text;
    return result;
}

// The export that sends the command under test, with what a host calls before it.
int32_t CallUnderTest() {
#if VELMORA_FUZZ_TARGET == 1
    return CallWithBuffer("QOR_INFORMATION", Leaves::Records, [](char* out) { return QOR_INFORMATION(out); });
#elif VELMORA_FUZZ_TARGET == 2
    return CallWithBuffer("QOR_BOOKED_MONTHS", Leaves::Records, [](char* out) { return QOR_BOOKED_MONTHS(out); });
#elif VELMORA_FUZZ_TARGET == 3
    nextBlock = 0;
    return CallWithBuffer("QOR_CERTIFICATE", Leaves::Records, [](char* out) { return QOR_CERTIFICATE(out); });
#elif VELMORA_FUZZ_TARGET == 4
    QOR_SET_USS("2000", "1000", "0", "0", "0", "0", "N");
    QOR_ADD_ITEM("2", "", "bread", "", "", "250", "-100", "", "", "", "", "5", "7");
    return CallWithBuffer("QOR_TRANSACTION", Leaves::SaleRecords, [](char* out) {
        return QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "Y", "N", out);
    });
#elif VELMORA_FUZZ_TARGET == 5
    return CallWithBuffer("QOR_REPORT", Leaves::Records,
                          [](char* out) { return QOR_REPORT("2024", "5", "31", "9", "7", "Y", out); });
#else
#error "VELMORA_FUZZ_TARGET names the decoder under test"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    input = &provider;
    velmora_fuzz::StartSession(AnswerUnderTest);
    answerText = provider.ConsumeRandomLengthString(size);
    answerText.resize(std::strlen(answerText.c_str()));
    // Block answers of the certificate file, one per line.
    blockAnswers.clear();
    std::string_view rest = answerText;
    while (!rest.empty() && blockAnswers.size() < 300) {
        const std::size_t end = rest.find('\n');
        blockAnswers.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    const uint16_t capacity = provider.ConsumeIntegral<uint16_t>();
    velmora_fuzz::DeclareCapacity(capacity == 0 ? velmora_fuzz::kLargestCapacity : capacity);
    CallUnderTest();
    if (provider.remaining_bytes() > 0) {
        velmora_fuzz::DeclareCapacityNearLastText(provider);
        CallUnderTest();
    }
    input = nullptr;
    return 0;
}
