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
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "qorsim/emulator_fixture.h"
#include "qorsim/state_file_support.h"
#include "state_store.h"

namespace qorsim_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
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

// Everything in a folder as the tests compare it: each entry's kind, content or link target,
// and permissions, the folder's own included.
std::map<std::string, std::string> FolderSnapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    const auto describe = [](const fs::path& path) {
        const fs::file_status status = fs::symlink_status(path);
        std::string kind;
        if (fs::is_symlink(status)) {
            kind = "link to " + fs::read_symlink(path).string();
        } else if (fs::is_directory(status)) {
            kind = "folder";
        } else if (fs::is_regular_file(status)) {
            kind = "file " + FileText(path.string());
        } else {
            kind = "other";
        }
        return kind + " mode " + std::to_string(static_cast<unsigned>(status.permissions()));
    };
    entries["."] = describe(folder);
#ifndef _WIN32
    struct stat info {};
    stat(folder.c_str(), &info);
    entries["."] += " owner " + std::to_string(info.st_uid);
#endif
    for (const std::string& name : FileNames(folder)) entries[name] = describe(fs::path(folder) / name);
    return entries;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct DamagedFolder {
    const char* name;
    // Damages the module's folder; the module's state file as it was written is given.
    std::function<void(const std::string& folder, const std::string& state)> damage;
    const char* reason;  // in START_CARD's debug output
};

std::vector<DamagedFolder> DamagedFolders() {
    std::vector<DamagedFolder> cases = {
        {"NoStateFile", [](const std::string& folder, const std::string&) { fs::remove(folder + "/state"); },
         "holds the module's key but no state file: its counters are lost, and no new module is made over it"},
        {"OnlyTheCertificate",
         [](const std::string& folder, const std::string&) {
             fs::remove(folder + "/state");
             fs::remove(folder + "/" + kKeyFile);
         },
         "holds the module's certificate but no state file"},
        {"StateIsAFolder",
         [](const std::string& folder, const std::string&) {
             fs::remove(folder + "/state");
             fs::create_directory(folder + "/state");
         },
         "(each must be a regular file, not a link)"},
        {"TransactionsLineLeftOut",
         [](const std::string& folder, const std::string& state) {
             WriteText(folder + "/state", WithChecksum(ContentWithout(state, "transactions ")));
         },
         "is damaged: line 3 is not the line transactions"},
        {"ActivationLineLeftOut",
         [](const std::string& folder, const std::string& state) {
             WriteText(folder + "/state", WithChecksum(ContentWithout(state, "activation ")));
         },
         "is damaged: line 5 is not the line activation"},
        {"RateLineLeftOut",
         [](const std::string& folder, const std::string& state) {
             WriteText(folder + "/state", WithChecksum(ContentWithout(state, "rate 1 ")));
         },
         "is damaged: line 6 is not the line rate"},
        {"BookedLineLeftOut",
         [](const std::string& folder, const std::string& state) {
             WriteText(folder + "/state", WithChecksum(ContentWithout(state, "booked")));
         },
         "is damaged: line 15 is not the line booked"},
        {"ACounterChangedUnderTheOldChecksum",
         [](const std::string& folder, const std::string& state) {
             std::string changed = state;
             changed.replace(changed.find("transactions 1\n"), 15, "transactions 3\n");
             WriteText(folder + "/state", changed);
         },
         "is damaged: its checksum does not match its content"},
        {"ChecksumLineCutOff",
         [](const std::string& folder, const std::string& state) {
             WriteText(folder + "/state", state.substr(0, state.rfind("sha256 ")));
         },
         "is damaged: its last line is not its checksum"},
        {"EarlierFormWithoutItsTransactionsLine",
         [](const std::string& folder, const std::string& state) {
             WriteText(folder + "/state", "qorsim-state 1\n" + LinesOf(state)[1] + "\nreports 1\nbooked 202405\nend\n");
         },
         "is damaged: the line transactions is missing"},
        {"EarlierFormWithoutItsBookedLine",
         [](const std::string& folder, const std::string& state) {
             WriteText(folder + "/state", "qorsim-state 1\n" + LinesOf(state)[1] + "\ntransactions 1\nreports 1\nend\n");
         },
         "is damaged: the line booked is missing"},
    };
#ifndef _WIN32
    const std::vector<DamagedFolder> unixCases = {
        {"StateALinkLeadingNowhere",
         [](const std::string& folder, const std::string&) {
             fs::remove(folder + "/state");
             fs::create_symlink(folder + "/gone", folder + "/state");
         },
         "(each must be a regular file, not a link)"},
        {"StateALinkToAGoodState",
         [](const std::string& folder, const std::string& state) {
             fs::remove(folder + "/state");
             WriteText(folder + "/elsewhere", state);
             fs::create_symlink(folder + "/elsewhere", folder + "/state");
         },
         "(each must be a regular file, not a link)"},
        {"KeyALinkToTheKey",
         [](const std::string& folder, const std::string&) {
             fs::rename(folder + "/key.pem", folder + "/elsewhere");
             fs::create_symlink(folder + "/elsewhere", folder + "/key.pem");
         },
         "(each must be a regular file, not a link)"},
        {"StateAFifo",
         [](const std::string& folder, const std::string&) {
             fs::remove(folder + "/state");
             ASSERT_EQ(mkfifo((folder + "/state").c_str(), 0600), 0);
         },
         "(each must be a regular file, not a link)"},
        {"FolderWritableByEveryone",
         [](const std::string& folder, const std::string&) { chmod(folder.c_str(), 0777); },
         "can be written by others (mode 0777"},
        {"FolderWritableByItsGroup",
         [](const std::string& folder, const std::string&) { chmod(folder.c_str(), 0770); },
         "can be written by others (mode 0770"},
    };
    cases.insert(cases.end(), unixCases.begin(), unixCases.end());
    if (geteuid() == 0) {
        cases.push_back({"FolderOfAnotherUser",
                         [](const std::string& folder, const std::string&) { ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0); },
                         "belongs to another user (uid 65534)"});
    }
