#include "transaction/transaction.h"

#include "base/failure_guard.h"
#include "base/records.h"
#include "info/module_information.h"
#include "transaction/rates_and_items.h"
#include "transaction/receipt_texts.h"
#include "transaction/sign_answer.h"
#include "transaction/transaction_record.h"

namespace velmora {
namespace {

constinit Sha1 itemDigest{};

SaleTotals ReadSaleTotals() {
    SaleTotals totals;
    for (int slot = 1; slot <= kRateSlotCount; ++slot) {
        totals.slots[slot - 1] = ReadRateSlot(slot);
        totals.marked[slot - 1] = SlotMarked(slot);
    }
    return totals;
}

}  // namespace

ResultCode SignTransaction(const TransactionTexts& texts, const OutputRoom& room, Records& records) {
    if (!RatesSet()) return RC_RATES_NOT_SET;
    // The host's texts are checked before the card is touched: a refused transaction sends
    // nothing at all.
    ClearTransactionRecord();
    if (const ResultCode refused = AppendDateTimeAndText(texts); refused != RC_OK) return refused;

    // Which fields the module takes depends on its generation. A failed read leaves it
    // at 0, and the record goes without the generation-specific fields.
    if (ModuleGeneration() == 0) static_cast<void>(ReadModuleInformation());
    const std::int32_t generation = ModuleGeneration();

    const ByteView itemList = ItemList();
    itemDigest = Sha1Digest(itemList);
    AppendItemListRecord(records, itemList);
    AppendDigestAndFlags(itemDigest, texts.flagC9, texts.flagCA);
    AppendDigestRecord(records, itemDigest);

    const ResultCode totals = RunGuarded(RC_CONVERSION_FAILED, [&] {
        AppendSaleTotals(ReadSaleTotals(), generation);
        return RC_OK;
    });
    if (totals != RC_OK) return totals;

    const ByteView record = TransactionRecordBytes();
    if (!room.Holds(records.Size() + MaxSignRecordsLength(record.size()))) return RC_OUTPUT_BUFFER;
    return SendTransaction(record, records);
}

void ReleaseTransactionTexts() noexcept { ReleaseQrText(); }

}  // namespace velmora
