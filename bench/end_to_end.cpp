// The end-to-end benchmark: sales through the library and a real reader driver, timed on the
// wall clock as a host waits for them, with the card commands each one takes.
//
//   velmora_end_to_end header            the header of the table the other modes print rows of
//   velmora_end_to_end qorsim [options]  the emulator's driver (qorsim.so) in this process;
//                                        QORSIM_HOME must name the module's folder
//   velmora_end_to_end pcsc [options]    velmora_pcsc through the pcscd that PCSCLITE_CSOCK_NAME
//                                        names, to the first card present; then the same pcscd
//                                        and card without the library, one call at a time
// Options: --items N (items per sale, default 10), --seconds S (sampling time of each row,
// default 3; at least 20 and at most 5000 samples).
#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_host.h"
#include "velmora_host.h"

namespace velmora_bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMinSamples = 20;
constexpr std::size_t kMaxSamples = 5000;
constexpr auto kCardWait = std::chrono::seconds(15);

struct Options {
    std::string mode;
    std::size_t items = 10;
    double seconds = 3;
};

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Wall times of one kind of operation, and the card commands they sent.
struct Samples {
    std::vector<double> milliseconds;
    std::int64_t commands = 0;

    // Nearest rank: the smallest sample that at least `share` of the samples do not exceed.
    double Percentile(double share) const {
        std::vector<double> sorted = milliseconds;
        std::sort(sorted.begin(), sorted.end());
        const double rank = std::max(1.0, std::ceil(share * static_cast<double>(sorted.size())));
        return sorted[static_cast<std::size_t>(rank) - 1];
    }
    double TotalSeconds() const {
        double total = 0;
        for (const double sample : milliseconds) total += sample;
        return total / 1000;
    }
};

// Runs the operation until `seconds` have passed and at least kMinSamples were taken; false as
// soon as it fails. commandsSoFar tells how many card commands have been sent in all.
bool Sample(const Options& options, const std::function<bool()>& operation,
            const std::function<std::int64_t()>& commandsSoFar, Samples& samples) {
    const std::int64_t commandsBefore = commandsSoFar();
    const Clock::time_point start = Clock::now();
    while (samples.milliseconds.size() < kMaxSamples &&
           (samples.milliseconds.size() < kMinSamples || MillisecondsSince(start) < options.seconds * 1000)) {
        const Clock::time_point operationStart = Clock::now();
        if (!operation()) return false;
        samples.milliseconds.push_back(MillisecondsSince(operationStart));
    }
    samples.commands = commandsSoFar() - commandsBefore;
    return true;
}

void PrintHeader() {
    std::printf("%-44s %9s %5s %9s %9s %9s %8s %8s %7s\n", "operation", "first ms", "cmds", "median ms", "p10 ms",
                "p90 ms", "cmds/op", "cmds/s", "samples");
}

// One row; firstMilliseconds < 0 when there is no first operation of its own.
void PrintRow(const std::string& name, double firstMilliseconds, std::int64_t firstCommands, const Samples& samples) {
    char first[16] = "-";
    char firstCount[16] = "-";
    if (firstMilliseconds >= 0) {
        std::snprintf(first, sizeof first, "%.3f", firstMilliseconds);
        std::snprintf(firstCount, sizeof firstCount, "%lld", static_cast<long long>(firstCommands));
    }
    const double count = static_cast<double>(samples.milliseconds.size());
    const double perOperation = static_cast<double>(samples.commands) / count;
    char perSecond[16] = "-";
    if (samples.commands > 0) {
        std::snprintf(perSecond, sizeof perSecond, "%.0f", static_cast<double>(samples.commands) / samples.TotalSeconds());
    }
    std::printf("%-44s %9s %5s %9.3f %9.3f %9.3f %8.2f %8s %7zu\n", name.c_str(), first, firstCount,
                samples.Percentile(0.5), samples.Percentile(0.1), samples.Percentile(0.9), perOperation, perSecond,
                samples.milliseconds.size());
    std::fflush(stdout);
}

