// The emulated module's memory across loads of the emulator, where it is kept, how it is
// written, and the faults a host's tests can inject.
#include <gmock/gmock.h>
#ifdef _WIN32
#include <windows.h>
// clang-format off
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on
#else
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>

#include "qorsim/emulator_fixture.h"
#include "state_store.h"

namespace qorsim_test {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;

#ifndef _WIN32
unsigned Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}
#endif

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const Bytes kSale = HexBytes(kHead + kGroup1);

TEST_F(EmulatorTest, TheModuleKeepsItsKeyCountersAndTotalsAcrossAReload) {
    emulator_.PowerAndSelect();
    const Bytes certificate = ReadCertificateFile(emulator_);
    ASSERT_EQ(emulator_.Send(kSelectApplication).result, 0);
    emulator_.Ok(TransactionCommand(kSale));

    emulator_.Unload();
    ASSERT_FALSE(IsEmulatorLoaded()) << "the emulator must unload to show its state comes from its files";
    ASSERT_TRUE(emulator_.Load());
    emulator_.PowerAndSelect();
    EXPECT_EQ(TransactionCounter(), 1u);
    EXPECT_EQ(ReadCertificateFile(emulator_), certificate);
    ASSERT_EQ(emulator_.Send(kSelectApplication).result, 0);

    const std::vector<Element> sale = SplitElements(emulator_.Ok(TransactionCommand(kSale)));
    ASSERT_EQ(sale.size(), 4u);
    EXPECT_EQ(BigEndianValue(sale[1].value), 2u);
    EXPECT_TRUE(VerifiesWithCertificate(certificate, Concat({kSale, sale[0].value, sale[1].value, sale[2].value}),
                                        sale[3].value));
    const std::vector<Element> report =
        SplitElements(emulator_.Ok(ReportCommand(2, HexBytes("CD 04 20 24 05 31 CE 02 09 07"))));
    ASSERT_GE(report.size(), 6u);
    const auto group = std::find_if(report.begin(), report.end(), [](const Element& e) { return e.tag == 0xE1; });
    ASSERT_NE(group, report.end());
    EXPECT_EQ(PackedAmountValue(SplitElements(group->value).at(0).value), 500) << "both sales, before and after";
}

TEST_F(EmulatorTest, FilesAreWrittenForTheOwnerOnlyWithNothingLeftBehind) {
    const std::string nested = home_ + "/a/b";
    environment_.Set("QORSIM_HOME", nested);
    emulator_.PowerAndSelect();
    emulator_.Ok(TransactionCommand(kSale));
    EXPECT_THAT(FileNames(nested), UnorderedElementsAre(kKeyFile, "certificate.der", "state", "lock"));
#ifdef _WIN32
    // CNG's private key blob of a P-256 ECDSA key: magic "ECS2", 32-byte coordinates, X, Y, d.
    const std::string key = FileText(nested + "/" + kKeyFile);
    EXPECT_EQ(key.size(), 8u + 3 * 32);
    EXPECT_THAT(key, ::testing::StartsWith(std::string("ECS2\x20\0\0\0", 8)));
#else
    EXPECT_EQ(Mode(nested + "/key.pem"), 0600u);
    EXPECT_EQ(Mode(nested + "/state"), 0600u);
    EXPECT_EQ(Mode(nested + "/lock"), 0600u);
    EXPECT_EQ(Mode(nested), 0700u);
    EXPECT_EQ(Mode(home_ + "/a"), 0700u);
    EXPECT_THAT(FileText(nested + "/key.pem"), ::testing::StartsWith("-----BEGIN PRIVATE KEY-----"));
#endif
}

struct LocationCase {
    const char* name;
    const char* variable;  // pointed at the test's folder; the others unset
    const char* subfolder;
};

class StateLocationTest : public EmulatorTest, public ::testing::WithParamInterface<LocationCase> {};

