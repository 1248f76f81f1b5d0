#include "command_line.h"

#include <set>

#include "exit_status.h"
#include "receipt_qr.h"
#include "system.h"
#include "usage_error.h"
#include "velmora_host.h"

namespace velmora_cli {
namespace {

// The commands that load the library and talk to the module; verify and help do neither.
const std::set<std::string> kModuleCommands = {"info",   "months",      "certificate", "sale",
                                               "report", "report-span", "activate"};
const std::set<std::string> kDated = {"sale", "report", "report-span", "activate"};

struct KnownOption {
    const char* name;
    bool takesValue;
    bool repeatable;
    std::set<std::string> commands;  // empty: every command
};

const std::vector<KnownOption>& KnownOptions() {
    static const std::vector<KnownOption> options = {
        {"help", false, false, {}},
        {"version", false, false, {}},
        {"json", false, false, {}},
        {"library", true, false, kModuleCommands},
        {"driver", true, false, kModuleCommands},
        {"output-size", true, false, kModuleCommands},
        {"records", false, false, kModuleCommands},
        {"debug", false, false, kModuleCommands},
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
        {"certificate", true, false, {"verify"}},
    };
    return options;
}

const KnownOption* FindKnownOption(const std::string& name) {
    for (const KnownOption& option : KnownOptions()) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// Each command's part of the help, from the line that names it; in the order of the help.
struct CommandHelp {
    const char* name;
    const char* text;
};

const CommandHelp kCommandHelp[] = {
    {"info", R"(  info               the module's identity and counters (QOR_INFORMATION)
)"},
    {"months", R"(  months             the booked months (QOR_BOOKED_MONTHS)
)"},
    {"certificate", R"(  certificate        the module's certificate (QOR_CERTIFICATE), PEM on screen
      --out FILE     write it to FILE instead: PEM when FILE ends in .pem,
                     else DER
)"},
    {"sale", R"(  sale               sign a sale (QOR_SET_USS, QOR_ADD_ITEM, QOR_TRANSACTION)
      --rates P1,P2,P3,P4,P5,P6
                     the VAT rates of slots 1 to 6 in percent, all six, e.g.
                     20,10,13,0,0,0 (without --rates every rate is 0)
      --net          item amounts are net (VAT comes on top); default gross
      --item TEXT:AMOUNT[:SLOT[:QUANTITY]]
                     one sale line, repeatable. AMOUNT is the line's total in
                     cents, not the unit price: Milk:129:2:2 books 1.29 for
                     two of them in slot 2. SLOT 1 to 6 (default 1), QUANTITY
                     with "." (default 1). TEXT ends at the first ":": write a
                     ":" in it as "\:" (and "\\" for a "\" before a ":"), or
                     give the sale with --from-json
      --from-json FILE
                     the whole sale from a JSON file, in place of --rates,
                     --net and --item (see "The sale file" below)
      --text TEXT    the transaction's short text (default "velmora")
      --c9, --ca     QOR_TRANSACTION's two flags: they add the empty fields C9
                     and CA to the signed record; what they mean is the
                     module maker's
      --zero-receipt
                     sign a sale without items, a 0.00 receipt (a sale
                     without items is refused unless this is given)
      --journal FILE
                     append the sale to FILE as JSON lines flushed to the
                     disk: a pending line before the module signs, then its
                     outcome: its records, or for a failed sale its result,
                     whether the module counted it, the sale counter C5 read
                     before and after, and the sale as sent (its items,
                     amounts and time). FILE must be a regular file of your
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
      with velmora_pcsc: one higher is unknown); the exit status tells a
      script (below). A signal to end velmora (Ctrl+C) waits while the sale
      is signed, until its outcome is journaled and its receipt printed.
)"},
    {"report", R"(  report             a signed report (QOR_REPORT)
      --copy         add the request and the answer (REQ, RES)
)"},
    {"report-span", R"(  report-span        a signed report for a span (QOR_REPORT_SPAN)
      --d0 HEX6 --d1 HEX6
                     the span's two values, six hex digits each (a span with
                     D0 after D1 is sent as given, with a warning)
)"},
    {"activate", R"(  activate           activate the module (QOR_ACTIVATE)
      --code TEXT    the six-character activation code
)"},
    {"verify", R"(  verify             check a signed sale against the module's certificate,
                     without the library or the module
      [FILE]         the sale: its records (as sale prints them, raw or as
                     JSON, or its journal line, or a whole journal) or its QR
                     text; none or "-": standard input
      --certificate FILE
                     the module's certificate, PEM or DER (as the command
                     certificate writes it); without it, a CRT record in FILE
      verify checks the emulator's ECDSA signature over what the module
      signed and that every record of the sale agrees with it: any changed
      byte fails. It refuses a certificate, or a version C2 among the
      records, that is not the emulator's: a real module's signature scheme
      is its maker's. With --json it prints {"verified": true or false,
      "sales": [...]}, one entry per sale (a journal may hold several).
)"},
    {"help", R"(  help               this text; help COMMAND (or COMMAND --help, -h): that
                     command's part only
)"},
};

