// Holds the requests that end the program (SIGINT, SIGTERM and SIGHUP; on Windows the
// console's control events) while a sale is signed and recorded, so that its journal line
// and its receipt are out before the program ends. One file per system implements it.
#pragma once

#include <string>

namespace velmora_cli {

class TerminationHold {
public:
    // Starts holding. One hold at a time.
    TerminationHold();
    // Release(), if not done.
    ~TerminationHold();
    TerminationHold(const TerminationHold&) = delete;
    TerminationHold& operator=(const TerminationHold&) = delete;

    // The requests held so far, e.g. "SIGINT" or "SIGTERM and SIGHUP"; "" when none.
    std::string Arrived() const;
    // Stops holding. A request held until now takes effect at once, as it would have when it
    // came: the program ends with the status that request gives. Flush the output first.
    void Release();

private:
    bool holding_ = true;
    int blockedHere_ = 0;  // Linux: which of the signals this hold blocked
};

}  // namespace velmora_cli
