// velmora.exe end to end on Windows: each command run as a separate process, its output and
// its exit status. Without the emulator (no qorsim.dll yet) the commands that need no module
// run, and the library's failures through the fake reader driver; the emulator's tests switch
// on with VELMORA_TEST_WITH_EMULATOR when the build has the qorsim target.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/terminal_text.h"
#include "support/quoted_argument.h"
#include "velmora.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using velmora_cli_test::Lines;

// These are the exit statuses the tests expect from velmora.exe; success is 0. Statuses 4 and 5
// tell whether the module counted a sale whose signing failed.
constexpr int kFailed = 1;
constexpr int kBadCommandLine = 2;
constexpr int kNotCounted = 4;
constexpr int kCountedAnswerLost = 5;

struct ProgramRun {
    // The status stays 0xFFFFFFFF when the process could not be started, so any check of the exit
    // status then fails as well.
    DWORD exitStatus = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// GetModuleFileNameA with a null module gives this test executable's path. velmora.exe and
// proxyreader are looked for beside it, and the result ends with a backslash so names can be
// appended directly.
std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::string(path, length)).parent_path().string() + "\\";
}

// The file is read in binary so that any "\r" the child wrote stays visible, which the JSON test
// relies on. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// The work folder of this test process, fresh.
std::string WorkFolder() {
    // The static local is set up once per process, at first use. The process id keeps concurrent
    // test processes out of each other's folders, and whatever a previous run left there is
    // removed first.
    static const std::string folder = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("velmora-exe-test-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return folder;
}

HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition) {
    // The inherit flag lets the handle pass to the child, since CreateProcessA is called with
    // handle inheritance on.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs velmora.exe from the build's folder with the arguments; variables are added to this
// process's environment for the child.
ProgramRun Velmora(const std::vector<std::string>& arguments,
            const std::vector<std::pair<std::string, std::string>>& variables = {}) {
    // The executable path is quoted because the build folder may contain spaces.
    std::string commandLine = "\"" + ProgramFolder() + "velmora.exe\"";
    // QuotedArgument quotes each argument, so arguments with spaces or backslashes reach the child
    // as one argument each.
    for (const std::string& argument : arguments) commandLine += " " + velmora_test::QuotedArgument<char>(argument);
    // Every run overwrites the same two files (CREATE_ALWAYS), so each ProgramRun holds only its
    // own run's output.
    const std::string outPath = WorkFolder() + "\\out.txt";
    const std::string errPath = WorkFolder() + "\\err.txt";
    // Standard input is NUL, so a child that reads input gets end of file instead of waiting
    // forever.
    const HANDLE in = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    // The child receives this process's environment because no environment block is passed. The
    // variables are removed again at the end so that later runs do not see them.
    for (const auto& [name, value] : variables) SetEnvironmentVariableA(name.c_str(), value.c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    ProgramRun run;
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        // The files are read only after the child has exited, so its output is complete.
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.exitStatus);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        // The failure is recorded, but the run goes on and returns empty output with the status
        // left at 0xFFFFFFFF.
        ADD_FAILURE() << "cannot start " << commandLine << ": error " << GetLastError();
    }
    for (const auto& variable : variables) SetEnvironmentVariableA(variable.first.c_str(), nullptr);
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

TEST(VelmoraExe, HelpSaysThisBuildPrintsTheQrTextAndNamesTheWindowsFiles) {
    const ProgramRun help = Velmora({"--help"});
    EXPECT_EQ(help.exitStatus, 0u);
    EXPECT_THAT(help.out, StartsWith("Usage: velmora COMMAND"));
    EXPECT_THAT(help.out, HasSubstr("This build draws no QR code and writes no PNG (--qr-png is refused)"));
    EXPECT_THAT(help.out, HasSubstr("which adds \".dll\""));
    EXPECT_THAT(help.out, HasSubstr("(default: VELMORA.dll beside this"));
    // Every line of the help has to fit an 80-column console.
    for (const std::string& line : Lines(help.out)) EXPECT_LE(line.size(), 80u) << line;
}

TEST(VelmoraExe, VersionGivesTheProjectVersionAndTheLibrarysVersionResource) {
    const ProgramRun version = Velmora({"--version"});
    EXPECT_EQ(version.exitStatus, 0u) << version.err;
    EXPECT_THAT(version.out, StartsWith("velmora " VELMORA_VERSION_STRING "\n"));
    EXPECT_THAT(version.out, HasSubstr("VELMORA.dll: loads and has every export"));
    EXPECT_THAT(version.out, HasSubstr("library file version: " VELMORA_VERSION_STRING ".0\n"))
        << "GetFileVersionInfo reads the DLL's version resource";
    EXPECT_THAT(version.err, IsEmpty());

    // With --version, a library that cannot be loaded is reported on standard output and the exit
    // status is still 0.
    const ProgramRun missing = Velmora({"--version", "--library", "C:\\nonexistent\\VELMORA.dll"});
    EXPECT_EQ(missing.exitStatus, 0u);
    EXPECT_THAT(missing.out, StartsWith("velmora " VELMORA_VERSION_STRING "\n"));
    EXPECT_THAT(missing.out, HasSubstr("cannot load the library C:\\nonexistent\\VELMORA.dll"));
}

// The date case expects the calendar to be checked: 2024-02-30 is refused because February 2024
// has 29 days.
TEST(VelmoraExe, BadCommandLinesAreRefusedBeforeTheLibraryIsTouched) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // A library that does not exist: each refusal comes before it would be loaded.
    const Case cases[] = {
        {{"info", "--bogus"}, "unknown option --bogus"},
        {{"sale", "--rates", "20,10,13"}, "lacks the rates of slots 4, 5 and 6"},
        {{"sale", "--item", "Bread:250", "--date", "2024-02-30"}, "February 2024 has 29 days"},
        {{"sale", "--rates", "20,0,0,0,0,0"}, "the sale has no items"},
        {{"sale", "--item", "Bread:250", "--qr-png", "receipt.png"}, "--qr-png: this build writes no pictures"},
        {{"sale", "--item", "Bread:250", "--journal", "C:\\nonexistent\\journal.jsonl"}, "cannot be written"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        // The library path is appended after the command's own arguments. If anything loaded it,
        // the load would fail with status 1, not 2.
        arguments.insert(arguments.end(), {"--library", "C:\\nonexistent\\VELMORA.dll"});
        const ProgramRun run = Velmora(arguments);
        EXPECT_EQ(run.exitStatus, static_cast<DWORD>(kBadCommandLine)) << c.message;
        EXPECT_THAT(run.err, HasSubstr(c.message));
        // Empty output confirms the refusal happened before any result was printed.
        EXPECT_THAT(run.out, IsEmpty()) << c.message;
    }
}

TEST(VelmoraExe, LibraryAndDriverFailuresNameTheResultAndTheLoadersReason) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
        int exitStatus;
    };
    // Several cases repeat the same command line, each checking a different part of the same error
    // output.
    const Case cases[] = {
        {{"info", "--library", "C:\\nonexistent\\VELMORA.dll"}, "cannot load the library C:\\nonexistent\\VELMORA.dll",
         kFailed},
        {{"info", "--driver", "C:\\nonexistent\\reader"},
         "LOAD_INTERFACE(\"C:\\nonexistent\\reader\") returned 258 (RC_DRIVER_LOAD_FAILED)", kFailed},
        // The system's own words for the file the library could not load (FormatMessage).
        {{"info", "--driver", "C:\\nonexistent\\reader"}, "velmora: the system's loader cannot load C:\\nonexistent\\reader.dll: ",
         kFailed},
        {{"info", "--driver", "acme_reader"}, "velmora: no folder the library searches holds acme_reader.dll: ", kFailed},
        // The fake reader driver answers every command with an empty text.
        {{"info", "--driver", "fakereader"}, "QOR_INFORMATION returned 265 (RC_BAD_RESPONSE)", kFailed},
        // A driver's own result: --debug is for the driver in use.
        {{"info", "--driver", ProgramFolder() + "proxyreader"}, "QOR_INFORMATION returned 1: ", kFailed},
        {{"info", "--driver", ProgramFolder() + "proxyreader"},
         "--debug asks the reader driver proxyreader to log its exchanges (what it does with them is the driver's)",
         kFailed},
        {{"sale", "--item", "Bread:250", "--driver", "fakereader"}, "QOR_INFORMATION returned 265", kNotCounted},
    };
    for (const Case& c : cases) {
        // The proxy in front of a driver that is not there: every entry point answers 1.
        const ProgramRun run = Velmora(c.arguments, {{"PROXY_DRIVER_TARGET", "C:\\nonexistent\\reader.dll"}});
        EXPECT_EQ(run.exitStatus, static_cast<DWORD>(c.exitStatus)) << c.message << "\n" << run.out;
        EXPECT_THAT(run.err, HasSubstr(c.message));
    }
    // The loader's reason is the system's sentence, not an error number.
    const ProgramRun missing = Velmora({"info", "--driver", "C:\\nonexistent\\reader"});
    // 12 is the length of "reader.dll: ", so the reason is the text right after the file name.
    const std::string reason = missing.err.substr(missing.err.find("reader.dll: ") + 12);
    const std::string firstLine = reason.substr(0, reason.find('\n'));
    EXPECT_GT(firstLine.size(), 5u) << missing.err;
    // The reason is the system's sentence, not text beginning "error " followed by a number.
    EXPECT_THAT(firstLine, Not(StartsWith("error "))) << missing.err;
}

