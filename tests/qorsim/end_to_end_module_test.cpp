// The module's data through VELMORA's exports with the emulator as the reader driver:
// information, booked months, certificate, injected faults and the debug trace.
#include "qorsim/end_to_end_fixture.h"
#include "velmora_version.h"

namespace qorsim_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST_F(EndToEndTest, InformationDescribesTheEmulatedModule) {
    const Records records = Information();
    // The record order is fixed, not just the set of tags.
    EXPECT_THAT(Tags(records), ElementsAre("C0", "C2", "C4", "C5", "C1", "C8", "CD", "CB", "CC"));
    EXPECT_EQ(Value(records, "C0"), "00");
    EXPECT_EQ(Value(records, "C2"), "QORSIM T.2.0");
    // The identity is "QORSIM-" followed by the first eight characters of the C1 serial.
    EXPECT_EQ(Value(records, "C4"), "QORSIM-" + Value(records, "C1").substr(0, 8)) << "the module's identity";
    EXPECT_EQ(Value(records, "C5"), "0");
    EXPECT_THAT(Value(records, "C1"), MatchesPattern("[0-9A-F]{16}"));
    EXPECT_EQ(Value(records, "C8"), "978");
    EXPECT_EQ(Value(records, "CD"), "00/0000");
    EXPECT_EQ(Value(records, "CB"), "0");
    EXPECT_EQ(Value(records, "CC"), "0");

    // QORSIM_GENERATION is set after the reload and before the emulator loads again, and the
    // module folder is kept. So the same module answers with the first generation's version.
    ReloadLibrary();
    environment_.Set("QORSIM_GENERATION", "1");
    LoadEmulator();
    const Records first = Information();
    EXPECT_EQ(Value(first, "C2"), "QORSIM T.1.1");
    EXPECT_EQ(Value(first, "C1"), Value(records, "C1")) << "the same module, another generation";
}

TEST_F(EndToEndTest, TheCertificateIsTheModulesOwn) {
    const Bytes certificate = Certificate();
    // The size and leading bytes are checked first; then the certificate must match
    // certificate.der in the module folder byte for byte.
    ASSERT_GT(certificate.size(), 256u);
    EXPECT_EQ(certificate[0], 0x30);
    EXPECT_EQ(certificate[1], 0x82);
    EXPECT_TRUE(CertificateIsP256(certificate));
    EXPECT_TRUE(CertificateIsSelfSigned(certificate));
    std::ifstream file(home_ + "/certificate.der", std::ios::binary);
    EXPECT_EQ(certificate, Bytes(std::istreambuf_iterator<char>(file), {}));
}

TEST_F(EndToEndTest, AFreshModuleHasNoBookedMonths) {
    ASSERT_EQ(api_.QOR_BOOKED_MONTHS(Output()), RC_OK);
    EXPECT_EQ(OutputString(), "CD;00/0000\nCF;\n");
}

TEST_F(EndToEndTest, TheSameModuleAnswersAfterTheHostStartsAgain) {
    const Bytes certificate = Certificate();
    const std::string serial = Value(Information(), "C1");
    ReloadLibrary();
    // The emulator must really be reloaded, so the unchanged certificate and serial come from the
    // folder's saved state.
    ASSERT_FALSE(IsEmulatorLoaded()) << "unloading the library unloads the emulator";
    LoadEmulator();
    EXPECT_EQ(Certificate(), certificate);
    EXPECT_EQ(Value(Information(), "C1"), serial);
}

struct FaultCase {
    const char* name;
    const char* variable;
    const char* value;
    // Expected return code of the faulted call. For refusals it is the status word given after the
    // colon in value.
    std::int32_t result;
};

class InjectedFaultTest : public EndToEndTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(InjectedFaultTest, TheNextOperationRecovers) {
    const FaultCase& c = GetParam();
    // Commands: 1 SELECT, 2 GET DATA 01F1, then the next operation's.
    environment_.Set(c.variable, c.value);
    EXPECT_EQ(api_.QOR_INFORMATION(Output()), c.result);
    // A failed call writes no output.
    EXPECT_EQ(OutputString(), "");
    // Only one command is faulted: the next Information and booked-months calls succeed against
    // the same module.
    const Records records = Information();
    EXPECT_EQ(Value(records, "C2"), "QORSIM T.2.0");
    EXPECT_EQ(api_.QOR_BOOKED_MONTHS(Output()), RC_OK);
}

INSTANTIATE_TEST_SUITE_P(Faults, InjectedFaultTest,
                         ::testing::Values(FaultCase{"CardReset", "QORSIM_RESET_AT", "2", 3},
                                           FaultCase{"CardRemoved", "QORSIM_REMOVE_AT", "2", 4},
                                           FaultCase{"ApplicationRefused", "QORSIM_REFUSE_AT", "1:6A82", 0x6A82},
                                           FaultCase{"Refused", "QORSIM_REFUSE_AT", "2:6A88", 0x6A88}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(EndToEndTest, DebugModeReachesTheEmulator) {
    ASSERT_EQ(api_.SET_DEBUG_MODE(1), 0);
    ::testing::internal::CaptureStderr();
    Information();
    const std::string trace = ::testing::internal::GetCapturedStderr();
    // With debug mode on, the emulator writes each command and its status to stderr.
    EXPECT_THAT(trace, HasSubstr("> 00 CA 01 F1 00\n"));
    EXPECT_THAT(trace, HasSubstr("(90 00)\n"));
    // Both calls take the argument 0 and give plain integers.
    EXPECT_EQ(api_.HW_TYPE(0), 0);
    // The project version, major * 10000 + minor * 100 + patch.
    EXPECT_EQ(api_.HW_SW_VERSION(0), VELMORA_VERSION_MAJOR * 10000 + VELMORA_VERSION_MINOR * 100 + VELMORA_VERSION_PATCH);
}

}  // namespace
}  // namespace qorsim_test