// The library with the counting driver in front of the real one.
class CountedLibrary {
public:
    bool Load(const std::string& driverFile, std::string& error) {
        const std::string folder = ProgramFolder() + "/";
        const std::string libraryPath = folder + velmora_host::VelmoraFileName();
        std::string missing;
        if (!library_.Open(libraryPath) || !velmora_host::BindExports(library_, api_, &missing)) {
            error = "cannot load " + libraryPath + ": " + library_.Error() + missing;
            return false;
        }
        // The same file that LOAD_INTERFACE loads, so both share one copy of the driver.
        const std::string counting = folder + "countingreader";
        const std::string countingPath = counting + velmora_host::DriverSuffix();
        std::int32_t (*useDriver)(const char*) = nullptr;
        if (!counting_.Open(countingPath) || !counting_.Bind(useDriver, "COUNTING_USE_DRIVER") ||
            !counting_.Bind(commands_, "COUNTING_COMMANDS") || !counting_.Bind(cardStarts_, "COUNTING_CARD_STARTS")) {
            error = "cannot load " + countingPath + ": " + counting_.Error();
            return false;
        }
        const std::string driverPath = folder + driverFile + velmora_host::DriverSuffix();
        if (useDriver(driverPath.c_str()) != 0) {
            error = "cannot load the driver " + driverPath;
            return false;
        }
        output_.resize(kOutputSize);
        if (api_.SET_OUTPUT_SIZE(kOutputSize) != RC_OK || api_.LOAD_INTERFACE(counting.c_str()) != RC_OK) {
            error = "LOAD_INTERFACE(" + counting + ") failed";
            return false;
        }
        if (api_.QOR_SET_USS("2000", "1000", "1300", "0", "0", "0", "N") != RC_OK) {
            error = "QOR_SET_USS failed";
            return false;
        }
        return true;
    }

    // n x QOR_ADD_ITEM and QOR_TRANSACTION; the result code of the first call that failed.
    std::int32_t Sale(const std::vector<SaleItem>& items) {
        for (const SaleItem& item : items) {
            if (const std::int32_t result = AddItem(api_, item); result != RC_OK) return result;
        }
        return api_.QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N", output_.data());
    }

    std::int64_t Commands() const { return commands_(); }
    std::int64_t CardStarts() const { return cardStarts_(); }

private:
    velmora_host::DynamicLibrary library_;
    velmora_host::DynamicLibrary counting_;
    velmora_host::VelmoraExports api_;
    std::int64_t (*commands_)() = nullptr;
    std::int64_t (*cardStarts_)() = nullptr;
    std::vector<char> output_;
};

// The first sale (the card started, the application selected, the module read) and then
// sales until the time is up, one row.
bool MeasureSales(const Options& options, const std::string& driverFile, const std::string& rowName) {
    CountedLibrary library;
    std::string error;
    if (!library.Load(driverFile, error)) {
        std::fprintf(stderr, "velmora_end_to_end: %s\n", error.c_str());
        return false;
    }
    const std::vector<SaleItem> items = Items(options.items);
    std::int32_t result = RC_OK;
    const Clock::time_point firstStart = Clock::now();
    result = library.Sale(items);
    const double firstMilliseconds = MillisecondsSince(firstStart);
    const std::int64_t firstCommands = library.Commands();
    if (result != RC_OK) {
        std::fprintf(stderr, "velmora_end_to_end: the first sale through %s failed with %d\n", driverFile.c_str(), result);
        return false;
    }
    const std::int64_t cardStarts = library.CardStarts();
    Samples samples;
    const bool sold = Sample(options, [&] { return (result = library.Sale(items)) == RC_OK; },
                             [&library] { return library.Commands(); }, samples);
    if (!sold) {
        std::fprintf(stderr, "velmora_end_to_end: a sale through %s failed with %d\n", driverFile.c_str(), result);
        return false;
    }
    PrintRow(rowName, firstMilliseconds, firstCommands, samples);
    if (library.CardStarts() != cardStarts) {
        std::printf("  (the card was started again %lld times during the sales)\n",
                    static_cast<long long>(library.CardStarts() - cardStarts));
    }
    return true;
}