TEST(VelmoraExe, HelpComesForOneCommandAndAJsonObjectForAFailure) {
    const ProgramRun sale = Velmora({"help", "sale"});
    EXPECT_EQ(sale.exitStatus, 0u);
    EXPECT_THAT(sale.out, StartsWith("Usage: velmora sale"));
    EXPECT_THAT(sale.out, Not(HasSubstr("--d0")));
    // "sale -h" must print exactly what "help sale" prints.
    EXPECT_EQ(Velmora({"sale", "-h"}).out, sale.out);
    const ProgramRun json = Velmora({"info", "--driver", "fakereader", "--json"});
    EXPECT_EQ(json.exitStatus, static_cast<DWORD>(kFailed));
    EXPECT_THAT(json.out, StartsWith("{\"result\":265,\"name\":\"RC_BAD_RESPONSE\","));
    EXPECT_THAT(json.out, HasSubstr("\"exitClass\":\"failed\""));
    // ReadFile is binary, so a "\r" would show if the line were ended with "\r\n".
    EXPECT_EQ(json.out.find('\r'), std::string::npos) << "one line ended by \\n alone";
}

TEST(VelmoraExe, RecordsReturnedBeforeAFailureStillReachTheOutput) {
    const ProgramRun run = Velmora({"report", "--copy", "--driver", "fakereader", "--records", "--date", "2024-05-31",
                             "--time", "09:07"});
    // Even though the report fails, the request and the empty answer that came before the failure
    // are on standard output.
    EXPECT_EQ(run.exitStatus, static_cast<DWORD>(kFailed));
    EXPECT_THAT(run.err, HasSubstr("QOR_REPORT returned 265 (RC_BAD_RESPONSE)"));
    // The request for 2024-05-31 09:07, in Base64, and the empty answer.
    EXPECT_EQ(run.out, "REQ;zQQgJAUxzgIJBw==\nRES;\n");
}

