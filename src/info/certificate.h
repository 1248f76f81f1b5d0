#pragma once

#include "base/result_code.h"

namespace velmora {

// QOR_CERTIFICATE's work: the whole certificate file as record "CRT".
ResultCode ReturnCertificate();

}  // namespace velmora
