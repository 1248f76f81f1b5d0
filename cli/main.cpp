// velmora: the reference host. It loads the library at run time, binds the exports by name
// and maps each command onto the export calls a point-of-sale program makes.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "base64.h"
#include "command_line.h"
#include "host_session.h"
#include "journal.h"
#include "journal_file.h"
#include "output_files.h"
#ifdef VELMORA_CLI_DRAWS_QR
#include "qr_code.h"
#endif
#include "records.h"
#include "result_codes.h"
#include "sale_input.h"
#include "sale_outcome.h"
#include "termination_hold.h"
#include "usage_error.h"
#include "views.h"
#include "velmora.h"

namespace velmora_cli {
namespace {

constexpr uint32_t kDefaultOutputSize = 256 * 1024;

enum class OutputMode { Person, Records, Json };

struct Context {
    const CommandLine& line;
    OutputMode mode;
    HostSession& session;
    JournalFile* journal;  // --journal, or none
    bool sharedReader;     // other programs may use the module between two of our calls
};

uint32_t OutputSizeOption(const CommandLine& line) {
    const std::string text = line.Value("output-size");
    if (text.empty()) return kDefaultOutputSize;
    char* end = nullptr;
    const unsigned long long size = std::strtoull(text.c_str(), &end, 10);
    if (text[0] == '-' || end == nullptr || *end != '\0' || size < 1 || size > (1ULL << 30)) {
        throw UsageError("--output-size \"" + text + "\" is not a number of bytes from 1 to 1073741824");
    }
    return static_cast<uint32_t>(size);
}

// Prints the answer in the mode asked for; person is the laid-out view.
void Emit(OutputMode mode, const std::string& answer, const std::string& person) {
    if (mode == OutputMode::Records) {
        std::cout << answer;
    } else if (mode == OutputMode::Json) {
        std::cout << RecordsToJson(ParseRecords(answer)) << "\n";
    } else {
        std::cout << person;
    }
}

bool IsHexDigits(const std::string& text, size_t count) {
    if (text.size() != count) return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string RequiredOption(const CommandLine& line, const std::string& name, const std::string& what) {
    if (!line.Has(name)) throw UsageError(line.command + " needs --" + name + " " + what);
    return line.Value(name);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int RunInformation(Context& context) {
    HostSession& session = context.session;
    session.Check("QOR_INFORMATION", session.Api().QOR_INFORMATION(session.Buffer()));
    const std::string answer = session.Answer();
    Emit(context.mode, answer, RenderInformation(ParseRecords(answer)));
    return 0;
}

int RunBookedMonths(Context& context) {
    HostSession& session = context.session;
    session.Check("QOR_BOOKED_MONTHS", session.Api().QOR_BOOKED_MONTHS(session.Buffer()));
    const std::string answer = session.Answer();
    Emit(context.mode, answer, RenderBookedMonths(ParseRecords(answer)));
    return 0;
}

int RunCertificate(Context& context) {
    HostSession& session = context.session;
    session.Check("QOR_CERTIFICATE", session.Api().QOR_CERTIFICATE(session.Buffer()));
    const std::string answer = session.Answer();
    const std::string base64 = FindRecord(ParseRecords(answer), "CRT").value_or("");
    const auto der = DecodeBase64(base64);
    if (!der) throw std::runtime_error("the CRT record is not Base64: " + Printable(base64.substr(0, 40)));
    std::string person = "Certificate (QOR_CERTIFICATE): " + std::to_string(der->size()) + " bytes of DER\n";
    if (context.line.Has("out")) {
        const std::string path = context.line.Value("out");
        const bool pem = EndsWith(path, ".pem");
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (pem) {
            file << PemText(base64, "CERTIFICATE");
        } else {
            file.write(reinterpret_cast<const char*>(der->data()), static_cast<std::streamsize>(der->size()));
        }
        file.close();
        if (!file) throw std::runtime_error("cannot write " + path);
        person += "written to " + path + (pem ? " as PEM\n" : " as DER\n");
    } else {
        person += PemText(base64, "CERTIFICATE");
    }
    Emit(context.mode, answer, person);
    return 0;
}

Sale SaleFromOptions(const CommandLine& line, std::time_t now) {
    Sale sale;
    if (line.Has("from-json")) {
        for (const char* conflicting : {"rates", "net", "item"}) {
            if (line.Has(conflicting)) throw UsageError(std::string("--") + conflicting + " cannot go with --from-json");
        }
        sale = LoadSaleFile(line.Value("from-json"), now);
    } else {
        if (line.Has("rates")) sale.rates = ParseRatesOption(line.Value("rates"));
        sale.net = line.Has("net") ? "Y" : "N";
        const std::string separator = EnvironmentDecimalSeparator();
        for (const std::string& item : line.Values("item")) sale.items.push_back(ParseItemOption(item, separator));
        sale.moment = ParseMoment("", "", now);
    }
    // Options on the command line win over the file's.
    if (line.Has("date") || line.Has("time")) {
        const Moment given = ParseMoment(line.Value("date"), line.Value("time"), now);
        if (line.Has("date")) {
            sale.moment.year = given.year;
            sale.moment.month = given.month;
            sale.moment.day = given.day;
        }
        if (line.Has("time")) {
            sale.moment.hour = given.hour;
            sale.moment.minute = given.minute;
        }
    }
    if (line.Has("text")) sale.text = line.Value("text");
    if (line.Has("c9")) sale.flagC9 = "Y";
    if (line.Has("ca")) sale.flagCA = "Y";
    // A zero receipt is a legitimate signed record; an accidental one is not.
    if (sale.items.empty() && !line.Has("zero-receipt")) {
        throw UsageError("the sale has no items: give --item (or items in the sale file), or --zero-receipt to sign "
                         "a 0.00 receipt on purpose");
    }
    if (!sale.items.empty() && line.Has("zero-receipt")) {
        throw UsageError("--zero-receipt is for a sale without items, and this one has " +
                         std::to_string(sale.items.size()));
    }
    return sale;
}

// What the sale writes once signed can be written: checked before it is signed.
void CheckSaleOutputs(const CommandLine& line) {
#ifndef VELMORA_CLI_DRAWS_QR
    if (line.Has("qr-png")) {
        throw UsageError("--qr-png: this build writes no pictures (it has no QR encoder, see velmora --help); "
                         "nothing was signed");
    }
#endif
    if (line.Has("qr-png")) RequireWritable("qr-png", line.Value("qr-png"));
    if (line.Has("qr-png") && line.Has("journal")) {
        std::error_code pngError, journalError;
        const auto png = std::filesystem::weakly_canonical(line.Value("qr-png"), pngError);
        const auto journal = std::filesystem::weakly_canonical(line.Value("journal"), journalError);
        if (!pngError && !journalError && png == journal) {
            throw UsageError("--qr-png and --journal name the same file: the picture would overwrite the journal");
        }
    }
}

// The journal of --journal, open for this run: checked before the sale is signed.
std::unique_ptr<JournalFile> OpenJournal(const std::string& path) {
    try {
        return std::make_unique<JournalFile>(path);
    } catch (const JournalOpenFailure& failure) {
        if (failure.Refused()) {
            throw UsageError("--journal " + path + " is refused: " + failure.what() +
                             "; a journal must be a regular file of your own that no one else can write; nothing "
                             "was signed");
        }
        throw UsageError("--journal " + path + " cannot be written (" + failure.what() + "); nothing was signed");
    }
}

// Sales whose run ended while the module was signing them, each told once.
void ReportUnfinishedSales(JournalFile& journal, std::time_t now) {
    std::vector<UnfinishedSale> unfinished;
    try {
        unfinished = TakeUnfinishedSales(journal, now);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string(error.what()) + "; nothing was signed");
    }
    for (const UnfinishedSale& sale : unfinished) {
        std::cerr << "velmora: the journal " << journal.Path() << " holds a sale begun at " << sale.time
                  << " that has no outcome: velmora ended while the module was signing it (sale counter C5 before "
                     "it: "
                  << (sale.counterBefore.empty() ? "unknown" : sale.counterBefore)
                  << "). Whether the module counted it is unknown: check C5 (velmora info) and the module's totals "
                     "before signing it again; its items are in the journal's line \"pending\":\""
                  << sale.id << "\"\n";
    }
}

// What this program's own options can do about a result.
std::string Hint(int32_t code) {
    if (code == RC_OUTPUT_BUFFER) return "velmora: --output-size BYTES sets the buffer this program passes\n";
    if (!ResultName(code).empty()) return "";
    return "velmora: --debug asks the reader driver to log its exchanges (the emulator writes them to standard error)\n";
}

// Prints a failure and the records the library returned before it.
void ReportFailure(OutputMode mode, const CallFailure& failure) {
    std::cerr << "velmora: " << failure.what() << "\n" << Hint(failure.Code());
    if (!failure.Records().empty()) {
        // Records the library returned before the failure still tell what happened.
        if (mode == OutputMode::Person) std::cout << "Returned before the failure:\n";
        Emit(mode, failure.Records(), RenderRecordList(ParseRecords(failure.Records())));
    }
}

CounterReading ReadSaleCounter(HostSession& session) {
    CounterReading reading;
    reading.result = session.Api().QOR_INFORMATION(session.Buffer());
    if (reading.result == RC_OK) {
        const std::vector<Record> records = ParseRecords(session.Answer());
        reading.version = FindRecord(records, "C2").value_or("");
        reading.saleCounter = FindRecord(records, "C5").value_or("");
    }
    return reading;
}

// Appends the sale's outcome to --journal, if given; the failure's text, or "" when it is written.
std::string Journal(const Context& context, JournalEntry entry) {
    if (context.journal == nullptr) return "";
    entry.time = std::time(nullptr);
    entry.driver = context.session.DriverName();
    try {
        AppendJournalLine(*context.journal, JournalLine(entry));
        return "";
    } catch (const std::exception& error) {
        return error.what();
    }
}

// pendingId: the journal's pending line of this sale, "" when none was written.
int FailSale(const Context& context, const CallFailure& failure, std::optional<bool> counted,
             const std::string& outcome, const std::string& pendingId) {
    const std::string journalFailure = Journal(context, {0, "", failure.Code(), failure.ExportName(), counted,
                                                         ParseRecords(failure.Records()), pendingId});
    ReportFailure(context.mode, failure);
    std::cerr << "velmora: " << outcome << "\n";
    if (!journalFailure.empty()) std::cerr << "velmora: " << journalFailure << "\n";
    return 1;
}

// While a sale is pending, its live mark in the journal tells other runs that it is not lost.
class LiveMark {
public:
    explicit LiveMark(JournalFile* journal) : journal_(journal) {
        if (journal_ == nullptr) return;
        for (int attempt = 0; attempt < 16 && !marked_; ++attempt) {
            slot_ = NewLiveSlot();
            marked_ = journal_->MarkLive(slot_);
        }
        if (!marked_) throw std::runtime_error("cannot mark the sale as in progress in the journal " + journal_->Path());
    }
    ~LiveMark() {
        if (marked_) journal_->UnmarkLive(slot_);
    }
    LiveMark(const LiveMark&) = delete;
    LiveMark& operator=(const LiveMark&) = delete;
    std::uint32_t Slot() const { return slot_; }

private:
    JournalFile* journal_;
    std::uint32_t slot_ = 0;
    bool marked_ = false;
};

// Ends the hold on the signals (console events) that end the program; one that came during
// the sale takes effect now, with the program's output out.
void ReleaseHold(TerminationHold& hold) {
    const std::string arrived = hold.Arrived();
    std::cout.flush();
    if (!arrived.empty()) {
        std::cerr << "velmora: " << arrived << " came while the sale was being signed; it takes effect now that the "
                  << "sale's outcome is recorded\n";
    }
    std::cerr.flush();
    hold.Release();
}

int FinishSignedSale(const Context& context, const Sale& sale, const std::string& pendingId);

int RunSale(Context& context, const Sale& sale) {
    HostSession& session = context.session;
    const auto& api = session.Api();
    const auto& rates = sale.rates;
    // The sale counter before the sale: after a failed signing it tells whether the module
    // counted the sale.
    const CounterReading before = ReadSaleCounter(session);
    try {
        session.Check("QOR_INFORMATION", before.result);
        session.Check("QOR_SET_USS", api.QOR_SET_USS(rates[0].c_str(), rates[1].c_str(), rates[2].c_str(),
                                                     rates[3].c_str(), rates[4].c_str(), rates[5].c_str(),
                                                     sale.net.c_str()),
                      false);
        for (size_t i = 0; i < sale.items.size(); ++i) {
            const ItemTexts& t = sale.items[i];
            const int32_t result = api.QOR_ADD_ITEM(t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(),
                                                    t[4].c_str(), t[5].c_str(), t[6].c_str(), t[7].c_str(),
                                                    t[8].c_str(), t[9].c_str(), t[10].c_str(), t[11].c_str(),
                                                    t[12].c_str());
            session.Check("QOR_ADD_ITEM for item " + std::to_string(i + 1), result, false);
        }
    } catch (const CallFailure& failure) {
        return FailSale(context, failure, false, "nothing was sent to the module for signing: the sale is not signed",
                        "");
    }

    // From the journal's pending line until the sale's outcome is journaled and its receipt out,
    // a signal to end the program waits.
    TerminationHold hold;
    PendingSale pending{NewSaleId(), 0, std::time(nullptr), session.DriverName(), before.saleCounter, sale};
    std::unique_ptr<LiveMark> live;
    if (context.journal != nullptr) {
        try {
            live = std::make_unique<LiveMark>(context.journal);
            pending.liveSlot = live->Slot();
            AppendJournalLine(*context.journal, PendingLine(pending));
        } catch (const std::exception& error) {
            std::cerr << "velmora: " << error.what()
                      << "\nvelmora: the sale was not sent for signing: without its journal line it could be lost\n";
            return 1;
        }
    }
    const Moment& m = sale.moment;
    const int32_t result = api.QOR_TRANSACTION(m.year.c_str(), m.month.c_str(), m.day.c_str(), m.hour.c_str(),
                                               m.minute.c_str(), sale.text.c_str(), sale.flagC9.c_str(),
                                               sale.flagCA.c_str(), session.Buffer());
    const std::string pendingId = context.journal != nullptr ? pending.id : "";
    int status = 0;
    if (result != RC_OK) {
        // Whatever the result, only the counter tells: a driver's result may equal one of the
        // library's codes after the module has signed and counted the sale.
        const CallFailure failure("QOR_TRANSACTION", result, session.Answer());
        const SaleOutcome outcome = JudgeSaleOutcome(before, ReadSaleCounter(session), context.sharedReader);
        status = FailSale(context, failure, outcome.counted, outcome.message, pendingId);
    } else {
        status = FinishSignedSale(context, sale, pendingId);
    }
    live.reset();
    ReleaseHold(hold);
    return status;
}

// The sale is signed: the journal and the receipt come before anything else that can fail.
int FinishSignedSale(const Context& context, const Sale& sale, const std::string& pendingId) {
    const std::string answer = context.session.Answer();
    const std::vector<Record> records = ParseRecords(answer);
    std::vector<std::string> problems;
    const std::string journalFailure = Journal(context, {0, "", RC_OK, "", std::nullopt, records, pendingId});
    if (!journalFailure.empty()) problems.push_back(journalFailure);
    const std::string qrText = FindRecord(records, "QR").value_or("");
    std::string person;
    try {
        person = RenderReceipt(sale, records);
    } catch (const std::exception& error) {
        person = RenderRecordList(records);
        problems.push_back(std::string("the receipt could not be laid out (") + error.what() + "): its records are out");
    }
    if (qrText.empty()) person += "\nThe answer held no QR text: no QR code.\n";
    Emit(context.mode, answer, person);
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "velmora: the receipt could not be written to standard output; the signed records:\n" << answer;
        problems.push_back("the receipt could not be written to standard output");
    }

#ifdef VELMORA_CLI_DRAWS_QR
    const bool wantDrawing = context.mode == OutputMode::Person && !context.line.Has("no-qr");
    const bool wantPng = context.line.Has("qr-png");
    if (!qrText.empty() && (wantDrawing || wantPng)) {
        try {
            const QrModules modules = EncodeQr(qrText);
            if (wantDrawing) {
                const bool colour = isatty(STDOUT_FILENO) != 0 && std::getenv("NO_COLOR") == nullptr;
                const bool light = context.line.Has("qr-light");
                std::cout << "\nQR code of the receipt (" << qrText.size()
                          << (light ? " characters, drawn for a light background):\n"
                                    : " characters; on a light background use --qr-light):\n")
                          << DrawHalfBlocks(modules, 2, colour, light ? QrBackground::Light : QrBackground::Dark)
                          << std::flush;
            }
            if (wantPng) {
                WriteQrPng(modules, context.line.Value("qr-png"), 8, 4);
                if (context.mode == OutputMode::Person) {
                    std::cout << "\nQR code written to " << context.line.Value("qr-png") << "\n";
                }
            }
        } catch (const std::exception& error) {
            problems.push_back(error.what());
        }
    }
#else
    // Built without a QR encoder (see --help): the text goes out for one to encode.
    if (!qrText.empty() && context.mode == OutputMode::Person && !context.line.Has("no-qr")) {
        std::cout << "\nQR text of the receipt (" << qrText.size()
                  << " characters; this build draws no QR code):\n" << qrText << "\n" << std::flush;
    }
#endif
    for (const std::string& problem : problems) {
        std::cerr << "velmora: the sale is signed, but " << problem << "\n";
    }
    return problems.empty() ? 0 : 1;
}

int RunReport(Context& context, const Moment& m) {
    HostSession& session = context.session;
    const char* copy = context.line.Has("copy") ? "Y" : "N";
    session.Check("QOR_REPORT", session.Api().QOR_REPORT(m.year.c_str(), m.month.c_str(), m.day.c_str(),
                                                         m.hour.c_str(), m.minute.c_str(), copy, session.Buffer()));
    const std::string answer = session.Answer();
    Emit(context.mode, answer,
         RenderReport("Report (QOR_REPORT) at " + m.year + "-" + m.month + "-" + m.day + " " + m.hour + ":" + m.minute,
                      ParseRecords(answer)));
    return 0;
}

int RunReportSpan(Context& context, const Moment& m, const std::string& d0, const std::string& d1) {
    HostSession& session = context.session;
    session.Check("QOR_REPORT_SPAN",
                  session.Api().QOR_REPORT_SPAN(m.year.c_str(), m.month.c_str(), m.day.c_str(), m.hour.c_str(),
                                                m.minute.c_str(), d0.c_str(), d1.c_str(), session.Buffer()));
    const std::string answer = session.Answer();
    Emit(context.mode, answer,
         RenderReport("Report for the span D0 " + d0 + " to D1 " + d1 + " (QOR_REPORT_SPAN)", ParseRecords(answer)));
    return 0;
}

int RunActivation(Context& context, const Moment& m, const std::string& code) {
    HostSession& session = context.session;
    session.Check("QOR_ACTIVATE", session.Api().QOR_ACTIVATE(m.year.c_str(), m.month.c_str(), m.day.c_str(),
                                                             m.hour.c_str(), m.minute.c_str(), code.c_str(),
                                                             session.Buffer()));
    const std::string answer = session.Answer();
    Emit(context.mode, answer, RenderReport("Activation (QOR_ACTIVATE)", ParseRecords(answer)));
    return 0;
}

#ifdef _WIN32
// The version resource of a file: "1.0.0.0", or "" when it has none.
std::string FileVersionOf(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return "";
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || length < sizeof *info) {
        return "";
    }
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." + std::to_string(LOWORD(info->dwFileVersionLS));
}
#endif

// The library exports no version of its own: say whether it loads, beside this program's version
// (and, on Windows, the version resource of the library's file).
void PrintVersion(const CommandLine& line) {
    std::cout << "velmora " << VELMORA_VERSION_STRING << "\n";
    const std::string path = line.Value("library").empty() ? DefaultLibrary() : line.Value("library");
    try {
        HostSession session(path, 4096);
        std::cout << "library " << path << ": loads and has every export; it exports no version number\n";
#ifdef _WIN32
        const std::string fileVersion = FileVersionOf(path);
        std::cout << "library file version: " << (fileVersion.empty() ? "none (no version resource)" : fileVersion)
                  << "\n";
#endif
    } catch (const SetupFailure& failure) {
        std::cout << "library: " << failure.what() << "\n";
    }
}

int Run(const CommandLine& line) {
    const OutputMode mode = line.Has("records") ? OutputMode::Records
                            : line.Has("json")  ? OutputMode::Json
                                                : OutputMode::Person;
    const uint32_t outputSize = OutputSizeOption(line);
    const std::time_t now = std::time(nullptr);

    // Everything the command line says is checked before the library is touched.
    Sale sale;
    Moment moment;
    std::string d0, d1, code;
    if (line.command == "sale") {
        sale = SaleFromOptions(line, now);
        CheckSaleOutputs(line);
    }
    if (line.command == "report" || line.command == "report-span" || line.command == "activate") {
        moment = ParseMoment(line.Value("date"), line.Value("time"), now);
    }
    if (line.command == "report-span") {
        d0 = RequiredOption(line, "d0", "with six hex digits");
        d1 = RequiredOption(line, "d1", "with six hex digits");
        if (!IsHexDigits(d0, 6) || !IsHexDigits(d1, 6)) throw UsageError("--d0 and --d1 take six hex digits each");
        // The module decides what a reversed span means; the host only points it out.
        if (std::stoul(d0, nullptr, 16) > std::stoul(d1, nullptr, 16)) {
            std::cerr << "velmora: warning: the span is reversed (--d0 " << d0 << " comes after --d1 " << d1
                      << "); it is sent as given\n";
        }
    }
    if (line.command == "activate") {
        code = RequiredOption(line, "code", "with the six-character activation code");
        if (code.size() != 6) throw UsageError("--code takes exactly six characters");
    }

    std::unique_ptr<JournalFile> journal;
    if (line.Has("journal")) {
        journal = OpenJournal(line.Value("journal"));
        ReportUnfinishedSales(*journal, now);
    }

    HostSession session(line.Value("library"), outputSize);
    try {
        session.LoadDriver(line.Value("driver", "qorsim"));
    } catch (const SetupFailure& failure) {
        std::cerr << "velmora: " << failure.what() << "\nvelmora: --driver NAME chooses the reader driver\n";
        return 1;
    }
    if (line.Has("debug")) session.Api().SET_DEBUG_MODE(1);
    Context context{line, mode, session, journal.get(),
                    SharesTheReader(session.DriverName(), std::getenv("VELMORA_PCSC_SHARED"))};
    try {
        if (line.command == "info") return RunInformation(context);
        if (line.command == "months") return RunBookedMonths(context);
        if (line.command == "certificate") return RunCertificate(context);
        if (line.command == "sale") return RunSale(context, sale);
        if (line.command == "report") return RunReport(context, moment);
        if (line.command == "report-span") return RunReportSpan(context, moment, d0, d1);
        return RunActivation(context, moment, code);
    } catch (const CallFailure& failure) {
        ReportFailure(mode, failure);
        return 1;
    }
}

}  // namespace
}  // namespace velmora_cli

int main(int argc, char** argv) {
    using namespace velmora_cli;
#ifdef _WIN32
    // Records and JSON leave byte for byte as on Linux: "\n", never "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    try {
        const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (line.Has("help")) {
            std::cout << kUsage;
            return 0;
        }
        if (line.Has("version")) {
            PrintVersion(line);
            return 0;
        }
        return Run(line);
    } catch (const UsageError& error) {
        std::cerr << "velmora: " << error.what() << "\nTry 'velmora --help'.\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "velmora: " << error.what() << "\n";
        return 1;
    }
}