#ifdef VELMORA_TEST_WITH_EMULATOR
class VelmoraExeWithEmulator : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own emulator home, named after the test, inside this process's work
        // folder.
        home_ = WorkFolder() + "\\qorsim-home-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
    }
    ProgramRun WithEmulator(const std::vector<std::string>& arguments) const {
        // QORSIM_HOME points the emulator at the fixture's home for this one run.
        return Velmora(arguments, {{"QORSIM_HOME", home_}});
    }
    std::string home_;
};

TEST_F(VelmoraExeWithEmulator, ASaleIsSignedAndItsQrTextPrinted) {
    const ProgramRun sale = WithEmulator({"sale", "--rates", "20,10,0,0,0,0", "--item", "Bread:250", "--item", "Tea:120:2"});
    ASSERT_EQ(sale.exitStatus, 0u) << sale.err;
    EXPECT_THAT(sale.out, HasSubstr("QR text of the receipt ("));
    EXPECT_THAT(sale.out, HasSubstr("this build draws no QR code"));
    EXPECT_THAT(sale.out, Not(HasSubstr("\u2588")));
    const ProgramRun records = WithEmulator({"info", "--records"});
    // "C5;1" in the records shows that the sale counter is 1 after the single sale.
    EXPECT_THAT(records.out, HasSubstr("C5;1\n"));
}

