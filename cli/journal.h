// The sale journal: one JSON line per sale, signed or failed, appended to a file and
// flushed to the disk, so that a signed sale survives whatever happens to its receipt.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "records.h"

namespace velmora_cli {

struct JournalEntry {
    std::time_t time = 0;
    std::string driver;           // as given to LOAD_INTERFACE
    int32_t result = 0;           // 0: signed
    std::string failedExport;     // the export that failed, for a failed sale
    std::optional<bool> counted;  // failed sale: did the module count it (none: unknown)
    std::vector<Record> records;  // a signed sale's records, or what a failure returned
};

// {"time": "2024-05-17T12:30:05Z", "driver": ..., "result": 0, "records": [{"tag", "value"}...]}
// and for a failed sale also "export" and "counted" (true, false or null), ended by "\n".
std::string JournalLine(const JournalEntry& entry);

// Appends the line with one write, then flushes the file (and, when it was created, its
// folder) to the disk. Throws std::runtime_error saying what failed.
void AppendToJournal(const std::string& path, const std::string& line);

}  // namespace velmora_cli
