// Valid module answers for the tests that drive every card operation.
#pragma once

#include <string>

#include "support/library_fixture.h"
#include "support/module_answers.h"

namespace velmora_test {

inline constexpr const char* kBookedMonthsAnswer = "CD 03 20 24 05 CF 03 01 02 0C";
inline constexpr const char* kCertificateBlock =
    "30 82 00 0C 01 02 03 04 05 06 07 08 09 0A 0B 0C";  // a 16-byte file
inline constexpr const char* kSignAnswer =
    "C4 04 51 4F 52 31 C5 04 00 00 01 00 CB 02 01 02 9E 40 "
    "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D "
    "1E 1F 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 34 35 36 37 38 39 3A 3B "
    "3C 3D 3E 3F";
inline constexpr const char* kReportAnswer =
    "C0 01 02 C4 03 41 42 43 C5 02 01 00 CC 01 05 CB 01 07 E1 0A D8 02 01 2D DB 02 19 00 DD 00 "
    "E7 08 D8 01 5C DC 02 00 0A 9E 04 01 02 03 04";

// Every command of every card operation answered, for as long as the test runs.
inline void ScriptWorkingModule(const FakeDriver& fake) {
    fake.Script(kGetInformationData, 0, InformationAnswer("QOR T.2"), FAKE_ALWAYS);
    fake.Script("00 CA 01 F2 00", 0, kBookedMonthsAnswer, FAKE_ALWAYS);
    fake.Script("00 b0 0000", 0, kCertificateBlock, FAKE_ALWAYS | FAKE_PREFIX);
    fake.Script("80400000", 0, kSignAnswer, FAKE_ALWAYS | FAKE_PREFIX);
    fake.Script("8042", 0, kReportAnswer, FAKE_ALWAYS | FAKE_PREFIX);
}

}  // namespace velmora_test
