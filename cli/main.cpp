// velmora: the reference host. It loads the library at run time, binds the exports by name
// and maps each command onto the export calls a point-of-sale program makes.
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base64.h"
#include "command_line.h"
#include "driver_check.h"
#include "exit_status.h"
#include "failure_report.h"
#include "host_session.h"
#include "journal.h"
#include "journal_file.h"
#include "output_files.h"
#include "receipt_qr.h"
#include "records.h"
#include "result_codes.h"
#include "sale_input.h"
#include "sale_outcome.h"
#include "system.h"
#include "termination_hold.h"
#include "usage_error.h"
#include "verify.h"
#include "views.h"
#include "velmora.h"

namespace velmora_cli {
namespace {

// 256 KiB, 262144 bytes, unless --output-size says otherwise.
constexpr uint32_t kDefaultOutputSize = 256 * 1024;

enum class OutputMode { Person, Records, Json };

// --records wins when both --records and --json are given; with neither, the laid-out view is
// printed.
OutputMode ModeOf(const CommandLine& line) {
    return line.Has("records") ? OutputMode::Records : line.Has("json") ? OutputMode::Json : OutputMode::Person;
}

// Holds references: the command line, the session and the journal must outlive every call that
// gets this context; the journal is owned by Run.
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
    // strtoull accepts a leading minus sign and wraps it to a huge value, hence the explicit check
    // of text[0]; a value too large comes back as ULLONG_MAX and fails the upper bound.
    const unsigned long long size = std::strtoull(text.c_str(), &end, 10);
    // "4096" passes; "12k" leaves end at 'k', "0" is below 1, and "2000000000" is above 2^30: each
    // is a usage error.
    if (text[0] == '-' || end == nullptr || *end != '\0' || size < 1 || size > (1ULL << 30)) {
        throw UsageError("--output-size \"" + text + "\" is not a number of bytes from 1 to 1073741824");
    }
    return static_cast<uint32_t>(size);
}

// Prints the answer in the mode asked for; person is the laid-out view.
void Emit(OutputMode mode, const std::string& answer, const std::string& person) {
    // Records mode prints the library's answer unchanged; JSON mode parses it into records and
    // prints those as JSON.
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
    // The cast to unsigned char keeps isxdigit defined for bytes above 127; "0A1f3c" passes,
    // "0x1234" does not.
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string RequiredOption(const CommandLine& line, const std::string& name, const std::string& what) {
    // Present but empty still passes and returns ""; the callers check the value itself.
    if (!line.Has(name)) throw UsageError(line.command + " needs --" + name + " " + what);
    return line.Value(name);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    // Case-sensitive: "module.PEM" does not end with ".pem".
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Tells a failure: its lines on standard error, with --json its object on standard output, and
// the records the library returned before it in the mode asked for. Returns its exit status.
int Report(OutputMode mode, const Failure& failure, const std::vector<std::string>& lines) {
    // Every line goes to standard error with the program's prefix; standard output carries only
    // the JSON object or the returned records.
    for (const std::string& line : lines) std::cerr << "velmora: " << line << "\n";
    if (mode == OutputMode::Json) {
        std::cout << FailureJson(failure);
    } else if (!failure.answer.empty()) {
        // Records the library returned before the failure still tell what happened.
        if (mode == OutputMode::Person) std::cout << "Returned before the failure:\n";
        Emit(mode, failure.answer, RenderRecordList(failure.records));
    }
    std::cout.flush();
    // The failure's status is the program's exit status.
    return static_cast<int>(failure.status);
}

// What this program's own options can do about a result.
std::string Hint(int32_t code, const std::string& driver) {
    // A too-small output buffer is the one result this program's own options can cure.
    if (code == RC_OUTPUT_BUFFER) return "--output-size BYTES sets the buffer this program passes";
    // A code with a known name needs no hint; an unknown one may come from the driver, whose
    // debugging hint is offered.
    if (!ResultName(code).empty()) return "";
    return DebugHint(driver);
}

// A failed export as a failure; status: what it means for this command.
Failure FailureOf(const CallFailure& call, const std::string& driver, ExitStatus status) {
    Failure failure;
    failure.status = status;
    failure.result = call.Code();
    failure.exportName = call.ExportName();
    failure.name = ResultName(call.Code());
    failure.meaning = DescribeResult(call.Code(), driver);
    // Keeps both the raw answer, for records mode, and its parsed records, for the other views.
    failure.answer = call.Records();
    failure.records = ParseRecords(call.Records());
    return failure;
}

// A failure before any export could fail (the library, the journal).
Failure SetupFailureOf(const std::string& what, bool sale) {
    Failure failure;
    // Nothing reached the module, so a sale is certainly not counted; other commands simply
    // failed.
    failure.status = sale ? ExitStatus::NotCounted : ExitStatus::Failed;
    failure.meaning = what;
    failure.sale = sale;
    failure.counted = false;
    failure.outcome = "nothing was sent to the module for signing: the sale is not signed";
    return failure;
}

int ReportCallFailure(const Context& context, const CallFailure& call) {
    // Outside a sale a failed export means only that the command failed.
    const Failure failure = FailureOf(call, context.session.DriverName(), ExitStatus::Failed);
    std::vector<std::string> lines{call.what()};
    if (const std::string hint = Hint(call.Code(), context.session.DriverName()); !hint.empty()) lines.push_back(hint);
    return Report(context.mode, failure, lines);
}

int RunInformation(Context& context) {
    HostSession& session = context.session;
    // Check throws CallFailure on any result but OK; Run catches it and reports it.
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
    // Only the first 40 characters go into the message, so a long bad record cannot flood it.
    if (!der) throw std::runtime_error("the CRT record is not Base64: " + Printable(base64.substr(0, 40)));
    std::string person = "Certificate (QOR_CERTIFICATE): " + std::to_string(der->size()) + " bytes of DER\n";
    if (context.line.Has("out")) {
        const std::string path = context.line.Value("out");
        const bool pem = EndsWith(path, ".pem");
        // The file is opened here only after the export succeeded, so a failed call leaves any
        // existing file untouched.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (pem) {
            file << PemText(base64, "CERTIFICATE");
        } else {
            file.write(reinterpret_cast<const char*>(der->data()), static_cast<std::streamsize>(der->size()));
        }
        file.close();
        // Checked after close, so a failed open, write or close all report.
        if (!file) throw std::runtime_error("cannot write " + path);
        person += "written to " + path + (pem ? " as PEM\n" : " as DER\n");
    } else {
        person += PemText(base64, "CERTIFICATE");
    }
    // Records and JSON modes print the library's answer; only the person view tells where the
    // certificate went.
    Emit(context.mode, answer, person);
    return 0;
}

Sale SaleFromOptions(const CommandLine& line, std::time_t now) {
    Sale sale;
    if (line.Has("from-json")) {
        // A sale file and the sale options would each describe the sale, so they are not mixed.
        for (const char* conflicting : {"rates", "net", "item"}) {
            if (line.Has(conflicting)) throw UsageError(std::string("--") + conflicting + " cannot go with --from-json");
        }
        sale = LoadSaleFile(line.Value("from-json"), now);
    } else {
        if (line.Has("rates")) sale.rates = ParseRatesOption(line.Value("rates"));
        sale.net = line.Has("net") ? "Y" : "N";
        for (const std::string& item : line.Values("item")) sale.items.push_back(ParseItemOption(item));
        // With empty date and time the moment is now.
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

QrRequest QrRequestOf(const CommandLine& line, OutputMode mode) {
    QrRequest request;
    // The QR code is drawn on screen only in the person view, unless --no-qr.
    request.onScreen = mode == OutputMode::Person && !line.Has("no-qr");
    request.light = line.Has("qr-light");
    // Colour only on a terminal and only when NO_COLOR is not set.
    request.colour = StandardOutputIsTerminal() && std::getenv("NO_COLOR") == nullptr;
    request.pngPath = line.Value("qr-png");
    request.sayPng = mode == OutputMode::Person;
    return request;
}

// What the sale writes once signed can be written: checked before it is signed.
void CheckSaleOutputs(const CommandLine& line) {
    // Checked with the person view, so every on-screen option is validated whatever mode was asked
    // for.
    CheckQrRequest(QrRequestOf(line, OutputMode::Person));
    if (line.Has("qr-png")) RequireWritable("qr-png", line.Value("qr-png"));
    if (line.Has("qr-png") && line.Has("journal")) {
        std::error_code pngError, journalError;
        // weakly_canonical also resolves a path whose file does not exist yet; if either cannot be
        // resolved the comparison is skipped.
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
        // A usage error makes the exit status BadInput and says nothing was signed, since this
        // runs before the library is loaded.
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
        // Run catches this as a setup failure; the added words tell that this run sent no sale.
        throw std::runtime_error(std::string(error.what()) + "; nothing was signed");
    }
    for (const UnfinishedSale& sale : unfinished) {
        // Each sale is reported once: TakeUnfinishedSales has already appended its "reported"
        // line, so a later run stays silent about it.
        std::cerr << "velmora: the journal " << journal.Path() << " holds a sale begun at " << sale.time
                  << " that has no outcome: velmora ended while the module was signing it (sale counter C5 before "
                     "it: "
                  << (sale.counterBefore.empty() ? "unknown" : sale.counterBefore)
                  << "). Whether the module counted it is unknown: check C5 (velmora info) and the module's totals "
                     "before signing it again; its items are in the journal's line \"pending\":\""
                  << sale.id << "\"\n";
    }
}

// Never throws: the result is kept so that RunSale can read the counter first and check the result
// afterwards, and after a failed signing judge with whatever it got.
CounterReading ReadSaleCounter(HostSession& session) {
    CounterReading reading;
    reading.result = session.Api().QOR_INFORMATION(session.Buffer());
    if (reading.result == RC_OK) {
        const std::vector<Record> records = ParseRecords(session.Answer());
        reading.version = FindRecord(records, "C2").value_or("");
        // A missing C2 or C5 record leaves "" in its field.
        reading.saleCounter = FindRecord(records, "C5").value_or("");
    }
    return reading;
}

// Appends the sale's outcome to --journal, if given; the failure's text, or "" when it is written.
std::string Journal(const Context& context, JournalEntry entry) {
    // Without --journal there is nothing to write and nothing to report.
    if (context.journal == nullptr) return "";
    // Time and driver are filled in here, so callers pass 0 and "".
    entry.time = std::time(nullptr);
    entry.driver = context.session.DriverName();
    try {
        AppendJournalLine(*context.journal, JournalLine(entry));
        return "";
    } catch (const std::exception& error) {
        return error.what();
    }
}

// A failed sale: journaled with what records it as counted (or not), then told.
struct SaleFailure {
    // A reference to the caught CallFailure: the struct must not outlive the catch block or call
    // that made it.
    const CallFailure& call;
    // None means the counters could not tell whether the module counted the sale.
    std::optional<bool> counted;
    std::string outcome;
    std::string counterBefore;
    std::optional<std::string> counterAfter;
    std::string pendingId;  // the journal's pending line of this sale, "" when none was written
};

int FailSale(const Context& context, const Sale& sale, const SaleFailure& sold) {
    const CallFailure& call = sold.call;
    // Aggregate order: time, driver, result, failedExport, counted, records, completes.
    JournalEntry entry{0, "", call.Code(), call.ExportName(), sold.counted, ParseRecords(call.Records()), sold.pendingId};
    // Points at the caller's sale, which lives for the whole Journal call below.
    entry.sale = &sale;
    entry.counterBefore = sold.counterBefore;
    entry.counterAfter = sold.counterAfter;
    // Journaled before anything is printed, so the record exists even if printing fails.
    const std::string journalFailure = Journal(context, entry);

    // The exit status depends on whether the module counted the sale.
    Failure failure = FailureOf(call, context.session.DriverName(), FailedSaleStatus(sold.counted));
    failure.sale = true;
    failure.counted = sold.counted;
    failure.outcome = sold.outcome;
    failure.counterBefore = sold.counterBefore;
    failure.counterAfter = sold.counterAfter;
    std::vector<std::string> lines{call.what()};
    if (const std::string hint = Hint(call.Code(), context.session.DriverName()); !hint.empty()) lines.push_back(hint);
    lines.push_back(sold.outcome);
    if (!journalFailure.empty()) {
        lines.push_back(journalFailure);
        failure.problems.push_back(journalFailure);
    }
    return Report(context.mode, failure, lines);
}

// While a sale is pending, its live mark in the journal tells other runs that it is not lost.
class LiveMark {
public:
    explicit LiveMark(JournalFile* journal) : journal_(journal) {
        if (journal_ == nullptr) return;
        // Slots are random; a slot already held by another process is a collision, and up to 16
        // are tried before giving up.
        for (int attempt = 0; attempt < 16 && !marked_; ++attempt) {
            slot_ = NewLiveSlot();
            marked_ = journal_->MarkLive(slot_);
        }
        if (!marked_) throw std::runtime_error("cannot mark the sale as in progress in the journal " + journal_->Path());
    }
    ~LiveMark() {
        // Releasing the mark tells later runs that this pending line is no longer in progress.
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
    // Standard output is flushed before the hold ends, so a signal that then ends the program
    // cannot cut off the receipt.
    std::cout.flush();
    if (!arrived.empty()) {
        std::cerr << "velmora: " << arrived << " came while the sale was being signed; it takes effect now that the "
                  << "sale's outcome is recorded\n";
    }
    std::cerr.flush();
    hold.Release();
}

// Declared ahead because RunSale calls it and it is defined after.
int FinishSignedSale(const Context& context, const Sale& sale, const std::string& pendingId);

int RunSale(Context& context, const Sale& sale) {
    HostSession& session = context.session;
    const auto& api = session.Api();
    const auto& rates = sale.rates;
    const std::string nothingSent = "nothing was sent to the module for signing: the sale is not signed";
    // The sale counter before the sale: after a failed signing it tells whether the module
    // counted the sale.
    const CounterReading before = ReadSaleCounter(session);
    try {
        session.Check("QOR_INFORMATION", before.result);
        // The sale's six rates and its net flag.
        session.Check("QOR_SET_USS", api.QOR_SET_USS(rates[0].c_str(), rates[1].c_str(), rates[2].c_str(),
                                                     rates[3].c_str(), rates[4].c_str(), rates[5].c_str(),
                                                     sale.net.c_str()),
                      false);
        for (size_t i = 0; i < sale.items.size(); ++i) {
            const ItemTexts& t = sale.items[i];
            // Each item is thirteen texts, passed in order.
            const int32_t result = api.QOR_ADD_ITEM(t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(),
                                                    t[4].c_str(), t[5].c_str(), t[6].c_str(), t[7].c_str(),
                                                    t[8].c_str(), t[9].c_str(), t[10].c_str(), t[11].c_str(),
                                                    t[12].c_str());
            session.Check("QOR_ADD_ITEM for item " + std::to_string(i + 1), result, false);
        }
    } catch (const CallFailure& failure) {
        // A failure before QOR_TRANSACTION reaches the module with no sale to sign: counted is
        // false and there is no pending line to complete.
        return FailSale(context, sale, {failure, false, nothingSent, before.saleCounter, std::nullopt, ""});
    }

    // From the journal's pending line until the sale's outcome is journaled and its receipt out,
    // a signal to end the program waits.
    TerminationHold hold;
    // liveSlot stays 0 until the mark below is taken.
    PendingSale pending{NewSaleId(), 0, std::time(nullptr), session.DriverName(), before.saleCounter, sale};
    std::unique_ptr<LiveMark> live;
    if (context.journal != nullptr) {
        try {
            // The mark is taken before the pending line is appended, so no other run can ever see
            // the line while its mark is free and report it as unfinished.
            live = std::make_unique<LiveMark>(context.journal);
            pending.liveSlot = live->Slot();
            AppendJournalLine(*context.journal, PendingLine(pending));
        } catch (const std::exception& error) {
            Failure failure = SetupFailureOf(error.what(), true);
            failure.counterBefore = before.saleCounter;
            failure.outcome = "the sale was not sent for signing: without its journal line it could be lost";
            // Without its journal line the sale is not sent: the exit status says it was not
            // counted.
            return Report(context.mode, failure, {error.what(), failure.outcome});
        }
    }
    const Moment& m = sale.moment;
    const int32_t result = api.QOR_TRANSACTION(m.year.c_str(), m.month.c_str(), m.day.c_str(), m.hour.c_str(),
                                               m.minute.c_str(), sale.text.c_str(), sale.flagC9.c_str(),
                                               sale.flagCA.c_str(), session.Buffer());
    // The outcome line completes the pending line only when one was written.
    const std::string pendingId = context.journal != nullptr ? pending.id : "";
    int status = 0;
    if (result != RC_OK) {
        // Whatever the result, only the counter tells: a driver's result may equal one of the
        // library's codes after the module has signed and counted the sale.
        const CallFailure failure("QOR_TRANSACTION", result, session.Answer(), session.DriverName());
        // The counter after the failure is compared with the one before; with a shared reader
        // another program's sales may have moved it too.
        const CounterReading after = ReadSaleCounter(session);
        const SaleOutcome outcome = JudgeSaleOutcome(before, after, context.sharedReader);
        // Kept only when the second reading succeeded.
        const std::optional<std::string> counterAfter =
            after.result == RC_OK ? std::optional<std::string>(after.saleCounter) : std::nullopt;
        status = FailSale(context, sale,
                          {failure, outcome.counted, outcome.message, before.saleCounter, counterAfter, pendingId});
    } else {
        try {
            status = FinishSignedSale(context, sale, pendingId);
        } catch (const std::exception& error) {
            // Signed: whatever went wrong after, the records must not be lost.
            std::cerr << "velmora: the sale is signed, but " << error.what() << "; the signed records:\n"
                      << session.Answer();
            status = static_cast<int>(ExitStatus::SignedNotRecorded);
        }
    }
    // The mark is released only after the outcome line is written, so another run finds either a
    // held mark or a completed line, never an abandoned pending one.
    live.reset();
    ReleaseHold(hold);
    return status;
}

// The sale is signed: the journal and the receipt come before anything else that can fail.
// With --json the records go out last, in one document: the array, or with a problem the
// failure object that holds them.
int FinishSignedSale(const Context& context, const Sale& sale, const std::string& pendingId) {
    // The journal comes first, before any output that could fail.
    const std::string answer = context.session.Answer();
    const std::vector<Record> records = ParseRecords(answer);
    std::vector<std::string> problems;
    // The outcome line of a signed sale has no failed export and no counted flag; its records are
    // the signed ones.
    const std::string journalFailure = Journal(context, {0, "", RC_OK, "", std::nullopt, records, pendingId});
    if (!journalFailure.empty()) problems.push_back(journalFailure);
    const std::string qrText = FindRecord(records, "QR").value_or("");
    const QrRequest qr = QrRequestOf(context.line, context.mode);

    if (context.mode == OutputMode::Json) {
        // In JSON mode the QR is handled before the records go out, so its problems can still turn
        // the document into a failure object.
        for (const std::string& problem : ShowReceiptQr(qrText, qr, std::cout)) problems.push_back(problem);
        if (problems.empty()) {
            Emit(context.mode, answer, "");
        } else {
            Failure failure;
            failure.status = ExitStatus::SignedNotRecorded;
            failure.result = RC_OK;
            failure.name = ResultName(RC_OK);
            failure.meaning = DescribeResult(RC_OK);
            failure.exportName = "QOR_TRANSACTION";
            failure.sale = true;
            failure.counted = true;
            // counterAfter comes from the signed answer's own C5 record, if it has one.
            failure.outcome = "the sale is signed and counted: never sign it again";
            failure.counterAfter = FindRecord(records, "C5");
            failure.problems = problems;
            failure.records = records;
            std::cout << FailureJson(failure);
        }
    } else {
        std::string person;
        try {
            person = RenderReceipt(sale, records);
        } catch (const std::exception& error) {
            // A receipt that cannot be laid out falls back to the plain record list, with a
            // problem noted.
            person = RenderRecordList(records);
            problems.push_back(std::string("the receipt could not be laid out (") + error.what() +
                               "): its records are out");
        }
        if (qrText.empty()) person += "\nThe answer held no QR text: no QR code.\n";
        Emit(context.mode, answer, person);
        std::cout.flush();
        // The QR goes out only while standard output still works.
        if (std::cout) {
            for (const std::string& problem : ShowReceiptQr(qrText, qr, std::cout)) problems.push_back(problem);
        }
    }
    std::cout.flush();
    if (!std::cout) {
        // If standard output failed, the signed records are repeated on standard error so they are
        // not lost.
        std::cerr << "velmora: the receipt could not be written to standard output; the signed records:\n" << answer;
        problems.push_back("the receipt could not be written to standard output");
    }
    for (const std::string& problem : problems) {
        std::cerr << "velmora: the sale is signed, but " << problem << "\n";
    }
    // Any problem makes the exit status SignedNotRecorded, which tells the caller the sale is
    // signed.
    return static_cast<int>(problems.empty() ? ExitStatus::Done : ExitStatus::SignedNotRecorded);
}

int RunReport(Context& context, const Moment& m) {
    HostSession& session = context.session;
    // --copy sends "Y", otherwise "N".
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

std::string ReadWholeFile(const std::string& path, const std::string& what) {
    std::ostringstream content;
    // "" or "-" reads standard input.
    if (path.empty() || path == "-") {
        content << std::cin.rdbuf();
        return content.str();
    }
    // Binary mode keeps the bytes exactly as stored, which signature checking needs.
    std::ifstream file(path, std::ios::binary);
    if (!file) throw UsageError("cannot read " + what + " " + path);
    content << file.rdbuf();
    return content.str();
}

int RunVerify(const CommandLine& line, OutputMode mode) {
    const std::string input = line.arguments.empty() ? "-" : line.arguments.front();
    const std::vector<SaleRecords> sales = ReadSales(ReadWholeFile(input, "the sale's file"));
    Bytes certificate;
    if (line.Has("certificate")) {
        // --certificate wins over a CRT record in the sales.
        const std::string path = line.Value("certificate");
        certificate = CertificateOfFile(ReadWholeFile(path, "the certificate"), path);
    } else if (const auto record = FindRecord(sales.front().records, "CRT")) {
        const std::optional<Bytes> der = DecodeBase64(*record);
        if (!der) throw UsageError("the CRT record is not Base64");
        certificate = *der;
    } else {
        throw UsageError("verify needs the module's certificate: --certificate FILE (velmora certificate --out "
                         "module.pem gives it)");
    }
    std::vector<std::pair<const SaleRecords*, Verdict>> verdicts;
    for (const SaleRecords& sale : sales) verdicts.emplace_back(&sale, VerifySale(sale.records, certificate));
    size_t failed = 0;
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    for (const auto& [sale, verdict] : verdicts) {
        const std::string where = sale->where.empty() ? "" : " (" + sale->where + ")";
        const std::string counter = "sale counter C5 " + Printable(verdict.saleCounter);
        // Successes print only in the non-JSON modes; failures always go to standard error.
        if (verdict.verified) {
            if (mode != OutputMode::Json) {
                std::cout << "the sale" << where << " verifies: the module " << Printable(verdict.identity)
                          << " signed it (" << counter << "), and its records are what the module signed\n";
            }
        } else {
            ++failed;
            std::cerr << "velmora: the sale" << where << " does not verify: " << Printable(verdict.why) << "\n";
        }
        results.push_back({{"where", sale->where},
                           {"verified", verdict.verified},
                           {"why", JsonText(verdict.why)},
                           {"identity", JsonText(verdict.identity)},
                           {"saleCounter", JsonText(verdict.saleCounter)}});
    }
    if (mode == OutputMode::Json) {
        std::cout << nlohmann::ordered_json{{"verified", failed == 0}, {"sales", results}}.dump(2) << "\n";
    }
    // One sale that does not verify makes the whole command fail.
    return static_cast<int>(failed == 0 ? ExitStatus::Done : ExitStatus::Failed);
}

// The library does not export its version: say whether it loads, beside this program's version
// (and where files carry one, the version resource of the library's file).
void PrintVersion(const CommandLine& line) {
    std::cout << "velmora " << VELMORA_VERSION_STRING << "\n";
    // An empty --library means the default library.
    const std::string path = line.Value("library").empty() ? DefaultLibrary() : line.Value("library");
    try {
        // A session with a small 4096-byte buffer is made only to see whether the library loads
        // and binds its exports.
        HostSession session(path, 4096);
        std::cout << "library " << path << ": loads and has every export; it exports no version number\n";
        if (const std::string fileVersion = FileVersionOf(path); !fileVersion.empty()) {
            std::cout << "library file version: " << fileVersion << "\n";
        }
    } catch (const SetupFailure& failure) {
        // A library that does not load is reported on standard output, and the command still ends
        // with 0.
        std::cout << "library: " << failure.what() << "\n";
    }
}

// LOAD_INTERFACE failed: what the system's loader says of the files the library tried.
int ReportDriverLoadFailure(OutputMode mode, bool sale, const CallFailure& call, const HostSession& session) {
    const std::string driver = session.DriverName();
    // No sale can have reached the module before its driver loaded, so a sale is not counted.
    Failure failure = FailureOf(call, driver, sale ? ExitStatus::NotCounted : ExitStatus::Failed);
    failure.sale = sale;
    failure.counted = false;
    failure.outcome = "nothing was sent to the module for signing: the sale is not signed";
    const std::string library = ProgramFolder() + velmora_host::VelmoraFileName();
    std::error_code error;
    // The error_code overload of exists cannot throw, so a folder that cannot be inspected only
    // makes the check false.
    failure.details = ExplainDriverLoadFailure(driver, SearchDriver(driver, session.AnExport()), ProgramFolder(),
                                               std::filesystem::exists(library, error), BuiltDrivers());
    std::vector<std::string> lines{call.what()};
    lines.insert(lines.end(), failure.details.begin(), failure.details.end());
    lines.push_back("--driver NAME chooses the reader driver");
    return Report(mode, failure, lines);
}

int Run(const CommandLine& line) {
    const OutputMode mode = ModeOf(line);
    // verify needs no library or driver, so it runs before any of them is touched.
    if (line.command == "verify") return RunVerify(line, mode);
    const bool sale = line.command == "sale";
    // Parsed before anything else so a bad size stops the run early.
    const uint32_t outputSize = OutputSizeOption(line);
    const std::time_t now = std::time(nullptr);

    // Everything the command line says is checked before the library is touched.
    Sale saleToSign;
    Moment moment;
    std::string d0, d1, code;
    if (sale) {
        // The sale and its output paths are checked now, so a bad option never reaches the module.
        saleToSign = SaleFromOptions(line, now);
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
        // size() counts bytes, so a code with multibyte characters fails this check.
        if (code.size() != 6) throw UsageError("--code takes exactly six characters");
    }

    std::unique_ptr<JournalFile> journal;
    // Opened before the library loads, so a refused journal stops the run with nothing signed.
    if (line.Has("journal")) journal = OpenJournal(line.Value("journal"));
    // Up to the driver's load nothing can have reached the module.
    std::unique_ptr<HostSession> session;
    try {
        // Unfinished sales of earlier runs are told before this run can add one of its own.
        if (journal) ReportUnfinishedSales(*journal, now);
        session = std::make_unique<HostSession>(line.Value("library"), outputSize);
    } catch (const std::runtime_error& error) {
        // Any setup failure here means nothing was sent: a sale is reported as not counted.
        const Failure failure = SetupFailureOf(error.what(), sale);
        std::vector<std::string> lines{error.what()};
        if (sale) lines.push_back(failure.outcome);
        return Report(mode, failure, lines);
    }
    try {
        // Without --driver the driver is "qorsim".
        session->LoadDriver(line.Value("driver", "qorsim"));
    } catch (const CallFailure& failure) {
        return ReportDriverLoadFailure(mode, sale, failure, *session);
    }
    if (line.Has("debug")) session->Api().SET_DEBUG_MODE(1);
    Context context{line, mode, *session, journal.get(),
                    SharesTheReader(session->DriverName(), std::getenv("VELMORA_PCSC_SHARED"))};
    try {
        if (line.command == "info") return RunInformation(context);
        if (line.command == "months") return RunBookedMonths(context);
        if (line.command == "certificate") return RunCertificate(context);
        if (sale) return RunSale(context, saleToSign);
        if (line.command == "report") return RunReport(context, moment);
        if (line.command == "report-span") return RunReportSpan(context, moment, d0, d1);
        return RunActivation(context, moment, code);
    } catch (const CallFailure& failure) {
        return ReportCallFailure(context, failure);
    }
}

// A command line or input file that cannot be used: the message, and with --json its object.
int ReportUsageError(const std::vector<std::string>& arguments, bool sale, const std::string& message) {
    std::cerr << "velmora: " << message << "\nTry 'velmora --help'.\n";
    // The raw arguments are searched for --json because the command line may not have parsed.
    if (AsksForJson(arguments)) {
        Failure failure = SetupFailureOf(message, sale);
        failure.status = ExitStatus::BadInput;
        std::cout << FailureJson(failure);
    }
    return static_cast<int>(ExitStatus::BadInput);
}

}  // namespace
}  // namespace velmora_cli

int main(int argc, char** argv) {
    using namespace velmora_cli;
    // Records and JSON leave byte for byte the same on every system: "\n", never "\r\n".
    UseBinaryStandardStreams();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    bool sale = false;
    try {
        const CommandLine line = ParseCommandLine(arguments);
        // Set only after parsing succeeds, so a command line that does not parse is never reported
        // as a sale.
        sale = line.command == "sale";
        if (line.AsksForHelp()) {
            const std::string topic = line.HelpTopic();
            std::cout << (topic.empty() || topic == "help" ? UsageText() : CommandUsageText(topic));
            return 0;
        }
        if (line.Has("version")) {
            PrintVersion(line);
            return 0;
        }
        return Run(line);
    } catch (const UsageError& error) {
        return ReportUsageError(arguments, sale, error.what());
    } catch (const std::exception& error) {
        // Not foreseen: a sale cannot say what became of it.
        std::cerr << "velmora: " << error.what() << "\n";
        // A sale that failed in an unforeseen way may or may not have been signed, so its status
        // says the outcome is unknown.
        return static_cast<int>(sale ? ExitStatus::OutcomeUnknown : ExitStatus::Failed);
    }
}