const char* const kDatedNote = R"(  sale, report, report-span and activate take --date YYYY-MM-DD and
  --time HH:MM (default now); the date must exist.
)";

const char* const kSaleFile = R"(
The sale file of --from-json, a JSON object; every field may be left out (a sale
without items needs --zero-receipt):
  "rates"            six rates in percent, e.g. [20, 10, 13, 0, 0, 0]
  "rateTexts"        or six texts passed to QOR_SET_USS unchanged, in
                     hundredths of a percent ("2000" is 20 %)
  "net"              true: item amounts are net, VAT on top (default false)
  "text"             the transaction's short text, e.g. "pos1"
  "flagC9", "flagCA"
                     true: the empty fields C9 and CA in the signed record
  "date", "time"     "2024-05-17" and "14:30" (default now)
  "year", "month", "day", "hour", "minute"
                     texts passed to QOR_TRANSACTION unchanged
  "items"            the sale's lines: item objects, or lists of the 13
                     QOR_ADD_ITEM texts passed unchanged
An item object has these fields; it needs "text" or "shortText", and "amount"
or "amounts".
  "text"             the item's text (the module signs it lower case,
                     without spaces, at most 16 characters)
  "shortText"        a short text, at most 8 characters signed
  "quantity"         a number, or a text with "." such as "1.5" (default 1)
  "amount"           the line's total in whole cents, not the unit price
  "slot"             the amount's slot, 1 to 8 (default 1); 7 and 8 bear no
                     VAT
  "amounts"          or up to eight amounts, one per slot ("" for none)
  "flagAA", "flagAB"
                     true: the empty fields AA and AB in the item's signed
                     fields
Items, for example:
  {"text": "Milk", "amount": 129, "slot": 2, "quantity": 2}
                     two of Milk in slot 2, 1.29 for the line
  {"text": "Bread", "shortText": "BR", "flagAA": true, "amount": 250}
                     Bread with the flag AA, 2.50 in slot 1
  {"text": "Deposit", "amounts": ["", "", "", "", "", "", "25"]}
                     0.25 in slot 7, which marks the item
  ["1", "", "bread", "", "", "250", "", "", "", "", "", "", ""]
                     QOR_ADD_ITEM's arguments, unchanged
Amounts are whole cents (a line's total) and are shown as units.cents. The
flags only add fields to what the module signs: C9 and CA to the record, AA
and AB to the item; on a second-generation module an item with an amount in
slot 7 is marked (AC) and a sale with one in slot 8 gets D7. What they mean
to the tax office is the module maker's.
)";

const char* const kEveryCommandOptions = R"(
Options of every command:
  --json             print the records as a JSON array of
                     {"tag": ..., "value": ...}; on a failure one JSON object
                     (result, name, meaning, for sale whether the module
                     counted it, exit status)
  --help, -h         this text, or with a command that command's part
  --version          the program's version, and whether the library loads
)";

