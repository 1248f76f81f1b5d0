// A reader driver for the benchmark: every command gets a fixed, valid answer at once, so
// that what is measured is the library's own work.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/module_answers.h"
#include "velmora.h"

#define CANNED_EXPORT __attribute__((visibility("default")))

namespace {

constexpr std::string_view kSelectApplication = "00 A4 04 0C 08 D2 76 00 01 48 51 4F 52";
constexpr std::string_view kSignCommand = "80400000";
constexpr std::string_view kReportCommand = "8042";
constexpr std::int32_t kFileNotFound = 0x6A82;

// C4 identity, C5 sale counter, CB signature counter and a 64-byte signature 9E.
std::string SignAnswer() {
    std::string answer = "C4 04 51 4F 52 31 C5 04 00 00 01 00 CB 02 01 02 9E 40";
    for (unsigned byte = 0; byte < 64; ++byte) answer += velmora_test::SpacedHexOf(std::string(1, static_cast<char>(byte * 3 + 1)));
    return answer;
}

struct CannedAnswers {
    const std::string information = velmora_test::InformationAnswer("QOR T.2");
    const std::string sign = SignAnswer();
    // The smallest report a module gives: header, one rate group, one fixed group, signature.
    std::string report =
        "C0 01 02 C4 03 41 42 43 C5 02 01 00 CC 01 05 CB 01 07 E1 08 D8 02 01 2C DB 02 19 00 "
        "E7 07 D8 01 5C DC 02 00 0A 9E 04 01 02 03 04";
};

CannedAnswers& Answers() {
    static CannedAnswers answers;
    return answers;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" {

CANNED_EXPORT int32_t VELMORA_CALL SW_VERSION(int32_t) { return 0; }
CANNED_EXPORT int32_t VELMORA_CALL HW_VERSION(int32_t) { return 0; }
CANNED_EXPORT int32_t VELMORA_CALL SET_APPL_HANDLE(int32_t) { return 0; }
CANNED_EXPORT int32_t VELMORA_CALL SET_DEBUG_MODE(int32_t) { return 0; }
CANNED_EXPORT int32_t VELMORA_CALL START_CARD(void) { return 0; }

CANNED_EXPORT int32_t VELMORA_CALL CARD_APDU(const char* command, const char** response, int32_t*) {
    static const char kNoAnswer[] = "";
    const std::string_view text = command != nullptr ? command : "";
    const CannedAnswers& answers = Answers();
    const char* answer = kNoAnswer;
    std::int32_t result = 0;
    if (StartsWith(text, kSignCommand)) {
        answer = answers.sign.c_str();
    } else if (StartsWith(text, kReportCommand)) {
        answer = answers.report.c_str();
    } else if (text == velmora_test::kGetInformationData) {
        answer = answers.information.c_str();
    } else if (text != kSelectApplication) {
        result = kFileNotFound;
    }
    if (response != nullptr) *response = answer;
    return result;
}

// The answer to every report command from now on (spaced hex, no status bytes).
CANNED_EXPORT void CANNED_SET_REPORT_ANSWER(const char* answer) {
    Answers().report = answer != nullptr ? answer : "";
}

}  // extern "C"
