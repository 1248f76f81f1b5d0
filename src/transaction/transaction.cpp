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
    // at 0, and the record goes without the generation-specific fields.
    if (module.Generation() == 0) static_cast<void>(module.ReadInformation());
    const std::int32_t generation = module.Generation();

    const ByteView itemList = sale.itemList;
    const Sha1 itemDigest = Sha1Digest(itemList);
    AppendItemListRecord(records, itemList);
    AppendDigestAndFlags(record, itemDigest, texts.flagC9, texts.flagCA);
    AppendDigestRecord(records, itemDigest);

    const ResultCode totals = RunGuarded(RC_CONVERSION_FAILED, [&] {
        AppendSaleTotals(record, ReadSaleTotals(sale), generation);
        return RC_OK;
    });
    if (totals != RC_OK) return totals;

    if (!room.Holds(records.Size() + MaxSignRecordsLength(record.Bytes().size()))) return RC_OUTPUT_BUFFER;
    return SendTransaction(module.TheCard(), record.Bytes(), records);
}

}  // namespace velmora
