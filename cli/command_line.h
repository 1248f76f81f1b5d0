// The program's command line: one command, its options in any order, and the help.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velmora_cli {

struct CommandLine {
    std::string command;  // empty for --help or --version alone
    std::vector<std::string> arguments;  // after the command: help's COMMAND, verify's FILE
    std::map<std::string, std::vector<std::string>> options;  // by name without "--"

    bool Has(const std::string& name) const { return options.count(name) != 0; }
    // The last value given, or fallback.
    std::string Value(const std::string& name, const std::string& fallback = "") const;
    std::vector<std::string> Values(const std::string& name) const;
    // The help asked for: "-h", "--help" or "help"; its command, "" for the whole help.
    bool AsksForHelp() const { return Has("help") || command == "help"; }
    std::string HelpTopic() const;
};

// Throws UsageError for an unknown command or option, an option that the command does not
// take, a missing value, a value given twice to a single-valued option or an argument the
// command does not take. "-h" stands for "--help".
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The whole help.
std::string UsageText();
// One command's help: its usage, its options, the options of every command and its exit
// statuses. Throws UsageError for an unknown command.
std::string CommandUsageText(const std::string& command);

// Whether the arguments ask for JSON output, read without parsing them (for a command line
// that does not parse).
bool AsksForJson(const std::vector<std::string>& arguments);

}  // namespace velmora_cli
