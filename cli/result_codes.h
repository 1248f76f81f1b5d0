// What a result code of the library means and what the host should do about it.
#pragma once

#include <cstdint>
#include <string>

namespace velmora_cli {

// The code's name, e.g. "RC_OUTPUT_BUFFER", or "" for results of the reader driver.
std::string ResultName(int32_t code);
// One line for a person: the code, its name or status word, its meaning and the remedy, e.g.
// "260 (RC_OUTPUT_BUFFER): the output buffer is too small; raise it with SET_OUTPUT_SIZE".
std::string DescribeResult(int32_t code);

}  // namespace velmora_cli
