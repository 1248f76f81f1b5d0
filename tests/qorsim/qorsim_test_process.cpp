// Another process on a state folder, for the emulator's tests: one that loads qorsim.so as a
// reader driver and follows commands, or a host that signs sales until it is killed.
//
// On Windows the DLLs are found beside the program.
//
//   qorsim_test_process driver[:<driver>] <folder>
//       One command a line on standard input, one answer a line on standard output:
//       load, unload ("ok" or a reason), debug (SET_DEBUG_MODE(1)), start (START_CARD's
//       result), select (CARD_APDU's result for the module application's SELECT),
//       send <command text> (CARD_APDU's result, a space and the answer text), quit.
//       The driver is qorsim unless another is named (driver:velmora_pcsc, another program
//       on a PC/SC reader).
//   qorsim_test_process sales <folder>
//       Loads VELMORA with qorsim as its driver and signs sales, writing the sale counter (C5)
//       of each on its own line as soon as it is received; "error <result>" ends the run.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "velmora.h"
#include "velmora_host.h"

namespace {

constexpr const char* kSelectApplication = "00 A4 04 0C 08 D2 76 00 01 48 51 4F 52";

#ifdef _WIN32
std::string InBinaryFolder(const std::string& name) { return name; }
// Lines end in a line feed alone, as on Unix.
void UseBinaryOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}
int WriteOut(const std::string& text) { return _write(1, text.data(), static_cast<unsigned>(text.size())); }
void SetHome(const char* folder) { _putenv_s("QORSIM_HOME", folder); }
#else
std::string InBinaryFolder(const std::string& name) { return std::string(QORSIM_TEST_BINARY_FOLDER) + "/" + name; }
void UseBinaryOutput() {}
int WriteOut(const std::string& text) { return static_cast<int>(write(STDOUT_FILENO, text.data(), text.size())); }
void SetHome(const char* folder) { setenv("QORSIM_HOME", folder, 1); }
#endif

// Unbuffered: a line the parent may read must be out before the next command or a kill.
void WriteLine(const std::string& text) {
    const std::string line = text + "\n";
    if (WriteOut(line) != static_cast<int>(line.size())) std::_Exit(3);
}

class Driver {
public:
    explicit Driver(std::string name) : name_(std::move(name)) {}

    std::string Load() {
        if (!library_.Open(InBinaryFolder(name_ + velmora_host::DriverSuffix()))) return library_.Error();
        if (!library_.Bind(startCard_, "START_CARD") || !library_.Bind(cardApdu_, "CARD_APDU") ||
            !library_.Bind(setDebugMode_, "SET_DEBUG_MODE")) {
            return "entry point missing";
        }
        return "ok";
    }

    std::string Unload() {
        library_.Close();
        return "ok";
    }

    std::string Perform(const std::string& command) {
        if (command == "load") return Load();
        if (command == "unload") return Unload();
        if (!library_.IsOpen()) return "not loaded";
        if (command == "debug") return std::to_string(setDebugMode_(1));
        if (command == "start") return std::to_string(startCard_());
        if (command == "select") {
            const char* response = nullptr;
            std::int32_t extra = 0;
            return std::to_string(cardApdu_(kSelectApplication, &response, &extra));
        }
        if (command.rfind("send ", 0) == 0) {
            const char* response = nullptr;
            std::int32_t extra = 0;
            const std::int32_t result = cardApdu_(command.substr(5).c_str(), &response, &extra);
            return std::to_string(result) + " " + (response != nullptr ? response : "");
        }
        return "unknown command " + command;
    }

private:
    std::string name_;
    velmora_host::DynamicLibrary library_;
    VelmoraStartCardFn startCard_ = nullptr;
    VelmoraCardApduFn cardApdu_ = nullptr;
    VelmoraDriverValueFn setDebugMode_ = nullptr;
};

int FollowCommands(const std::string& driverName) {
    Driver driver(driverName);
    for (std::string command; std::getline(std::cin, command) && command != "quit";) {
        WriteLine(driver.Perform(command));
    }
    return 0;
}

int SignSales() {
    velmora_host::DynamicLibrary library(InBinaryFolder(velmora_host::VelmoraFileName()));
    velmora_host::VelmoraExports api;
    std::string missing;
    if (!library.IsOpen() || !velmora_host::BindExports(library, api, &missing)) {
        std::fprintf(stderr, "cannot load VELMORA: %s%s\n", library.Error().c_str(), missing.c_str());
        return 2;
    }
    std::int32_t result = api.LOAD_INTERFACE(InBinaryFolder("qorsim").c_str());
    if (result == RC_OK) result = api.QOR_SET_USS("1900", "700", "0", "0", "0", "0", "N");
    std::string output(4096, '\0');
    // Bounded, so that a run whose parent is gone ends by itself.
    for (int sale = 0; result == RC_OK && sale < 100000; ++sale) {
        result = api.QOR_ADD_ITEM("", "", "bread", "", "", "250", "", "", "", "", "", "", "");
        if (result == RC_OK) {
            result = api.QOR_TRANSACTION("2024", "5", "17", "14", "30", "pos1", "N", "N", output.data());
        }
        if (result != RC_OK) break;
        const std::string records = output.c_str();
        const std::size_t counter = records.find("\nC5;");
        if (counter == std::string::npos) {
            std::fprintf(stderr, "no C5 record in:\n%s\n", records.c_str());
            return 2;
        }
        const std::size_t begin = counter + 4;
        WriteLine(records.substr(begin, records.find('\n', begin) - begin));
    }
    if (result == RC_OK) return 0;
    WriteLine("error " + std::to_string(result));
    std::fprintf(stderr, "the sale failed with %d: %s\n", static_cast<int>(result), output.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s driver[:<driver>]|sales <state folder>\n", argv[0]);
        return 2;
    }
    UseBinaryOutput();
    SetHome(argv[2]);
    const std::string mode = argv[1];
    if (mode == "driver") return FollowCommands("qorsim");
    if (mode.rfind("driver:", 0) == 0) return FollowCommands(mode.substr(7));
    if (mode == "sales") return SignSales();
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
