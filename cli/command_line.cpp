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
        {"version", false, false, {}},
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
        {"qr-light", false, false, {"sale"}},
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

#ifdef _WIN32
#define VELMORA_CLI_DRIVER_SUFFIX ".dll"
#define VELMORA_CLI_LIBRARY "VELMORA.dll"
#define VELMORA_CLI_LIBRARY_ELSE ""
#else
#define VELMORA_CLI_DRIVER_SUFFIX ".so"
#define VELMORA_CLI_LIBRARY "libvelmora.so"
#define VELMORA_CLI_LIBRARY_ELSE ", else the installed one"
#endif
#ifdef VELMORA_CLI_DRAWS_QR
#define VELMORA_CLI_QR_NOTE ""
#else
#define VELMORA_CLI_QR_NOTE \
    "\nThis build draws no QR code and writes no PNG (--qr-png is refused): it was\n" \
    "built without libqrencode and libpng, which the build machine lacks for\n" \
    "Windows. sale prints the receipt's QR text instead; any QR encoder (8-bit\n" \
    "mode, level L) turns it into the receipt's code.\n"
#endif

const char* const kUsage = R"(Usage: velmora COMMAND [OPTIONS]
       velmora --help | --version

Talks to a QOR security module through the VELMORA library, as a point-of-sale
host does.

Commands:
  info               the module's identity and counters (QOR_INFORMATION)
  months             the booked months (QOR_BOOKED_MONTHS)
  certificate        the module's certificate (QOR_CERTIFICATE), PEM on screen
      --out FILE     write it to FILE instead: PEM when FILE ends in .pem,
                     else DER
  sale               sign a sale (QOR_SET_USS, QOR_ADD_ITEM, QOR_TRANSACTION)
      --rates P1,P2,P3,P4,P5,P6
                     the VAT rates of slots 1 to 6 in percent, all six, e.g.
                     20,10,13,0,0,0 (without --rates every rate is 0)
      --net          item amounts are net (VAT comes on top); default gross
      --item TEXT:AMOUNT[:SLOT[:QUANTITY]]
                     one sale line, repeatable: AMOUNT in cents, SLOT 1 to 6
                     (default 1), QUANTITY with "." (default 1); TEXT ends
                     at the first ":"
      --from-json FILE
                     the whole sale from a JSON file, in place of --rates,
                     --net and --item (fields below)
      --text TEXT    the transaction's short text (default "velmora")
      --c9, --ca     set QOR_TRANSACTION's flags C9 and CA
      --zero-receipt sign a sale without items, a 0.00 receipt (a sale
                     without items is refused unless this is given)
      --journal FILE append the sale to FILE as JSON lines flushed to the
                     disk: a pending line before the module signs, then its
                     outcome (its records, or its result and whether the
                     module counted it). FILE must be a regular file of your
                     own that no one else can write (a new one is made so);
                     a sale left pending by a run that was killed is
                     reported by the next sale with that journal
      --qr-png FILE  also write the receipt's QR code as a PNG
      --qr-light     draw the QR code for a light terminal background (dark
                     blocks on light); the default drawing is for a dark
                     background (light blocks on dark)
      --no-qr        do not draw the QR code on the screen
      The files of --qr-png and --journal are checked before the sale is
      signed. After a failed signing, sale says whether the module counted
      it, from its counter C5 read before and after (VELMORA_PCSC_SHARED=1
      with velmora_pcsc: one higher is unknown). A signal to end velmora
      (Ctrl+C) waits while the sale is signed, until its outcome is
      journaled and its receipt printed.
  report             a signed report (QOR_REPORT)
      --copy         add the request and the answer (REQ, RES)
  report-span        a signed report for a span (QOR_REPORT_SPAN)
      --d0 HEX6 --d1 HEX6
                     the span's two values, six hex digits each (a span with
                     D0 after D1 is sent as given, with a warning)
  activate           activate the module (QOR_ACTIVATE)
      --code TEXT    the six-character activation code

  sale, report, report-span and activate take --date YYYY-MM-DD and
  --time HH:MM (default now); the date must exist.

Options of every command:
  --driver NAME      the reader driver for LOAD_INTERFACE, which adds ")" VELMORA_CLI_DRIVER_SUFFIX R"("
                     (default: the emulator qorsim); a NAME without "/" is
                     looked for beside this program first
  --library PATH     the library to load (default: )" VELMORA_CLI_LIBRARY R"( beside this
                     program)" VELMORA_CLI_LIBRARY_ELSE R"()
  --output-size BYTES
                     the output buffer's size, given to SET_OUTPUT_SIZE
                     (default 262144)
  --records          print the records exactly as the library returned them
  --json             print the records as a JSON array of
                     {"tag": ..., "value": ...}
  --debug            SET_DEBUG_MODE(1): the driver may log its exchanges
  --help             this text
  --version          the program's version, and whether the library loads

The sale file of --from-json, a JSON object; every field may be left out (a sale
without items needs --zero-receipt):
  "rates": [20, 10, 13, 0, 0, 0]    six rates in percent, or
  "rateTexts": ["2000", ...]        six texts passed to QOR_SET_USS unchanged
  "net": false, "text": "pos1", "flagC9": false, "flagCA": false,
  "date": "2024-05-17", "time": "14:30",
  "year", "month", "day", "hour", "minute": texts passed unchanged
  "items": a list, each item one of
    {"text": "bread", "amount": 250, "slot": 1, "quantity": 2}
    {"text": "bread", "shortText": "BR", "quantity": "1.5", "flagAA": true,
     "flagAB": false, "amounts": ["250", "", ...]}  (slots 1 to 8)
    ["1", "", "bread", "", "", "250", "", "", "", "", "", "", ""]
                                    the 13 QOR_ADD_ITEM texts, unchanged
  An item object needs "text" (or "shortText") and "amount" or "amounts";
  amounts are whole cents within 32 bits.

Amounts are whole cents and are shown as units.cents. Exit status: 0 on
success, 1 when the library, the driver or the module fails, 2 for a bad
command line or input file.
)" VELMORA_CLI_QR_NOTE;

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
    if (line.command.empty() && !line.Has("help") && !line.Has("version")) throw UsageError("no command given");
    for (const auto& option : line.options) {
        const std::string& name = option.first;
        const KnownOption* known = FindKnownOption(name);
        if (!known->commands.empty() && known->commands.count(line.command) == 0 && !line.command.empty()) {
            throw UsageError("option --" + name + " does not apply to the command " + line.command);
        }
    }
    if (line.Has("records") && line.Has("json")) throw UsageError("give either --records or --json");
    if (line.Has("qr-light") && line.Has("no-qr")) throw UsageError("give either --qr-light or --no-qr");
    return line;
}

}  // namespace velmora_cli