std::string ModuleCommandOptions() {
    return R"(
Options of the commands that use the module (all but verify and help):
  --driver NAME      the reader driver for LOAD_INTERFACE, which adds ")" +
           std::string(velmora_host::DriverSuffix()) + R"("
                     (default: the emulator qorsim); a NAME without "/" is
                     looked for beside this program first
  --library PATH     the library to load (default: )" +
           std::string(velmora_host::VelmoraFileName()) + R"( beside this
                     program)" + LibrarySearchNote() + R"()
  --output-size BYTES
                     the output buffer's size, given to SET_OUTPUT_SIZE
                     (default 262144)
  --records          print the records exactly as the library returned them
  --debug            SET_DEBUG_MODE(1): the driver may log its exchanges
)";
}

const CommandHelp* FindCommandHelp(const std::string& command) {
    for (const CommandHelp& help : kCommandHelp) {
        if (help.name == command) return &help;
    }
    return nullptr;
}

}  // namespace

std::string CommandLine::Value(const std::string& name, const std::string& fallback) const {
    const auto found = options.find(name);
    return found == options.end() || found->second.empty() ? fallback : found->second.back();
}

std::vector<std::string> CommandLine::Values(const std::string& name) const {
    const auto found = options.find(name);
    return found == options.end() ? std::vector<std::string>() : found->second;
}

std::string CommandLine::HelpTopic() const {
    if (command == "help") return arguments.empty() ? "" : arguments.front();
    return command;
}

std::string UsageText() {
    std::string text = R"(Usage: velmora COMMAND [OPTIONS]
       velmora help [COMMAND] | COMMAND --help | --version

Talks to a QOR security module through the VELMORA library, as a point-of-sale
host does, and checks a signed sale's signature (verify).

Commands:
)";
    for (const CommandHelp& help : kCommandHelp) {
        text += help.text;
        if (std::string(help.name) == "activate") text += "\n" + std::string(kDatedNote) + "\n";
    }
    text += kEveryCommandOptions + ModuleCommandOptions();
    text += kSaleFile;
    text += "\n" + ExitStatusHelp(true, true);
    const std::string qrNote = QrHelpNote();
    if (!qrNote.empty()) text += "\n" + qrNote;
    return text;
}

std::string CommandUsageText(const std::string& command) {
    const CommandHelp* help = FindCommandHelp(command);
    if (help == nullptr) throw UsageError("unknown command \"" + command + "\"");
    std::string text = "Usage: velmora " + command + (command == "verify" ? " [FILE]" : "") + " [OPTIONS]\n\n" +
                       help->text;
    if (kDated.count(command) != 0) text += kDatedNote;
    text += kEveryCommandOptions;
    if (kModuleCommands.count(command) != 0) text += ModuleCommandOptions();
    if (command == "sale") text += kSaleFile;
    text += "\n" + ExitStatusHelp(command == "sale", command != "sale");
    const std::string qrNote = QrHelpNote();
    if (command == "sale" && !qrNote.empty()) text += "\n" + qrNote;
    return text;
}

bool AsksForJson(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--json") return true;
    }
    return false;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i] == "-h" ? std::string("--help") : arguments[i];
        if (argument.rfind("--", 0) != 0) {
            if (line.command.empty()) {
                if (FindCommandHelp(argument) == nullptr) throw UsageError("unknown command \"" + argument + "\"");
                line.command = argument;
                continue;
            }
            // help takes a command, verify a file ("-": standard input); nothing else takes arguments.
            const bool takesOne = line.command == "help" || line.command == "verify";
            if (!takesOne || !line.arguments.empty()) {
                throw UsageError("unexpected argument \"" + argument + "\" after the command " + line.command);
            }
            if (line.command == "help" && FindCommandHelp(argument) == nullptr) {
                throw UsageError("unknown command \"" + argument + "\"");
            }
            line.arguments.push_back(argument);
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
            const std::string why = line.command == "verify" || line.command == "help"
                                        ? " (it loads neither the library nor a driver)"
                                        : "";
            throw UsageError("option --" + name + " does not apply to the command " + line.command + why);
        }
    }
    if (line.Has("records") && line.Has("json")) throw UsageError("give either --records or --json");
    if (line.Has("qr-light") && line.Has("no-qr")) throw UsageError("give either --qr-light or --no-qr");
    return line;
}

}  // namespace velmora_cli
