#include "transaction/transaction.h"

#include "base/failure_guard.h"
#include "base/records.h"
#include "info/module_information.h"
#include "transaction/rates_and_items.h"
#include "codec/text_encodings.h"
#include "transaction/sign_answer.h"
#include "transaction/transaction_record.h"

namespace velmora {
namespace {

SaleTotals ReadSaleTotals(const SaleState& sale) {
    SaleTotals totals;
    for (int slot = 1; slot <= kRateSlotCount; ++slot) {
        totals.slots[slot - 1] = ReadRateSlot(sale, slot);
        totals.marked[slot - 1] = SlotMarked(sale, slot);
    }
    return totals;
}

}  // namespace

ResultCode SignTransaction(const TransactionTexts& texts, const SaleState& sale, Module& module,
                           const OutputRoom& room, Records& records) {
    if (!sale.ratesSet) return RC_RATES_NOT_SET;
    // The host's texts are checked before the card is touched: a refused transaction sends
    // nothing at all.
    TransactionRecord record;
    if (const ResultCode refused = AppendDateTimeAndText(record, texts); refused != RC_OK) return refused;

    // Which fields the module takes depends on its generation. A failed read leaves it
    // at 0, and the record goes without the generation-specific fields; exhausted memory
    // ends the sale before anything is sent.
    if (module.Generation() == 0) {
        if (const ResultCode read = module.ReadInformation(); read == RC_OUT_OF_MEMORY) return read;
    }
    const std::int32_t generation = module.Generation();

    const ByteView itemList = sale.itemList;
    const Sha1 itemDigest = Sha1Digest(itemList);
    // Room for every record of the sale in one go: "ITL", "C7", then at most what the largest
    // answer to the largest record gives.
    records.Reserve(RecordLength(3, Base64Length(itemList.size())) + RecordLength(2, GroupedBase32Length(20)) +
                    MaxSignRecordsLength(kMaxTransactionRecordBytes));
    records.AppendRecordWith("ITL", [&](std::string& text) { AppendBase64(text, itemList); });
    AppendDigestAndFlags(record, itemDigest, texts.flagC9, texts.flagCA);
    records.AppendRecordWith("C7", [&](std::string& text) { AppendGroupedBase32(text, itemDigest); });

    const ResultCode totals = RunGuarded(RC_CONVERSION_FAILED, [&] {
        AppendSaleTotals(record, ReadSaleTotals(sale), generation);
        return RC_OK;
    });
    if (totals != RC_OK) return totals;

    if (!room.Holds(records.Size() + MaxSignRecordsLength(record.Bytes().size()))) return RC_OUTPUT_BUFFER;
    return SendTransaction(module.TheCard(), record.Bytes(), records);
}

}  // namespace velmora
