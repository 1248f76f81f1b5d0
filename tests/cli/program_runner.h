// Running the built velmora program (and zbarimg) as a separate process, as a person or a
// script does, with a fresh emulator state folder per test.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora_cli_test {

struct ProgramRun {
    int exitStatus = -1;  // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

struct RunOptions {
    // RLIMIT_FSIZE for the program, in bytes (SIGXFSZ ignored, so that a write beyond it fails
    // with EFBIG); negative: none.
    long long fileSizeLimit = -1;
    // Descriptors of ours passed to the program under the numbers given: {ours, theirs}.
    std::vector<std::pair<int, int>> descriptors;
};

// Runs program with the arguments and these variables added to the environment.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const Environment& environment = {}, const RunOptions& options = {});

// A program started and not yet waited for.
struct StartedProgram {
    pid_t pid = -1;
    std::string folder;  // where its output goes
};
StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const Environment& environment = {}, const RunOptions& options = {});
ProgramRun WaitForProgram(const StartedProgram& started);

// Two pipes for a handshake with a program: it writes a byte when it has reached a point,
// then waits for a byte from us (the proxy reader driver's PROXY_DRIVER_REACHED and
// PROXY_DRIVER_CONTINUE).
class Handshake {
public:
    Handshake();
    ~Handshake();
    Handshake(const Handshake&) = delete;
    Handshake& operator=(const Handshake&) = delete;

    // Passes the program's ends as descriptors 3 and 4, and names them in its environment.
    void PassTo(RunOptions& options, Environment& environment) const;
    // Closes our copies of the program's ends: call once the program is started, so that
    // Reached() sees the end of the pipe when the program ends without reaching the point.
    void CloseTheirEnds();
    // Waits until the program has reached the point: false when it ended before.
    bool Reached();
    // Lets the program go on.
    void Continue();

private:
    int reached_[2];
    int continue_[2];
};

std::string BinaryFolder();      // the build's bin folder, with a trailing "/"
std::string VelmoraProgram();    // <bin>/velmora
std::string ZbarimgProgram();

// A fresh, empty folder under the build tree for this test.
std::string FreshFolder(const std::string& name);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace velmora_cli_test
