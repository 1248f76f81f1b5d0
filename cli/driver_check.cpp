#include "driver_check.h"

#include <algorithm>

namespace velmora_cli {
namespace {

// The name without its folder: "velmora_pcsc" for "/opt/drivers/velmora_pcsc".
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

bool Lists(const std::string& list, const std::string& name) {
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(',', start), list.size());
        if (list.compare(start, end - start, name) == 0) return true;
        start = end + 1;
    }
    return false;
}

struct ProjectDriver {
    const char* name;
    const char* what;
    const char* option;   // the build's option
    const char* package;  // the Debian package that installs it
};
constexpr ProjectDriver kProjectDrivers[] = {
    {"qorsim", "the module emulator", "-DVELMORA_QORSIM=ON", "velmora-tools"},
    {"velmora_pcsc", "the PC/SC reader driver", "-DVELMORA_PCSC=ON (it needs libpcsclite-dev)", "libvelmora1"},
};

}  // namespace

std::vector<std::string> ExplainDriverLoadFailure(const std::string& name, const DriverSearch& search,
                                                  const std::string& programFolder, bool libraryBesideProgram,
                                                  const std::string& builtDrivers) {
    std::vector<std::string> lines;
    for (const LoadAttempt& attempt : search.attempts) {
        lines.push_back(attempt.reason.empty()
                            ? attempt.path + " loads when this program loads it: the library could not load it "
                                             "from where it looked"
                            : "the system's loader cannot load " + attempt.path + ": " + attempt.reason);
    }
    const bool bare = !search.folders.empty() || name.find_first_of("/\\") == std::string::npos;
    if (!search.attempts.empty() || !bare) return lines;
    lines.push_back("no folder the library searches holds " + search.fileName +
                    (search.folders.empty() ? std::string() : ": " + Joined(search.folders)));
    for (const ProjectDriver& driver : kProjectDrivers) {
        if (name != driver.name) continue;
        const std::string which = std::string(driver.name) + ", " + driver.what + ",";
        if (!Lists(builtDrivers, driver.name)) {
            lines.push_back(which + " was not built: this velmora was configured without it (" + driver.option + ")");
        } else if (libraryBesideProgram) {
            std::string build = programFolder;
            while (!build.empty() && (build.back() == '/' || build.back() == '\\')) build.pop_back();
            build = build.substr(0, build.find_last_of("/\\") == std::string::npos ? 0 : build.find_last_of("/\\"));
            lines.push_back(which + " was not built: " + search.fileName + " is not beside velmora in " +
                            programFolder + "; build it with: cmake --build " + (build.empty() ? "." : build) +
                            " --target " + driver.name);
        } else {
            lines.push_back(which + " is not installed: it comes with the package " + driver.package);
        }
    }
    return lines;
}

const char* BuiltDrivers() { return VELMORA_CLI_BUILT_DRIVERS; }

std::string DebugHint(const std::string& driver) {
    const std::string name = BaseName(driver);
    std::string what = "what it does with them is the driver's";
    if (name == "qorsim") what = "the emulator writes them to standard error";
    if (name == "velmora_pcsc") what = "velmora_pcsc writes its trace to standard error";
    return "--debug asks the reader driver " + (name.empty() ? std::string("(none given)") : name) +
           " to log its exchanges (" + what + ")";
}

}  // namespace velmora_cli
