// The output text split into its records, for comparisons.
#pragma once

#include "support/records.h"

namespace velmora::sign_test {

using velmora_test::Record;
using velmora_test::Records;
using velmora_test::SplitRecords;
using velmora_test::Tags;

}  // namespace velmora::sign_test
