// The one way a codec or an answer decoder signals that its input does not convert.
// Each export step runs under a failure guard that turns it into that step's result code.
#pragma once

#include <stdexcept>

namespace velmora {

class ConversionFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace velmora
