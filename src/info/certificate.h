#pragma once

#include "base/records.h"
#include "base/result_code.h"

namespace velmora {

// QOR_CERTIFICATE's work: the whole certificate file as record "CRT".
ResultCode ReturnCertificate(Records& records);

}  // namespace velmora
