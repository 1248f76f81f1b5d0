#include "command_line.h"

#include <algorithm>
#include <set>

#include "usage_error.h"

namespace velmora_cli {
namespace {

struct KnownOption {
    const char* name;
    bool takesValue;
    bool repeatable;
    std::set<std::string> commands;  // empty: every subcommand
};

const std::set<std::string> kCommands = {"info", "months", "certificate", "sale", "report", "report-span", "activate"};
const std::set<std::string> kDated = {"sale", "report", "report-span", "activate"};

const std::vector<KnownOption>& KnownOptions() {
    static const std::vector<KnownOption> options = {
        {"help", false, false, {}},
        {"library", true, false, {}},
        {"driver", true, false, {}},
        {"output-size", true, false, {}},
        {"records", false, false, {}},
        {"json", false, false, {}},
        {"debug", false, false, {}},
        {"out", true, false, {"certificate"}},
        {"rates", true, false, {"sale"}},
        {"net", false, false, {"sale"}},
        {"item", true, true, {"sale"}},
        {"from-json", true, false, {"sale"}},
        {"text", true, false, {"sale"}},
        {"c9", false, false, {"sale"}},
        {"ca", false, false, {"sale"}},
        {"qr-png", true, false, {"sale"}},
        {"no-qr", false, false, {"sale"}},
        {"zero-receipt", false, false, {"sale"}},
        {"journal", true, false, {"sale"}},
        {"date", true, false, kDated},
        {"time", true, false, kDated},
        {"copy", false, false, {"report"}},
        {"d0", true, false, {"report-span"}},
        {"d1", true, false, {"report-span"}},
        {"code", true, false, {"activate"}},
    };
    return options;
}

const KnownOption* FindKnownOption(const std::string& name) {
    for (const KnownOption& option : KnownOptions()) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

}  // namespace

const char* const kUsage = R"(Usage: velmora COMMAND [OPTIONS]

Talks to a QOR security module through the VELMORA library, as a point-of-sale host does.

Commands:
  info                      the module's identity and version (QOR_INFORMATION)
  months                    the booked months (QOR_BOOKED_MONTHS)
  certificate [--out FILE]  the module's certificate (QOR_CERTIFICATE): PEM on the screen;
                            FILE gets DER, or PEM when its name ends in .pem
  sale                      sign a sale (QOR_SET_USS, QOR_ADD_ITEM, QOR_TRANSACTION)
      --rates P1,...,P6     VAT rates of slots 1 to 6 in percent, e.g. 20,10,13,0,0,0 (default all 0)
      --net                 item amounts are net (VAT comes on top); default gross
      --item TEXT:AMOUNT[:SLOT[:QUANTITY]]
                            one sale line, repeatable; AMOUNT in cents, SLOT 1 to 6 (default 1),
                            QUANTITY with "." (default 1); TEXT ends at the first ":"
      --from-json FILE      the whole sale from a JSON file (instead of --rates, --net, --item):
                            {"rates": [20, 10, 13, 0, 0, 0] | "rateTexts": [six QOR_SET_USS texts],
                             "net": false, "text": "pos1", "flagC9": false, "flagCA": false,
                             "date": "2024-05-17", "time": "14:30",
                             "year"/"month"/"day"/"hour"/"minute": texts passed unchanged,
                             "items": [{"text": "bread", "amount": 250, "slot": 1, "quantity": 2},
                                       {"quantity": "1", "shortText": "BR", "text": "bread",
                                        "flagAA": "Y", "flagAB": "N", "amounts": ["250", "", ...]},
                                       [the 13 QOR_ADD_ITEM texts]]}
      --text TEXT           the transaction's short text (default "velmora")
      --c9, --ca            set QOR_TRANSACTION's flags C9 and CA
      --qr-png FILE         also write the receipt's QR code as a PNG
      --no-qr               do not draw the QR code on the screen
      --zero-receipt        sign a sale without items, a 0.00 receipt (a sale
                            without items is refused unless this is given)
      --journal FILE        append the sale to FILE as one JSON line, signed
                            (its records) or failed (its result), flushed to
                            the disk before velmora reports success
      The files of --qr-png and --journal are checked before the sale is
      signed; after a failed signing, sale says whether the module counted it.
  report [--copy]           a signed report (QOR_REPORT); --copy adds the request and the answer
  report-span --d0 HEX6 --d1 HEX6
                            a signed report for a span (QOR_REPORT_SPAN)
  activate --code TEXT      activate the module (QOR_ACTIVATE) with a six-character code

  sale, report, report-span and activate take --date YYYY-MM-DD and --time HH:MM (default now).

Options of every command:
  --driver NAME             the reader driver for LOAD_INTERFACE (default: the emulator qorsim beside
                            this program); a name without "/" is looked for beside this program first
  --library PATH            the library to load (default: libvelmora.so beside this program)
  --output-size BYTES       the size of the output buffer given to SET_OUTPUT_SIZE (default 262144)
  --records                 print the records exactly as the library returned them
  --json                    print the records as a JSON array of {"tag": ..., "value": ...}
  --debug                   SET_DEBUG_MODE(1): the driver may log its exchanges
  --help                    this text

Amounts are whole cents and are shown as units.cents. Exit status: 0 on success, 1 when the
library, the driver or the module fails, 2 for a bad command line or input file.
)";

std::string CommandLine::Value(const std::string& name, const std::string& fallback) const {
    const auto found = options.find(name);
    return found == options.end() || found->second.empty() ? fallback : found->second.back();
}

std::vector<std::string> CommandLine::Values(const std::string& name) const {
    const auto found = options.find(name);
    return found == options.end() ? std::vector<std::string>() : found->second;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.rfind("--", 0) != 0) {
            if (!line.command.empty()) {
                throw UsageError("unexpected argument \"" + argument + "\" after the command " + line.command);
            }
            if (kCommands.count(argument) == 0) throw UsageError("unknown command \"" + argument + "\"");
            line.command = argument;
            continue;
        }
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const KnownOption* known = FindKnownOption(name);
        if (known == nullptr) throw UsageError("unknown option --" + name);
        std::string value;
        if (known->takesValue) {
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                throw UsageError("option --" + name + " needs a value");
            }
        } else if (equals != std::string::npos) {
            throw UsageError("option --" + name + " takes no value");
        }
        if (!known->repeatable && line.Has(name)) throw UsageError("option --" + name + " is given twice");
        line.options[name].push_back(value);
    }
    if (line.command.empty() && !line.Has("help")) throw UsageError("no command given");
    for (const auto& option : line.options) {
        const std::string& name = option.first;
        const KnownOption* known = FindKnownOption(name);
        if (!known->commands.empty() && known->commands.count(line.command) == 0 && !line.command.empty()) {
            throw UsageError("option --" + name + " does not apply to the command " + line.command);
        }
    }
    if (line.Has("records") && line.Has("json")) throw UsageError("give either --records or --json");
    return line;
}

}  // namespace velmora_cli
