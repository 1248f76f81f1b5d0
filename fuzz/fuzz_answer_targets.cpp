// One fuzz target per answer decoder that the module's answers reach: the fuzzer's input is the
// answer to the command under test, and the export that sends it runs as a host calls it.
// Build one of them by defining VELMORA_FUZZ_TARGET.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_session.h"

namespace {

using velmora_fuzz::Output;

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

int32_t AnswerUnderTest(const char* command, const char** answer) {
    if (command == nullptr || velmora_fuzz::IsSelectApplication(command)) return 0;
    if (StartsWith(command, "00 CA 01 F1") && VELMORA_FUZZ_TARGET != 1) {
        *answer = kModuleInformation;
        return 0;
    }
    if (StartsWith(command, "00 A4 00 0C")) return 0;  // the certificate file's selection
    if (StartsWith(command, "00 b0")) {
        if (nextBlock >= blockAnswers.size()) return 0x6B00;
        *answer = blockAnswers[nextBlock++].c_str();
        return 0;
    }
    *answer = answerText.c_str();
    return 0;
}

void CheckOutput() {
    // The records always end inside the declared buffer with a terminating zero.
    if (std::memchr(Output(), '\0', 1 << 20) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    velmora_fuzz::StartSession(AnswerUnderTest);
    answerText.assign(reinterpret_cast<const char*>(data), size);
    answerText.resize(std::strlen(answerText.c_str()));
#if VELMORA_FUZZ_TARGET == 1
    QOR_INFORMATION(Output());
#elif VELMORA_FUZZ_TARGET == 2
    QOR_BOOKED_MONTHS(Output());
#elif VELMORA_FUZZ_TARGET == 3
    // Block answers, one per line.
    blockAnswers.clear();
    nextBlock = 0;
    std::string_view rest = answerText;
    while (!rest.empty() && blockAnswers.size() < 300) {
        const std::size_t end = rest.find('\n');
        blockAnswers.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    QOR_CERTIFICATE(Output());
#elif VELMORA_FUZZ_TARGET == 4
    QOR_SET_USS("2000", "1000", "0", "0", "0", "0", "N");
    QOR_ADD_ITEM("2", "", "bread", "", "", "250", "-100", "", "", "", "", "5", "7");
    QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "Y", "N", Output());
#elif VELMORA_FUZZ_TARGET == 5
    QOR_REPORT("2024", "5", "31", "9", "7", "Y", Output());
#else
#error "VELMORA_FUZZ_TARGET names the decoder under test"
#endif
    CheckOutput();
    return 0;
}
