#pragma once

#include "base/records.h"
#include "base/result_code.h"
#include "card/card_state.h"

namespace velmora {

// QOR_CERTIFICATE's work: the whole certificate file as record "CRT".
ResultCode ReturnCertificate(Card& card, Records& records);

}  // namespace velmora
