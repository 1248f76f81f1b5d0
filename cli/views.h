// What a person reads: the answers of the card operations laid out with labels.
#pragma once

#include <string>
#include <vector>

#include "records.h"
#include "sale_input.h"

namespace velmora_cli {

// Cents as units with two decimals: -5 gives -0.05.
std::string FormatCents(long long cents);
// A grouped Base32 text ("ABCDE-FGHIJ-...") wrapped after groupsPerLine groups, each
// continuation line starting with indent.
std::string WrapGroups(const std::string& grouped, size_t groupsPerLine, const std::string& indent);

std::string RenderInformation(const std::vector<Record>& records);
std::string RenderBookedMonths(const std::vector<Record>& records);
std::string RenderReport(const std::string& title, const std::vector<Record>& records);
// The receipt: the lines and the totals per rate computed here, then what the module signed.
std::string RenderReceipt(const Sale& sale, const std::vector<Record>& records);
// Every record as "tag  value", for answers without a layout of their own.
std::string RenderRecordList(const std::vector<Record>& records);

}  // namespace velmora_cli
