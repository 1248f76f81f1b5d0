#include "journal.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

namespace velmora_cli {
namespace {

using Json = nlohmann::ordered_json;

std::string UtcText(std::time_t time) {
    using namespace std::chrono;
    const sys_seconds moment{seconds{time}};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss clock{moment - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

// The driver's name, the one text not made UTF-8 before, has its other bytes replaced.
std::string Dump(const Json& line) { return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

Json TextArray(const auto& texts) {
    Json array = Json::array();
    for (const std::string& text : texts) array.push_back(JsonText(text));
    return array;
}

// The sale as sent: the texts of QOR_SET_USS, QOR_ADD_ITEM (one list per item) and QOR_TRANSACTION.
Json SaleObject(const Sale& sale) {
    Json saleObject;
    saleObject["rates"] = TextArray(sale.rates);
    saleObject["net"] = JsonText(sale.net);
    Json items = Json::array();
    for (const ItemTexts& item : sale.items) items.push_back(TextArray(item));
    saleObject["items"] = items;
    const Moment& m = sale.moment;
    for (const auto& [name, text] : {std::pair{"year", &m.year}, {"month", &m.month}, {"day", &m.day},
                                     {"hour", &m.hour}, {"minute", &m.minute}, {"text", &sale.text},
                                     {"flagC9", &sale.flagC9}, {"flagCA", &sale.flagCA}}) {
        saleObject[name] = JsonText(*text);
    }
    return saleObject;
}

std::mt19937_64& RandomNumbers() {
    static std::mt19937_64 numbers = [] {
        std::random_device device;
        const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        std::seed_seq seed{device(), device(), static_cast<unsigned>(now), static_cast<unsigned>(now >> 32)};
        return std::mt19937_64(seed);
    }();
    return numbers;
}

std::runtime_error AppendFailure(const JournalFile& journal, SystemErrorCode error) {
    return std::runtime_error("cannot append to the journal " + journal.Path() + ": " + SystemErrorText(error));
}

// With the journal's lock held.
void AppendLocked(JournalFile& journal, const std::string& line) {
    const std::uint64_t start = journal.Size();
    std::string bytes = line;
    // A line torn by a crash ends without a line feed: this one must not continue it.
    if (start > 0 && journal.Read(start - 1, 1) != "\n") bytes.insert(bytes.begin(), '\n');
    SystemErrorCode error{};
    const std::size_t written = journal.WriteAtEnd(bytes, error);
    if (written < bytes.size()) {
        // Take back the part written, so that the next line does not continue it; only when
        // every byte after the old end is this append's own.
        if (written > 0 && journal.Size() == start + written) journal.TruncateTo(start);
        throw AppendFailure(journal, error);
    }
    journal.Flush();
}

std::string StringField(const Json& line, const char* name) {
    const auto found = line.find(name);
    return found != line.end() && found->is_string() ? found->get<std::string>() : "";
}

}  // namespace

std::string JournalLine(const JournalEntry& entry) {
    Json line;
    line["time"] = UtcText(entry.time);
    line["driver"] = entry.driver;
    if (!entry.completes.empty()) line["completes"] = entry.completes;
    line["result"] = entry.result;
    if (entry.result != 0) {
        line["export"] = entry.failedExport;
        line["counted"] = entry.counted ? Json(*entry.counted) : Json(nullptr);
        line["counterBefore"] = entry.counterBefore.empty() ? Json(nullptr) : Json(JsonText(entry.counterBefore));
        line["counterAfter"] = entry.counterAfter ? Json(JsonText(*entry.counterAfter)) : Json(nullptr);
        if (entry.sale != nullptr) line["sale"] = SaleObject(*entry.sale);
    }
    line["records"] = RecordsToJsonArray(entry.records);
    return Dump(line);
}

std::string PendingLine(const PendingSale& pending) {
    Json line;
    line["time"] = UtcText(pending.time);
    line["driver"] = pending.driver;
    line["pending"] = pending.id;
    line["liveSlot"] = pending.liveSlot;
    line["counterBefore"] = JsonText(pending.counterBefore);
    line["sale"] = SaleObject(pending.sale);
    return Dump(line);
}

std::string ReportedLine(std::time_t time, const std::string& pendingId) {
    Json line;
    line["time"] = UtcText(time);
    line["reported"] = pendingId;
    return Dump(line);
}

std::string NewSaleId() {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(RandomNumbers()()));
    return text;
}

std::uint32_t NewLiveSlot() { return static_cast<std::uint32_t>(RandomNumbers()() & 0x3FFFFFFF); }

std::vector<UnfinishedSale> FindUnfinishedSales(std::string_view lines, bool startsAtALine) {
    std::vector<UnfinishedSale> unfinished;
    std::size_t start = 0;
    if (!startsAtALine) {
        const std::size_t end = lines.find('\n');
        start = end == std::string_view::npos ? lines.size() : end + 1;
    }
    while (start < lines.size()) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string_view::npos) end = lines.size();
        const Json line = Json::parse(lines.substr(start, end - start), nullptr, false);
        start = end + 1;
        if (!line.is_object()) continue;
        if (const std::string id = StringField(line, "pending"); !id.empty()) {
            const auto slot = line.find("liveSlot");
            UnfinishedSale sale{id, StringField(line, "time"), StringField(line, "counterBefore"), 0};
            if (slot != line.end() && slot->is_number_unsigned() && slot->get<std::uint64_t>() <= 0xFFFFFFFF) {
                sale.liveSlot = slot->get<std::uint32_t>();
            }
            unfinished.push_back(sale);
            continue;
        }
        std::string finished = StringField(line, "completes");
        if (finished.empty()) finished = StringField(line, "reported");
        if (finished.empty()) continue;
        std::erase_if(unfinished, [&](const UnfinishedSale& sale) { return sale.id == finished; });
    }
    return unfinished;
}

void AppendJournalLine(JournalFile& journal, const std::string& line) {
    JournalLock lock(journal);
    AppendLocked(journal, line);
}

std::vector<UnfinishedSale> TakeUnfinishedSales(JournalFile& journal, std::time_t now) {
    // Under the lock: a run whose outcome line is not yet written still holds its live mark.
    JournalLock lock(journal);
    const std::uint64_t size = journal.Size();
    const std::uint64_t start = size > kUnfinishedSalesWindow ? size - kUnfinishedSalesWindow : 0;
    std::string lines = journal.Read(start > 0 ? start - 1 : 0, static_cast<std::size_t>(size - start) + (start > 0));
    const bool startsAtALine = start == 0 || (!lines.empty() && lines.front() == '\n');
    if (start > 0 && !lines.empty()) lines.erase(lines.begin());
    std::vector<UnfinishedSale> ended;
    for (const UnfinishedSale& sale : FindUnfinishedSales(lines, startsAtALine)) {
        if (!journal.IsLive(sale.liveSlot)) ended.push_back(sale);
    }
    for (const UnfinishedSale& sale : ended) AppendLocked(journal, ReportedLine(now, sale.id));
    return ended;
}

}  // namespace velmora_cli
