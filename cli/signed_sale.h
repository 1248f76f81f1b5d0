// What a signed sale's records hold, read back from the bytes the module signed: the
// transaction record (REQ) and the module's answer (RES). The receipt takes its totals from
// the record, as the module signed them; velmora verify checks them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base64.h"

namespace velmora_cli {

// One element of the module's records: a one-byte tag, a one-byte length, the value.
struct Element {
    unsigned char tag = 0;
    Bytes value;
};

// The elements one after another, filling bytes exactly. Throws std::runtime_error naming
// what (e.g. "the request") when an element runs past the end.
std::vector<Element> ReadElements(const Bytes& bytes, std::string_view what);

// A packed amount (decimal digits, then the sign nibble C or D) in cents; none otherwise.
std::optional<long long> UnpackAmount(const Bytes& packed);
// A packed rate (up to four digits) in hundredths of a percent; none otherwise.
std::optional<int> UnpackRate(const Bytes& packed);

// A slot's group of the transaction record: E1 to E6 with its total (D8), negative total (D9),
// VAT (DA) and rate (DB); E7 and E8 (a first-generation module's slots without VAT) with
// their total only.
struct SignedSlotTotal {
    int slot = 0;
    long long total = 0;
    long long vat = 0;
    std::optional<int> rateHundredths;  // none for E7 and E8
};

// The groups of a transaction record, in the record's order. Throws std::runtime_error
// saying what is wrong when the record does not read.
std::vector<SignedSlotTotal> SignedSlotTotals(const Bytes& request);

// The value of the first element with the tag; none when there is none.
std::optional<Bytes> ElementValue(const std::vector<Element>& elements, unsigned char tag);

}  // namespace velmora_cli