// PC/SC without the library: one context and one connection to the card.
class PcscCard {
public:
    ~PcscCard() {
        if (card_ != 0) SCardDisconnect(card_, SCARD_LEAVE_CARD);
        if (context_ != 0) SCardReleaseContext(context_);
    }

    // Waits until a reader holds a card that answers (pcscd shows a new card a moment after
    // it came).
    bool WaitForCard(std::string& error) {
        if (const LONG result = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_);
            result != SCARD_S_SUCCESS) {
            error = Failed("SCardEstablishContext", result);
            return false;
        }
        return WaitForReader(error);
    }

    // Connects to the card WaitForCard found.
    bool Connect(std::string& error) {
        DWORD protocol = 0;
        if (const LONG result = SCardConnect(context_, reader_.c_str(), SCARD_SHARE_SHARED,
                                             SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card_, &protocol);
            result != SCARD_S_SUCCESS) {
            error = Failed("SCardConnect", result);
            return false;
        }
        protocolHeader_ = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
        protocolName_ = protocol == SCARD_PROTOCOL_T0 ? "T=0" : "T=1";
        return true;
    }

    const std::string& Protocol() const { return protocolName_; }

    bool Status() {
        char reader[256];
        DWORD readerLength = sizeof reader;
        DWORD state = 0;
        DWORD protocol = 0;
        BYTE atr[MAX_ATR_SIZE];
        DWORD atrLength = sizeof atr;
        return SCardStatus(card_, reader, &readerLength, &state, &protocol, atr, &atrLength) == SCARD_S_SUCCESS;
    }

    // One command; true when the card answered 90 00.
    bool Transmit(const std::vector<BYTE>& command) {
        BYTE answer[300];
        DWORD answerLength = sizeof answer;
        const LONG result = SCardTransmit(card_, protocolHeader_, command.data(), static_cast<DWORD>(command.size()),
                                          nullptr, answer, &answerLength);
        return result == SCARD_S_SUCCESS && answerLength >= 2 && answer[answerLength - 2] == 0x90 &&
               answer[answerLength - 1] == 0x00;
    }

    // As velmora_pcsc sends each command: inside a transaction of its own.
    bool TransmitInTransaction(const std::vector<BYTE>& command) {
        if (SCardBeginTransaction(card_) != SCARD_S_SUCCESS) return false;
        const bool answered = Transmit(command);
        return SCardEndTransaction(card_, SCARD_LEAVE_CARD) == SCARD_S_SUCCESS && answered;
    }

private:
    static std::string Failed(const char* call, LONG result) {
        return std::string(call) + " failed: " + pcsc_stringify_error(result);
    }

    bool WaitForReader(std::string& error) {
        const Clock::time_point deadline = Clock::now() + kCardWait;
        while (true) {
            std::vector<char> names;
            DWORD length = 0;
            LONG result = SCardListReaders(context_, nullptr, nullptr, &length);
            if (result == SCARD_S_SUCCESS) {
                names.resize(length);
                result = SCardListReaders(context_, nullptr, names.data(), &length);
            }
            if (result != SCARD_S_SUCCESS) {
                error = Failed("SCardListReaders", result);
                return false;
            }
            std::vector<SCARD_READERSTATE> states;
            for (const char* name = names.data(); *name != '\0'; name += std::strlen(name) + 1) {
                SCARD_READERSTATE state{};
                state.szReader = name;
                state.dwCurrentState = SCARD_STATE_UNAWARE;
                states.push_back(state);
            }
            // The states as they are now, then a wait for the next change.
            result = SCardGetStatusChange(context_, 0, states.data(), static_cast<DWORD>(states.size()));
            for (SCARD_READERSTATE& state : states) {
                if ((state.dwEventState & SCARD_STATE_PRESENT) != 0 && (state.dwEventState & SCARD_STATE_MUTE) == 0) {
                    reader_ = state.szReader;
                    return true;
                }
                state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                error = "no card in any reader after 15 s";
                return false;
            }
            result = SCardGetStatusChange(context_, static_cast<DWORD>(left), states.data(), static_cast<DWORD>(states.size()));
            if (result != SCARD_S_SUCCESS && result != static_cast<LONG>(SCARD_E_TIMEOUT)) {
                error = Failed("SCardGetStatusChange", result);
                return false;
            }
        }
    }

    SCARDCONTEXT context_ = 0;
    SCARDHANDLE card_ = 0;
    std::string reader_;
    const SCARD_IO_REQUEST* protocolHeader_ = SCARD_PCI_T1;
    std::string protocolName_;
};

