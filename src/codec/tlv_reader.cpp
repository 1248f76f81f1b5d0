#include "codec/tlv_reader.h"

#include "base/conversion_failure.h"

namespace velmora {

void TlvReader::ThrowTooShort() { throw ConversionFailure("the module's answer ends too early"); }

void TlvReader::ThrowNotHex() { throw ConversionFailure("a byte of the module's answer is not hexadecimal"); }

}  // namespace velmora
