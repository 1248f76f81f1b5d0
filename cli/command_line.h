// The program's command line: one subcommand and its options, in any order.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velmora_cli {

struct CommandLine {
    std::string command;  // empty for --help or --version alone
    std::map<std::string, std::vector<std::string>> options;  // by name without "--"

    bool Has(const std::string& name) const { return options.count(name) != 0; }
    // The last value given, or fallback.
    std::string Value(const std::string& name, const std::string& fallback = "") const;
    std::vector<std::string> Values(const std::string& name) const;
};

// Throws UsageError for an unknown subcommand or option, an option that the subcommand does
// not take, a missing value or a value given twice to a single-valued option.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

extern const char* const kUsage;

}  // namespace velmora_cli