#ifdef _WIN32
const std::vector<const char*> kLocationVariables = {"QORSIM_HOME", "LOCALAPPDATA"};
#else
const std::vector<const char*> kLocationVariables = {"QORSIM_HOME", "XDG_STATE_HOME", "HOME"};
#endif

TEST_P(StateLocationTest, TheStateFolderFollowsTheEnvironment) {
    const LocationCase& c = GetParam();
    for (const char* name : kLocationVariables) environment_.Unset(name);
    environment_.Set(c.variable, home_);
    ASSERT_EQ(emulator_.StartCard(), 0);
    EXPECT_TRUE(fs::exists(home_ + c.subfolder + "/state")) << home_ + c.subfolder;
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Locations, StateLocationTest,
                         ::testing::Values(LocationCase{"QorsimHome", "QORSIM_HOME", ""},
                                           LocationCase{"LocalAppData", "LOCALAPPDATA", "\\qorsim"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Without %LOCALAPPDATA% the emulator asks Windows for the folder; the folder is the user's
// own, so the test only compares the names and starts no card there.
TEST_F(EmulatorTest, WithoutLocalAppDataTheKnownFolderHoldsTheState) {
    environment_.Unset("QORSIM_HOME");
    environment_.Unset("LOCALAPPDATA");
    PWSTR folder = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)));
    const std::wstring wide(folder);
    CoTaskMemFree(folder);
    std::string utf8(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.pop_back();  // the terminating zero
    EXPECT_EQ(qorsim::StateDirectory(), utf8 + "\\qorsim");
}
#else
INSTANTIATE_TEST_SUITE_P(Locations, StateLocationTest,
                         ::testing::Values(LocationCase{"QorsimHome", "QORSIM_HOME", ""},
                                           LocationCase{"XdgStateHome", "XDG_STATE_HOME", "/qorsim"},
                                           LocationCase{"Home", "HOME", "/.local/state/qorsim"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });
#endif

TEST_F(EmulatorTest, ADamagedStateFileStopsTheCardAndIsNotReplaced) {
    ASSERT_EQ(emulator_.StartCard(), 0);
    const std::string key = FileText(home_ + "/" + kKeyFile);
    for (const std::string& damage : {std::string("qorsim-state 1\nserial 00\nend\n"), std::string(""),
                                      FileText(home_ + "/state").substr(0, 40)}) {
        std::ofstream(home_ + "/state", std::ios::binary | std::ios::trunc) << damage;
        EXPECT_EQ(emulator_.StartCard(), 1) << damage;
        EXPECT_EQ(emulator_.Send(kSelectApplication).result, 4);
        EXPECT_EQ(FileText(home_ + "/" + kKeyFile), key);
        EXPECT_EQ(FileText(home_ + "/state"), damage);
    }
}

TEST_F(EmulatorTest, AKeyWithoutStateIsFromAnInterruptedStartAndIsMadeAgain) {
    ASSERT_EQ(emulator_.StartCard(), 0);
    const std::string key = FileText(home_ + "/" + kKeyFile);
    fs::remove(home_ + "/state");
    emulator_.PowerAndSelect();
    EXPECT_NE(FileText(home_ + "/" + kKeyFile), key);
    const Bytes certificate = ReadCertificateFile(emulator_);
    ASSERT_EQ(emulator_.Send(kSelectApplication).result, 0);
    const std::vector<Element> sale = SplitElements(emulator_.Ok(TransactionCommand(kSale)));
    ASSERT_EQ(sale.size(), 4u);
    EXPECT_TRUE(VerifiesWithCertificate(certificate, Concat({kSale, sale[0].value, sale[1].value, sale[2].value}),
                                        sale[3].value));
}

TEST_F(EmulatorTest, NoSignatureLeavesTheModuleWhenItsCounterCannotBeStored) {
    emulator_.PowerAndSelect();
    fs::remove(home_ + "/state");
    fs::create_directory(home_ + "/state");  // the rename over it fails
    const Emulator::Exchange exchange = emulator_.Send(TransactionCommand(kSale));
    EXPECT_EQ(exchange.result, 0x6581);
    EXPECT_EQ(exchange.answer, "");
    EXPECT_THAT(FileNames(home_), UnorderedElementsAre(kKeyFile, "certificate.der", "state", "lock"));
    EXPECT_EQ(TransactionCounter(), 0u);
    EXPECT_EQ(emulator_.Send(ReportCommand(2, HexBytes("CD 04 20 24 05 31 CE 02 09 07"))).result, 0x6581);
}

TEST_F(EmulatorTest, AnInjectedResetForgetsTheSelection) {
    environment_.Set("QORSIM_RESET_AT", "3");
    emulator_.PowerAndSelect();                                      // command 1
    EXPECT_EQ(emulator_.Send("00 CA 01 F2 00").result, 0);           // 2
    const Emulator::Exchange reset = emulator_.Send("00 CA 01 F2 00");  // 3
    EXPECT_EQ(reset.result, 3);
    EXPECT_EQ(reset.answer, "");
    EXPECT_EQ(emulator_.Send("00 CA 01 F2 00").result, 0x6985) << "powered, nothing selected";
    EXPECT_EQ(emulator_.Send(kSelectApplication).result, 0);
    EXPECT_EQ(emulator_.Send("00 CA 01 F2 00").result, 0) << "each planned fault happens once";
}

TEST_F(EmulatorTest, AnInjectedRemovalNeedsANewStart) {
    environment_.Set("QORSIM_REMOVE_AT", "2,4");
    emulator_.PowerAndSelect();
    EXPECT_EQ(emulator_.Send("00 CA 01 F2 00").result, 4);
    EXPECT_EQ(emulator_.Send(kSelectApplication).result, 4) << "no card until START_CARD";
    EXPECT_EQ(emulator_.Send(kSelectApplication).result, 4) << "the second planned removal";
    emulator_.PowerAndSelect();
    EXPECT_EQ(emulator_.Send("00 CA 01 F2 00").result, 0);
}

TEST_F(EmulatorTest, AnInjectedRefusalLeavesTheCommandUndone) {
    environment_.Set("QORSIM_REFUSE_AT", "2:6A80,4:9000,5:6F00");
    EXPECT_EQ(emulator_.StartCard(), 1) << "90 00 is not a refusal";
    environment_.Set("QORSIM_REFUSE_AT", "2:6A80,4:6f00");
    emulator_.PowerAndSelect();
    const Emulator::Exchange refused = emulator_.Send(TransactionCommand(kSale));
    EXPECT_EQ(refused.result, 27264);
    EXPECT_EQ(refused.answer, "");
    EXPECT_EQ(TransactionCounter(), 0u);  // command 3
    EXPECT_EQ(emulator_.Send(TransactionCommand(kSale)).result, 0x6F00);
    EXPECT_EQ(emulator_.Send(TransactionCommand(kSale)).result, 0);
    EXPECT_EQ(TransactionCounter(), 1u);
}

TEST_F(EmulatorTest, MalformedFaultSettingsStopTheCard) {
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"QORSIM_RESET_AT", "x"}, {"QORSIM_RESET_AT", "0"}, {"QORSIM_RESET_AT", "2,"},
             {"QORSIM_REMOVE_AT", "-1"}, {"QORSIM_LOSE_AT", "1;2"}, {"QORSIM_REFUSE_AT", "3"}, {"QORSIM_REFUSE_AT", "3:6A8"},
             {"QORSIM_REFUSE_AT", "3:0003"}, {"QORSIM_REFUSE_AT", ":6A80"}}) {
        SCOPED_TRACE(name + "=" + value);
        environment_.Set(name, value);
        EXPECT_EQ(emulator_.StartCard(), 1);
        environment_.Unset(name);
        EXPECT_EQ(emulator_.StartCard(), 0);
    }
}

}  // namespace
}  // namespace qorsim_test