#endif
    return cases;
}

// The module's folder with each kind of damage: START_CARD refuses it with 1 and says why,
// makes no new module and changes nothing there.
TEST_F(EmulatorTest, ADamagedFolderStopsTheCardAndNothingInItChanges) {
    emulator_.PowerAndSelect();
    emulator_.Ok(TransactionCommand(kSale));
    const std::map<std::string, std::string> module = {
        {kKeyFile, FileText(home_ + "/" + kKeyFile)},
        {"certificate.der", FileText(home_ + "/certificate.der")},
        {"state", FileText(home_ + "/state")},
    };
    ASSERT_EQ(emulator_.setDebugMode_(1), 0);
    for (const DamagedFolder& c : DamagedFolders()) {
        SCOPED_TRACE(c.name);
        // The module as it was, then the damage.
#ifndef _WIN32
        chmod(home_.c_str(), 0700);
        ASSERT_EQ(chown(home_.c_str(), geteuid(), getegid()), 0);
#endif
        for (const std::string& name : FileNames(home_)) {
            if (name != "lock") fs::remove_all(home_ + "/" + name);
        }
        for (const auto& [name, content] : module) WriteText(home_ + "/" + name, content);
        ASSERT_EQ(emulator_.StartCard(), 0) << "the module before its damage";
        c.damage(home_, module.at("state"));
        const auto before = FolderSnapshot(home_);

        ::testing::internal::CaptureStderr();
        EXPECT_EQ(emulator_.StartCard(), 1);
        const std::string trace = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(trace, HasSubstr("START_CARD -> 1: "));
        EXPECT_THAT(trace, HasSubstr(c.reason));
        EXPECT_EQ(emulator_.Send(kSelectApplication).result, 4) << "no card";
        EXPECT_EQ(FolderSnapshot(home_), before);
    }
#ifndef _WIN32
    chmod(home_.c_str(), 0700);
    ASSERT_EQ(chown(home_.c_str(), geteuid(), getegid()), 0);
#endif
}

// A state file of the emulator's earlier form (no checksum; lines that held nothing left out;
// the activation code in the activation line) is read once and written again in the current
// form, checksum included and activation code left out.
TEST_F(EmulatorTest, AStateOfTheEarlierFormIsRewrittenOnceWithItsChecksum) {
    emulator_.PowerAndSelect();
    const std::string serial = CompactHex(SplitElements(emulator_.Ok("00 CA 01 F1 00")).at(4).value);
    WriteText(home_ + "/state",
              "qorsim-state 1\nserial " + serial +
                  "\ntransactions 7\nreports 2\nactivation 20240601 0815 414243313233\n"
                  "rate 1 250 0 1900 0 0\nrate 2 -120 120 0700 0 0\nfixed 9 175 1 0\nbooked 202405 202406\nend\n");
    ASSERT_EQ(emulator_.StartCard(), 0);
    const std::string rewritten = FileText(home_ + "/state");
    EXPECT_THAT(rewritten, ::testing::StartsWith("qorsim-state 2\nserial " + serial + "\ntransactions 7\nreports 2\n"
                                                 "activation 20240601 0815\nrate 1 250 0 1900 0 0\n"));
    EXPECT_THAT(rewritten, MatchesPattern("(.|\n)*\nbooked 202405 202406\nsha256 [0-9A-F]{64}\n"));
    EXPECT_THAT(rewritten, Not(HasSubstr("414243313233"))) << "the activation code is not kept";
#ifndef _WIN32
    EXPECT_EQ(Mode(home_ + "/state"), 0600u);
#endif

    ASSERT_EQ(emulator_.StartCard(), 0);
    EXPECT_EQ(FileText(home_ + "/state"), rewritten) << "read as it is from now on";
    ASSERT_EQ(emulator_.Send(kSelectApplication).result, 0);
    const std::vector<Element> information = SplitElements(emulator_.Ok("00 CA 01 F1 00"));
    ASSERT_EQ(information.size(), 9u);
    EXPECT_EQ(information[0].value, Bytes({0x01})) << "activated";
    EXPECT_EQ(BigEndianValue(information[3].value), 7u);
    EXPECT_EQ(information[6].value, Bytes({0x20, 0x24, 0x06}));
    EXPECT_EQ(BigEndianValue(information[8].value), 9u) << "signatures: 7 sales and 2 reports";
    const std::vector<Element> sale = SplitElements(emulator_.Ok(TransactionCommand(kSale)));
    ASSERT_EQ(sale.size(), 4u);
    EXPECT_EQ(BigEndianValue(sale[1].value), 8u);
    const std::vector<Element> report = SplitElements(emulator_.Ok(ReportCommand(2, HexBytes("CD 04 20 24 05 31 CE 02 09 07"))));
    const auto group = std::find_if(report.begin(), report.end(), [](const Element& e) { return e.tag == 0xE2; });
    ASSERT_NE(group, report.end());
    EXPECT_EQ(PackedAmountValue(SplitElements(group->value).at(0).value), -120) << "the totals kept";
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
