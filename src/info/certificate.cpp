#include "info/certificate.h"

namespace velmora {

ResultCode ReturnCertificate() { return RC_NOT_AVAILABLE; }

}  // namespace velmora
