/*
 * Turns text given to the verify command into sales and checks each one against a certificate.
 * ReadSales picks how to read the text from its first character and its content: JSON (a record
 * list, a journal line or a journal of many lines), tag;value lines, or a bare QR text.
 * CertificateOfFile accepts PEM or raw DER. VerifySale first checks that the certificate and any
 * C2 version are the emulator's. It then gets REQ and RES, or splits them out of the QR text,
 * checks the ECDSA signature, and last compares every other record with the signed bytes. Input it
 * cannot use raises UsageError; a sale that fails a check comes back as a Verdict with why set.
 */
#include "verify.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "signature_check.h"
#include "signed_sale.h"
#include "usage_error.h"

namespace velmora_cli {
namespace {

using Json = nlohmann::json;

// EmulatorIdentity tests both certificate fields: O must equal the organisation exactly and CN
// must start with the prefix. That CN is then the identity the answer's C4 must match.
constexpr const char* kEmulatorOrganisation = "Velmora qorsim";
constexpr const char* kEmulatorIdentityPrefix = "QORSIM-";
// The tag byte of the answer's first element; in a bare QR text, the first element carrying it
// marks where the request ends.
constexpr unsigned char kIdentityTag = 0xC4;

// Strips spaces, tabs and line ends at both ends, e.g. "  ab \n" gives "ab"; a text of only those
// characters gives an empty view, which ReadSales rejects.
std::string_view Trimmed(std::string_view text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// {"tag": ..., "value": ...} objects; none when the JSON is not such a list.
std::optional<std::vector<Record>> RecordsOfJson(const Json& array) {
    // An empty array passes and gives a sale with no records, which VerifySale then refuses
    // because it has neither REQ and RES nor QR.
    if (!array.is_array()) return std::nullopt;
    std::vector<Record> records;
    for (const Json& record : array) {
        // One malformed entry rejects the whole list, so a JSON array of other things is never
        // partly read as records.
        if (!record.is_object() || !record.contains("tag") || !record.contains("value") || !record["tag"].is_string() ||
            !record["value"].is_string()) {
            return std::nullopt;
        }
        records.push_back({record["tag"].get<std::string>(), record["value"].get<std::string>()});
    }
    return records;
}

// The signed sale of a journal line or a JSON error object: its records when its result is 0.
std::optional<std::vector<Record>> SignedRecordsOfLine(const Json& line) {
    if (!line.is_object() || !line.contains("records")) return std::nullopt;
    const auto result = line.find("result");
    // Only an integer 0 counts as signed: a missing result, a non-zero one or a non-integer such
    // as 0.0 gives none, so failed sales in a journal are skipped.
    if (result == line.end() || !result->is_number_integer() || result->get<long long>() != 0) return std::nullopt;
    return RecordsOfJson(line["records"]);
}

std::vector<SaleRecords> SalesOfJson(std::string_view text) {
    // Parsed without exceptions: a text that is not one JSON value, such as a journal of several
    // lines, comes back discarded and is read line by line below.
    const Json whole = Json::parse(text, nullptr, false);
    if (!whole.is_discarded()) {
        if (auto records = RecordsOfJson(whole)) return {{*records, ""}};
        if (auto records = SignedRecordsOfLine(whole)) return {{*records, ""}};
        // A lone object with a result but no signed records is a failed sale, and it is reported
        // as such rather than as unrecognised JSON.
        if (whole.is_object() && whole.contains("result")) {
            throw UsageError("the JSON object is a failed sale's outcome (result " + whole["result"].dump() +
                             "): it holds no signature to check");
        }
        throw UsageError("the JSON holds no sale's records: give a sale's --json output or a journal line");
    }
    // A journal: one JSON object a line; each signed sale in it.
    std::vector<SaleRecords> sales;
    size_t start = 0;
    // number counts every line, blank or unreadable ones too, so "where" names the line's place in
    // the text; lines that are not signed sales are skipped.
    for (size_t number = 1; start < text.size(); ++number) {
        // The last line has no '\n': find gives npos, which is clamped to the size, and start then
        // passes the end and stops the loop.
        const size_t end = std::min(text.find('\n', start), text.size());
        const Json line = Json::parse(text.substr(start, end - start), nullptr, false);
        start = end + 1;
        if (auto records = SignedRecordsOfLine(line)) sales.push_back({*records, "line " + std::to_string(number)});
    }
    if (sales.empty()) throw UsageError("the journal holds no signed sale (a line with \"result\":0 and its records)");
    return sales;
}

// Accepts only the Base64url alphabet and '=', so any space or other character means the text is
// not a QR text.
bool IsQrText(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const bool url = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_' || c == '=';
        if (!url) return false;
    }
    return true;
}

// A counter of the answer (one to four bytes, big-endian) as the library writes it: in
// decimal, a four-byte value from 80000000 as a negative number.
std::optional<std::string> CounterText(const Bytes& value) {
    // Example: bytes 00 07 give "7"; FF FF FF FF is 4294967295, shown as 4294967295 - 2^32 = -1.
    // An empty or longer value gives none, which callers show as "?" or treat as a mismatch.
    if (value.empty() || value.size() > 4) return std::nullopt;
    unsigned long number = 0;
    for (unsigned char byte : value) number = number << 8 | byte;
    if (value.size() == 4 && number >= 0x80000000UL) return std::to_string(static_cast<long long>(number) - (1LL << 32));
    return std::to_string(number);
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Verdict NotVerified(std::string why) { return {false, std::move(why), "", ""}; }

// The bytes of a Base64 record; why set when it is not Base64.
std::optional<Bytes> RecordBytes(const std::vector<Record>& records, const char* tag, std::string& why) {
    // An absent record gives none and leaves why unchanged, so VerifySale can tell an absent
    // record from an undecodable one; when both REQ and RES fail, the later message is the one
    // kept.
    const std::optional<std::string> value = FindRecord(records, tag);
    if (!value) return std::nullopt;
    std::optional<Bytes> bytes = DecodeBase64(*value);
    if (!bytes) why = std::string("the record ") + tag + " is not Base64";
    return bytes;
}

// Checks the certificate is the emulator's; returns its identity, the subject's CN.
std::string EmulatorIdentity(const Bytes& certificate) {
    std::string why;
    const std::optional<CertificateSubject> subject = ReadEcdsaCertificate(certificate, why);
    if (!subject) throw UsageError("the certificate cannot be used: " + why);
    // rfind at position 0 tests whether the CN starts with the prefix.
    if (subject->organisation != kEmulatorOrganisation || subject->commonName.rfind(kEmulatorIdentityPrefix, 0) != 0) {
        throw UsageError("the certificate (O=" + subject->organisation + ", CN=" + subject->commonName +
                         ") is not the emulator's (O=" + kEmulatorOrganisation + ", CN=" + kEmulatorIdentityPrefix +
                         "...): velmora verify knows only the emulator's signatures; a real module's scheme is its "
                         "maker's");
    }
    return subject->commonName;
}

}  // namespace

std::vector<SaleRecords> ReadSales(std::string_view text) {
    const std::string_view trimmed = Trimmed(text);
    if (trimmed.empty()) throw UsageError("the sale to verify is empty");
    // JSON is chosen by the first character alone; text that starts otherwise goes to the record
    // or QR readings.
    if (trimmed.front() == '[' || trimmed.front() == '{') return SalesOfJson(trimmed);
    // Without any ';' the text cannot be tag;value records, so it must be a QR text; it becomes a
    // single QR record.
    if (trimmed.find(';') == std::string_view::npos) {
        if (!IsQrText(trimmed)) {
            throw UsageError("the text is neither a sale's records (tag;value lines, JSON) nor its QR text");
        }
        return {{{{"QR", std::string(trimmed)}}, ""}};
    }
    // Records saved with "\r\n" line ends: no value of the library's ends in "\r".
    std::vector<Record> records = ParseRecords(text);
    for (Record& record : records) {
        if (!record.value.empty() && record.value.back() == '\r') record.value.pop_back();
    }
    return {{records, ""}};
}

Bytes CertificateOfFile(std::string_view content, const std::string& path) {
    // Any content holding the PEM header is read as PEM; content without it is taken as DER bytes
    // unchanged and is read only later, when VerifySale reads the certificate.
    if (content.find("-----BEGIN CERTIFICATE-----") != std::string_view::npos) {
        const std::optional<Bytes> der = PemBytes(content, "CERTIFICATE");
        if (!der) throw UsageError("the certificate file " + path + " holds no readable PEM certificate");
        return *der;
    }
    return Bytes(content.begin(), content.end());
}

Verdict VerifySale(const std::vector<Record>& records, const Bytes& certificate) {
    // The certificate is checked before the sale, so a wrong certificate raises UsageError for
    // every sale instead of giving a failed verdict.
    const std::string identity = EmulatorIdentity(certificate);
    // A C2 record is optional; only one that is present and does not start with QORSIM stops the
    // check.
    if (const std::optional<std::string> version = FindRecord(records, "C2"); version && version->rfind("QORSIM", 0) != 0) {
        throw UsageError("the module's version C2 \"" + *version +
                         "\" is not the emulator's: velmora verify knows only the emulator's signatures; a real "
                         "module's scheme is its maker's");
    }
    std::string why;
    std::optional<Bytes> request = RecordBytes(records, "REQ", why);
    std::optional<Bytes> answer = RecordBytes(records, "RES", why);
    if (!why.empty()) return NotVerified(why);
    const std::optional<std::string> qr = FindRecord(records, "QR");
    std::optional<Bytes> qrBytes;
    // A QR text is optional too, but one that does not decode fails the sale at once.
    if (qr) {
        qrBytes = DecodeBase64Url(*qr);
        if (!qrBytes) return NotVerified("the QR text is not Base64 with \"-\" and \"_\"");
    }
    if (!request || !answer) {
        // Only the QR text alone may stand in for REQ and RES; a sale with just one of REQ and
        // RES, or with neither and no QR, cannot be checked.
        if (!qrBytes || request || answer) {
            throw UsageError("the sale has no records REQ and RES (nor a QR text): nothing to check");
        }
        // The QR text alone: the request's elements, then the answer from its identity C4 on.
        size_t split = 0;
        while (split + 1 < qrBytes->size() && (*qrBytes)[split] != kIdentityTag) split += 2 + (*qrBytes)[split + 1];
        if (split >= qrBytes->size()) return NotVerified("the QR text holds no answer of the module (no element C4)");
        request = Bytes(qrBytes->begin(), qrBytes->begin() + static_cast<std::ptrdiff_t>(split));
        answer = Bytes(qrBytes->begin() + static_cast<std::ptrdiff_t>(split), qrBytes->end());
    }
    Bytes both = *request;
    both.insert(both.end(), answer->begin(), answer->end());
    // When REQ and RES came from the QR text this holds by construction; when both are given, the
    // QR text must be their exact concatenation.
    if (qrBytes && *qrBytes != both) return NotVerified("the QR text is not the request REQ followed by the answer RES");

    std::vector<Element> requestElements, answerElements;
    // A read error in either element list gives a failed verdict, not a usage error: the sale is
    // there, but its bytes do not read.
    try {
        requestElements = ReadElements(*request, "the request");
        answerElements = ReadElements(*answer, "the answer");
    } catch (const std::runtime_error& error) {
        return NotVerified(error.what());
    }
    // The answer must have exactly these four elements in this order, the last a 64-byte signature
    // holding the 32-byte r and s of P-256.
    const bool answerShaped = answerElements.size() == 4 && answerElements[0].tag == kIdentityTag &&
                              answerElements[1].tag == 0xC5 && answerElements[2].tag == 0xCB &&
                              answerElements[3].tag == 0x9E && answerElements[3].value.size() == 64;
    if (!answerShaped) return NotVerified("the answer is not the emulator's: C4, C5, CB and a 64-byte signature 9E");
    const Bytes& signature = answerElements[3].value;
    const std::string signedIdentity = Text(answerElements[0].value);
    // From here on the verdict carries who signed and which sale, so even a failure names them;
    // the counter shows "?" when C5 is not one to four bytes.
    Verdict verdict{false, "", signedIdentity, CounterText(answerElements[1].value).value_or("?")};
    if (signedIdentity != identity) {
        verdict.why = "the sale was signed by the module " + signedIdentity + ", the certificate is " + identity + "'s";
        return verdict;
    }
    Bytes message = *request;
    // The signed message is the request's raw bytes followed by only the values of C4, C5 and CB,
    // without their tags and lengths.
    for (size_t i = 0; i < 3; ++i) message.insert(message.end(), answerElements[i].value.begin(), answerElements[i].value.end());
    if (!VerifiesEcdsaSha256(certificate, message, signature)) {
        verdict.why = "the signature 9E does not verify against the certificate's key: the request or the answer "
                      "is not what the module signed";
        return verdict;
    }

    // Every other record must be what those signed bytes say.
    const std::optional<Bytes> digest = ElementValue(requestElements, 0xC7);
    // 20 bytes is the size of a SHA-1 digest, which the ITL check below compares against.
    if (!digest || digest->size() != 20) {
        verdict.why = "the request holds no item digest C7 of 20 bytes";
        return verdict;
    }
    // ITL is optional; when present, its decoded bytes must hash to the signed C7, and an ITL that
    // does not decode fails too.
    if (const std::optional<std::string> itemList = FindRecord(records, "ITL")) {
        const std::optional<Bytes> items = DecodeBase64(*itemList);
        if (!items || Sha1(*items) != *digest) {
            verdict.why = "the item list ITL is not the one whose digest C7 the module signed";
            return verdict;
        }
    }
    const struct {
        const char* tag;
        std::optional<std::string> expected;
    } fields[] = {
        {"C7", EncodeGroupedBase32(*digest)},
        {"C4", signedIdentity},
        {"C5", CounterText(answerElements[1].value)},
        {"CB", CounterText(answerElements[2].value)},
        {"9E", EncodeGroupedBase32(signature)},
    };
    // Each record that is present must equal the text derived from the signed bytes: C7 and 9E as
    // grouped Base32, C5 and CB as CounterText gives them. An absent record is skipped; a present
    // one whose expected value is none always fails.
    for (const auto& field : fields) {
        const std::optional<std::string> value = FindRecord(records, field.tag);
        if (value && value != field.expected) {
            verdict.why = std::string("the record ") + field.tag + " is not what the module signed";
            return verdict;
        }
    }
    // Reached only when every check above has passed.
    verdict.verified = true;
    return verdict;
}

}  // namespace velmora_cli
