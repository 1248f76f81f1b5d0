// A sale through the exports (n x QOR_ADD_ITEM, then QOR_TRANSACTION) against two baselines
// that work on the same bytes:
// - strict: what no implementation can avoid whatever its interface: the SHA-1 of the item
//   list and the Base64 of the item list, of the request, of the module's answer and of the
//   QR bytes (request, then answer);
// - text: the strict work plus the text that this interface forces: the command as hex text,
//   the answer's hex back to bytes, the grouped Base32 of the digest and of the signature, the
//   counters C5 and CB in decimal, all written as the host's records, byte for byte the
//   library's own output.
// SHA-1 is OpenSSL's as it is meant for many digests: fetched once, one context reused.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench_host.h"
#include "paired_timing.h"
#include "plain_codecs.h"

namespace velmora_bench {
namespace {

// The bytes a sale's records carry: the item list, the request record and the answer.
struct SaleBytes {
    Bytes itemList;
    Bytes request;
    Bytes answer;
};

bool ReadSaleBytes(const std::string& records, SaleBytes& sale, std::string& error) {
    if (!DecodeBase64(RecordValue(records, "ITL"), sale.itemList) ||
        !DecodeBase64(RecordValue(records, "REQ"), sale.request) ||
        !DecodeBase64(RecordValue(records, "RES"), sale.answer)) {
        error = "the sale's ITL, REQ or RES record is not Base64";
        return false;
    }
    return true;
}

std::string GroupedBase32(const std::uint8_t* bytes, std::size_t size) {
    std::string text(2 * 8 * ((size + 4) / 5), '\0');
    text.resize(static_cast<std::size_t>(WriteGroupedBase32(text.data(), bytes, size) - text.data()));
    return text;
}

std::string QrText(const Bytes& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    text.resize(static_cast<std::size_t>(WriteBase64(text.data(), bytes.data(), bytes.size()) - text.data()));
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

class StrictBaseline {
public:
    bool Prepare(const std::string& records, std::string& error) {
        if (!ReadSaleBytes(records, sale_, error)) return false;
        qrBytes_ = sale_.request;
        qrBytes_.insert(qrBytes_.end(), sale_.answer.begin(), sale_.answer.end());
        encoded_.resize(4 * (qrBytes_.size() + sale_.itemList.size()) / 3 + 16);
        if (!Run()) {
            error = "SHA-1 failed";
            return false;
        }
        // The very bytes the library digested and encoded.
        if (GroupedBase32(digest_, sizeof digest_) != RecordValue(records, "C7") ||
            QrText(qrBytes_) != RecordValue(records, "QR")) {
            error = "the sale's C7 or QR record does not match its ITL, REQ and RES";
            return false;
        }
        return true;
    }

    bool Run() {
        if (!sha1_.Digest(sale_.itemList.data(), sale_.itemList.size(), digest_)) return false;
        for (const Bytes* bytes : {&sale_.itemList, &sale_.request, &sale_.answer, &qrBytes_}) {
            WriteBase64(encoded_.data(), bytes->data(), bytes->size());
            benchmark::DoNotOptimize(encoded_.data());
        }
        benchmark::DoNotOptimize(digest_);
        benchmark::ClobberMemory();
        return true;
    }

private:
    Sha1 sha1_;
    SaleBytes sale_;
    Bytes qrBytes_;
    std::vector<char> encoded_;
    std::uint8_t digest_[20] = {};
};

// The module's answer field by field: tag (not read), length, value (cut short at the end).
class AnswerFields {
public:
    AnswerFields(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    bool Next(const std::uint8_t*& value, std::size_t& length) {
        if (size_ - position_ < 2) return false;
        length = std::min<std::size_t>(bytes_[position_ + 1], size_ - position_ - 2);
        value = bytes_ + position_ + 2;
        position_ += 2 + length;
        return true;
    }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// True when the baseline wrote the library's records exactly; else the line where they part.
bool SameRecords(std::string_view baseline, std::string_view library, std::string& error) {
    if (baseline == library) return true;
    std::size_t differs = 0;
    while (differs < baseline.size() && differs < library.size() && baseline[differs] == library[differs]) ++differs;
    // No line feed before: npos + 1 is 0.
    const std::size_t lineStart = differs == 0 ? 0 : library.rfind('\n', differs - 1) + 1;
    auto lineOf = [lineStart](std::string_view text) {
        return std::string(text.substr(lineStart, text.find('\n', lineStart) - lineStart));
    };
    error = "the text baseline's records differ from the library's at character " + std::to_string(differs) +
            ": \"" + lineOf(baseline) + "\" against \"" + lineOf(library) + "\"";
    return false;
}

class TextBaseline {
public:
    bool Prepare(const std::string& records, std::string& error) {
        SaleBytes sale;
        if (!ReadSaleBytes(records, sale, error)) return false;
        itemList_ = sale.itemList;
        requestSize_ = sale.request.size();
        // The answer as the canned driver hands it over, and room for its bytes after the
        // request's: the QR text encodes both in one.
        answerText_.clear();
        for (const std::uint8_t byte : sale.answer) {
            if (!answerText_.empty()) answerText_.push_back(' ');
            answerText_.append(kUpperHexPairs[byte].data(), 2);
        }
        qrBytes_ = sale.request;
        qrBytes_.resize(requestSize_ + answerText_.size() / 3 + 1);
        command_.resize(2 * (requestSize_ + 8));
        output_.resize(kOutputSize);
        if (!Run()) {
            error = "the text baseline failed on the sale's own answer";
            return false;
        }
        return SameRecords(output_.data(), records, error);
    }

    bool Run() {
        // The command: 80 40 00 00, Lc, the request record, Le 00, in compact hex.
        char* command = WriteText(command_.data(), "80400000");
        const std::uint8_t length = static_cast<std::uint8_t>(requestSize_);
        command = WriteCompactHex(command, &length, 1);
        command = WriteText(WriteCompactHex(command, qrBytes_.data(), requestSize_), "00");
        *command = '\0';
        benchmark::DoNotOptimize(command_.data());

        std::uint8_t digest[20];
        if (!sha1_.Digest(itemList_.data(), itemList_.size(), digest)) return false;
        std::uint8_t* answer = qrBytes_.data() + requestSize_;
        const std::ptrdiff_t answerSize = ReadSpacedHex(answerText_, answer);
        if (answerSize < 0) return false;

        char* out = output_.data();
        out = WriteBase64(WriteText(out, "ITL;"), itemList_.data(), itemList_.size());
        out = WriteGroupedBase32(WriteText(out, "\nC7;"), digest, sizeof digest);
        out = WriteBase64(WriteText(out, "\nREQ;"), qrBytes_.data(), requestSize_);
        out = WriteBase64(WriteText(out, "\nRES;"), answer, static_cast<std::size_t>(answerSize));

        AnswerFields fields(answer, static_cast<std::size_t>(answerSize));
        const std::uint8_t* value = nullptr;
        std::size_t size = 0;
        if (!fields.Next(value, size)) return false;
        out = WriteText(WriteText(out, "\nC4;"), std::string_view(reinterpret_cast<const char*>(value), size));
        if (!fields.Next(value, size)) return false;
        out = WriteDecimalCounter(WriteText(out, "\nC5;"), value, size);
        if (out == nullptr || !fields.Next(value, size)) return false;
        out = WriteDecimalCounter(WriteText(out, "\nCB;"), value, size);
        if (out == nullptr) return false;
        if (!fields.Next(value, size)) return false;
        if (size > 0) out = WriteGroupedBase32(WriteText(out, "\n9E;"), value, size);

        char* qr = WriteText(out, "\nQR;");
        out = WriteBase64(qr, qrBytes_.data(), requestSize_ + static_cast<std::size_t>(answerSize));
        for (char* c = qr; c != out; ++c) {
            if (*c == '+') *c = '-';
            if (*c == '/') *c = '_';
        }
        out = WriteText(out, "\n");
        *out = '\0';
        benchmark::DoNotOptimize(output_.data());
        benchmark::ClobberMemory();
        return true;
    }

private:
    Sha1 sha1_;
    Bytes itemList_;
    std::size_t requestSize_ = 0;
    std::string answerText_;
    Bytes qrBytes_;
    std::vector<char> command_;
    std::vector<char> output_;
};

void Sale(benchmark::State& state) {
    BenchHost& host = BenchHost::Get();
    if (!host.Ready()) return state.SkipWithError(host.Error().c_str());
    const velmora_host::VelmoraExports& api = host.Api();
    const std::vector<SaleItem> items = Items(static_cast<std::size_t>(state.range(0)));
    char* output = host.Output();
    auto sale = [&api, &items, output] {
        for (const SaleItem& item : items) {
            if (AddItem(api, item) != RC_OK) return false;
        }
        return api.QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N", output) == RC_OK;
    };
    if (!sale()) return state.SkipWithError("the sale failed");
    if (state.range(0) <= 10) state.SetLabel("strict <= 3");

    StrictBaseline strict;
    TextBaseline text;
    std::string error;
    if (!strict.Prepare(output, error) || !text.Prepare(output, error)) return state.SkipWithError(error.c_str());
    RunPaired(state, MakeSide("library", sale), MakeSide("strict", [&strict] { return strict.Run(); }),
              MakeSide("text", [&text] { return text.Run(); }));
}

BENCHMARK(Sale)->ArgName("items")->Arg(1)->Arg(10)->Arg(50)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Minimum);

}  // namespace
}  // namespace velmora_bench