TEST_F(VelmoraExeWithEmulator, TheJournalGetsTheSignedSale) {
    const std::string journal = home_ + "\\sales.jsonl";
    ASSERT_EQ(WithEmulator({"sale", "--item", "Bread:250", "--journal", journal, "--no-qr"}).exitStatus, 0u);
    EXPECT_THAT(ReadFile(journal), HasSubstr("\"result\":0"));
    EXPECT_THAT(ReadFile(journal), HasSubstr("\"pending\":")) << "the pending line before the signing";
}

TEST_F(VelmoraExeWithEmulator, TheSaleCounterDecidesWhatAFailedSigningDid) {
    // The proxy reader driver in front of the emulator fails the sale's command (the third) with
    // one of the library's own codes: after the module has signed it, or before it saw it.
    for (const bool beforeExecution : {false, true}) {
        // SetUp clears the home again, so both iterations start with a sale counter of 0, as the
        // expected messages below require.
        SetUp();
        const std::string journal = home_ + "\\sales.jsonl";
        const ProgramRun run = Velmora({"sale", "--item", "Bread:250", "--no-qr", "--journal", journal, "--driver",
                                        ProgramFolder() + "proxyreader"},
                                       {{"QORSIM_HOME", home_}, {"PROXY_DRIVER_AT", "3"}, {"PROXY_DRIVER_RESULT", "257"},
                                        {"PROXY_DRIVER_BEFORE", beforeExecution ? "1" : "0"}});
        // The proxy fails the third command with code 257, either after the module has executed it
        // (status 5, counted) or before (status 4, not counted).
        EXPECT_EQ(run.exitStatus, static_cast<DWORD>(beforeExecution ? kNotCounted : kCountedAnswerLost));
        EXPECT_THAT(run.err, HasSubstr("QOR_TRANSACTION returned 257"));
        EXPECT_THAT(run.err, HasSubstr(beforeExecution ? "the module did not count this sale (sale counter still 0)"
                                                       : "the module counted this sale (sale counter 0 -> 1)"));
        // The journal records whether the sale was counted, matching the exit status.
        EXPECT_THAT(ReadFile(journal), HasSubstr(beforeExecution ? "\"counted\":false" : "\"counted\":true"));
    }
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// velmora verify with CNG and crypt32: a good sale verifies, a changed byte or another
// module's certificate does not.
TEST_F(VelmoraExeWithEmulator, VerifyChecksTheSignatureWithTheCertificate) {
    // --records makes the sale print its REQ and RES lines, which verify reads back from the file.
    const ProgramRun sale = WithEmulator({"sale", "--item", "Bread:250", "--item", "Milk:129:2:2", "--records"});
    ASSERT_EQ(sale.exitStatus, 0u) << sale.err;
    const std::string salePath = home_ + "\\sale.txt";
    WriteFile(salePath, sale.out);
    const std::string certificate = home_ + "\\module.pem";
    ASSERT_EQ(WithEmulator({"certificate", "--out", certificate}).exitStatus, 0u);

    const ProgramRun good = Velmora({"verify", salePath, "--certificate", certificate});
    EXPECT_EQ(good.exitStatus, 0u) << good.err;
    EXPECT_THAT(good.out, HasSubstr("the sale verifies: the module QORSIM-"));
    // The certificate's own records are appended to the sale's, so verify can run without
    // --certificate.
    WriteFile(home_ + "\\with-certificate.txt", sale.out + WithEmulator({"certificate", "--records"}).out);
    EXPECT_EQ(Velmora({"verify", home_ + "\\with-certificate.txt"}).exitStatus, 0u) << "the CRT record serves";

    // The request's date changed by one digit, and the records without the QR text that holds
    // it too: only the signature can tell.
    const size_t request = sale.out.find("REQ;") + 4;
    // Only the REQ and RES lines are kept, so the QR text, which also holds the date, cannot show
    // the change.
    std::string changed = "REQ;" + sale.out.substr(request, sale.out.find('\n', request) - request) + "\n";
    const size_t answer = sale.out.find("RES;");
    changed += sale.out.substr(answer, sale.out.find('\n', answer) + 1 - answer);
    // Index 4 + 5 is the sixth Base64 character after "REQ;". It is set to 'A' or 'B', whichever
    // differs, so the request always changes.
    changed[4 + 5] = changed[4 + 5] == 'A' ? 'B' : 'A';
    WriteFile(home_ + "\\changed.txt", changed);
    const ProgramRun bad = Velmora({"verify", home_ + "\\changed.txt", "--certificate", certificate});
    EXPECT_EQ(bad.exitStatus, static_cast<DWORD>(kFailed));
    EXPECT_THAT(bad.err, HasSubstr("the sale does not verify: the signature 9E does not verify"));

    // A second emulator home gives a module with another certificate.
    const std::string otherHome = WorkFolder() + "\\qorsim-home-other";
    std::filesystem::remove_all(otherHome);
    std::filesystem::create_directories(otherHome);
    const std::string otherCertificate = otherHome + "\\other.der";
    ASSERT_EQ(Velmora({"certificate", "--out", otherCertificate}, {{"QORSIM_HOME", otherHome}}).exitStatus, 0u);
    const ProgramRun other = Velmora({"verify", salePath, "--certificate", otherCertificate});
    EXPECT_EQ(other.exitStatus, static_cast<DWORD>(kFailed));
    EXPECT_THAT(other.err, HasSubstr("the certificate is QORSIM-"));
    // The sale file is not a certificate, so this counts as a bad command line (status 2), not as
    // a failed verification.
    const ProgramRun notACertificate = Velmora({"verify", salePath, "--certificate", salePath});
    EXPECT_EQ(notACertificate.exitStatus, static_cast<DWORD>(kBadCommandLine));
    EXPECT_THAT(notACertificate.err, HasSubstr("the certificate cannot be used"));
}

TEST_F(VelmoraExeWithEmulator, AJournalMustBeAFileOnADisk) {
    // Both the NUL device and a folder are refused as the journal, with status 2 and nothing on
    // standard output.
    for (const std::string& device : {std::string("NUL"), WorkFolder()}) {
        const ProgramRun run = WithEmulator({"sale", "--item", "Bread:250", "--journal", device});
        EXPECT_EQ(run.exitStatus, static_cast<DWORD>(kBadCommandLine)) << device;
        EXPECT_THAT(run.err, HasSubstr("--journal " + device + " ")) << device;
        EXPECT_THAT(run.err, HasSubstr("nothing was signed")) << device;
        EXPECT_THAT(run.out, IsEmpty()) << device;
    }
    EXPECT_THAT(WithEmulator({"sale", "--item", "Bread:250", "--journal", "NUL"}).err,
                HasSubstr("is refused: it is a device, not a file on a disk"));
    // "C5;0" confirms that neither refused sale reached the module.
    EXPECT_THAT(WithEmulator({"info", "--records"}).out, HasSubstr("C5;0\n")) << "nothing was signed";
}
#endif

}  // namespace
