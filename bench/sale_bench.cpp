// A sale through the exports (n x QOR_ADD_ITEM, then QOR_TRANSACTION) against the work no
// implementation can avoid on the same bytes: SHA-1 of the item list and Base64 of the item
// list, of the request, of the module's answer and of the QR bytes (request, then answer).
// The digest is OpenSSL's one-shot EVP_Digest, its documented way to hash a buffer (the
// older SHA1_Init family is deprecated in OpenSSL 3).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_host.h"
#include "paired_timing.h"

namespace velmora_bench {
namespace {

using Bytes = std::vector<unsigned char>;

std::string Base64(const Bytes& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

bool DecodeBase64(const std::string& text, Bytes& bytes) {
    bytes.assign(3 * (text.size() / 4) + 3, 0);
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return false;
    std::size_t padding = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '=' && padding < 2; ++it) ++padding;
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return true;
}

// The digest as the C7 record writes it: Base32, in groups of five joined by "-".
std::string GroupedBase32(const unsigned char* bytes, std::size_t size) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string plain;
    unsigned buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        buffer = buffer << 8 | bytes[i];
        bits += 8;
        while (bits >= 5) plain.push_back(kAlphabet[(buffer >> (bits -= 5)) & 31]);
    }
    if (bits > 0) plain.push_back(kAlphabet[(buffer << (5 - bits)) & 31]);
    while (plain.size() % 8 != 0) plain.push_back('=');
    std::string grouped;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i > 0 && i % 5 == 0) grouped.push_back('-');
        grouped.push_back(plain[i]);
    }
    return grouped;
}

// The unavoidable work on one sale's bytes, with every buffer and the digest ready beforehand.
class SaleBaseline {
public:
    bool Prepare(const std::string& records, std::string& error) {
        if (!DecodeBase64(RecordValue(records, "ITL"), itemList_) ||
            !DecodeBase64(RecordValue(records, "REQ"), request_) ||
            !DecodeBase64(RecordValue(records, "RES"), answer_)) {
            error = "the sale's ITL, REQ or RES record is not Base64";
            return false;
        }
        qrBytes_ = request_;
        qrBytes_.insert(qrBytes_.end(), answer_.begin(), answer_.end());
        encoded_.resize(4 * (qrBytes_.size() + itemList_.size()) / 3 + 16);
        if (!Run()) {
            error = "SHA-1 failed";
            return false;
        }
        return Matches(records, error);
    }

    bool Run() {
        if (EVP_Digest(itemList_.data(), itemList_.size(), digest_, nullptr, EVP_sha1(), nullptr) != 1) return false;
        for (const Bytes* bytes : {&itemList_, &request_, &answer_, &qrBytes_}) {
            EVP_EncodeBlock(encoded_.data(), bytes->data(), static_cast<int>(bytes->size()));
            benchmark::DoNotOptimize(encoded_.data());
        }
        benchmark::DoNotOptimize(digest_);
        benchmark::ClobberMemory();
        return true;
    }

private:
    // The baseline works on the very bytes the library digested and encoded.
    bool Matches(const std::string& records, std::string& error) const {
        std::string qr = RecordValue(records, "QR");
        std::replace(qr.begin(), qr.end(), '-', '+');
        std::replace(qr.begin(), qr.end(), '_', '/');
        if (GroupedBase32(digest_, sizeof digest_) != RecordValue(records, "C7") || Base64(qrBytes_) != qr) {
            error = "the sale's C7 or QR record does not match its ITL, REQ and RES";
            return false;
        }
        return true;
    }

    Bytes itemList_, request_, answer_, qrBytes_;
    std::vector<unsigned char> encoded_;
    unsigned char digest_[20] = {};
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
    if (state.range(0) == 10) state.SetLabel("target <= 3");

    SaleBaseline baseline;
    std::string error;
    if (!baseline.Prepare(output, error)) return state.SkipWithError(error.c_str());
    RunPaired(state, MakeSide("library_ns", sale), MakeSide("baseline_ns", [&baseline] { return baseline.Run(); }));
}

BENCHMARK(Sale)->ArgName("items")->Arg(1)->Arg(10)->Arg(74)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Minimum);

}  // namespace
}  // namespace velmora_bench
