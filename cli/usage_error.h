// A command line or input file that the program cannot use: reported with exit status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace velmora_cli {

class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace velmora_cli