const std::vector<BYTE> kSelectApplication = {0x00, 0xA4, 0x04, 0x0C, 0x08, 0xD2, 0x76, 0x00, 0x01, 0x48, 0x51, 0x4F, 0x52};
const std::vector<BYTE> kGetInformation = {0x00, 0xCA, 0x01, 0xF1, 0x00};

// pcscd and the card without the library: rows for a call that stays in pcscd, one command,
// and one command in a transaction of its own as velmora_pcsc sends it.
bool MeasureBarePcsc(const Options& options, PcscCard& card) {
    std::string error;
    if (!card.Connect(error)) {
        std::fprintf(stderr, "velmora_end_to_end: %s\n", error.c_str());
        return false;
    }
    if (!card.Transmit(kSelectApplication)) {
        std::fprintf(stderr, "velmora_end_to_end: the card refused the SELECT of the module application\n");
        return false;
    }
    std::int64_t commands = 0;
    auto commandsSoFar = [&commands] { return commands; };
    struct Row {
        std::string name;
        std::function<bool()> operation;
    };
    const std::vector<Row> rows = {
        {"  pcscd alone: SCardStatus", [&card] { return card.Status(); }},
        {"  pcscd alone: SCardTransmit GET DATA (" + card.Protocol() + ")",
         [&] {
             ++commands;
             return card.Transmit(kGetInformation);
         }},
        {"  pcscd alone: Begin, Transmit, End",
         [&] {
             ++commands;
             return card.TransmitInTransaction(kGetInformation);
         }},
    };
    for (const Row& row : rows) {
        Samples samples;
        if (!Sample(options, row.operation, commandsSoFar, samples)) {
            std::fprintf(stderr, "velmora_end_to_end: %s failed\n", row.name.c_str());
            return false;
        }
        PrintRow(row.name, -1, 0, samples);
    }
    return true;
}

bool ReadOptions(int argc, char** argv, Options& options) {
    if (argc < 2) return false;
    options.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        char* end = nullptr;
        if (name == "--items") {
            const unsigned long items = std::strtoul(argv[i + 1], &end, 10);
            if (*end != '\0' || items > 1000) return false;
            options.items = items;
        } else if (name == "--seconds") {
            options.seconds = std::strtod(argv[i + 1], &end);
            if (*end != '\0' || !(options.seconds >= 0)) return false;
        } else {
            return false;
        }
    }
    return argc % 2 == 0;
}

}  // namespace
}  // namespace velmora_bench

int main(int argc, char** argv) {
    using namespace velmora_bench;
    Options options;
    if (!ReadOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: velmora_end_to_end header | qorsim | pcsc [--items N] [--seconds S]\n");
        return 2;
    }
    const std::string sale = "sale of " + std::to_string(options.items) + " items";
    if (options.mode == "header") {
        PrintHeader();
        return 0;
    }
    if (options.mode == "qorsim") {
        if (std::getenv("QORSIM_HOME") == nullptr) {
            std::fprintf(stderr, "velmora_end_to_end: set QORSIM_HOME to the emulated module's folder\n");
            return 2;
        }
        return MeasureSales(options, "qorsim", sale + ", qorsim in this process") ? 0 : 1;
    }
    if (options.mode == "pcsc") {
        PcscCard card;
        std::string error;
        if (!card.WaitForCard(error)) {
            std::fprintf(stderr, "velmora_end_to_end: %s\n", error.c_str());
            return 1;
        }
        return MeasureSales(options, "velmora_pcsc", sale + ", velmora_pcsc") && MeasureBarePcsc(options, card) ? 0 : 1;
    }
    std::fprintf(stderr, "velmora_end_to_end: unknown mode %s\n", options.mode.c_str());
    return 2;
}
