// The sale journal: JSON lines appended to a file and flushed to the disk, so that a sale the
// module may have counted is never missing from the shop's records. Before the signing
// command a "pending" line holds the sale as sent; the line with the outcome completes it.
// A pending line that nothing completes tells a later run that velmora ended mid-signing.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal_file.h"
#include "records.h"
#include "sale_input.h"

namespace velmora_cli {

// The outcome of a sale, signed or failed.
struct JournalEntry {
    std::time_t time = 0;
    std::string driver;           // as given to LOAD_INTERFACE
    int32_t result = 0;           // 0: signed
    std::string failedExport;     // the export that failed, for a failed sale
    std::optional<bool> counted;  // failed sale: did the module count it (none: unknown)
    std::vector<Record> records;  // a signed sale's records, or what a failure returned
    std::string completes;        // the id of the pending line this outcome completes, if any
    // A failed sale's, so that its line alone records it (as counted without a receipt):
    const Sale* sale = nullptr;               // the sale as sent
    std::string counterBefore{};              // C5 read before it, "" when not read
    std::optional<std::string> counterAfter{};  // C5 read after the failure, none when not read
};

// {"time": "2024-05-17T12:30:05Z", "driver": ..., ["completes": id,] "result": 0,
// "records": [{"tag", "value"}...]} and for a failed sale also "export", "counted" (true,
// false or null), "counterBefore" and "counterAfter" (texts or null) and "sale" (as in the
// pending line), ended by "\n".
std::string JournalLine(const JournalEntry& entry);

// A sale about to be signed.
struct PendingSale {
    std::string id;             // unique, NewSaleId()
    std::uint32_t liveSlot = 0;  // the mark that shows its run is still alive (JournalFile::MarkLive)
    std::time_t time = 0;
    std::string driver;
    std::string counterBefore;  // the module's C5 read before the sale
    Sale sale;
};

// {"time", "driver", "pending": id, "liveSlot": n, "counterBefore": "6", "sale": {"rates",
// "net", "items", "year", "month", "day", "hour", "minute", "text", "flagC9", "flagCA"}}.
std::string PendingLine(const PendingSale& pending);

// {"time", "reported": id}: a later run has reported the pending line id as unfinished.
std::string ReportedLine(std::time_t time, const std::string& pendingId);

// A new id for a pending line, and a random slot number for its live mark.
std::string NewSaleId();
std::uint32_t NewLiveSlot();

// A pending line that has neither an outcome nor a report after it.
struct UnfinishedSale {
    std::string id;
    std::string time;
    std::string counterBefore;
    std::uint32_t liveSlot = 0;
};

// The unfinished sales among the journal's lines (a text that may start inside a line, which
// is then skipped); lines that are not JSON objects are passed over.
std::vector<UnfinishedSale> FindUnfinishedSales(std::string_view lines, bool startsAtALine);

// Appends one line: with the journal locked against other velmora processes, after the end as
// it is then, and after a line feed when the file ends inside a torn line; a failed write is
// taken back when every byte after the old end is its own. Then flushes the file. Throws
// std::runtime_error saying what failed.
void AppendJournalLine(JournalFile& journal, const std::string& line);

// How much of the journal's end a run reads for unfinished sales.
inline constexpr std::size_t kUnfinishedSalesWindow = 1 << 20;

// The unfinished sales of runs that have ended, each reported once: a "reported" line is
// appended for it. Looked for in the journal's last kUnfinishedSalesWindow bytes, under the
// journal's lock. Throws std::runtime_error when the journal cannot be read or written.
std::vector<UnfinishedSale> TakeUnfinishedSales(JournalFile& journal, std::time_t now);

}  // namespace velmora_cli
