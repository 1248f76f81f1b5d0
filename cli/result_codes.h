// What a result code of the library means and what the host should do about it, from the
// interface table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora_cli {

// The code's name, e.g. "RC_OUTPUT_BUFFER", or "" for results of the reader driver.
std::string ResultName(int32_t code);
// One line for a person: the code, its name or status word, its meaning and the remedy, e.g.
// "260 (RC_OUTPUT_BUFFER): the output buffer is too small; raise it with SET_OUTPUT_SIZE".
// driver: the reader driver's name as loaded (a folder may come first); the project's own
// drivers' results are explained too, velmora_pcsc's negative ones by their PC/SC names:
// "-2146435050: SCARD_E_NOT_TRANSACTED (0x80100016): the command could not be exchanged ...".
std::string DescribeResult(int32_t code, std::string_view driver = {});

}  // namespace velmora_cli
