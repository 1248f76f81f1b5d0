// qorsim-vcard as the tests run it: a program started with arguments, its output in a file,
// signalled and waited for with a bound.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qorsim_test {

std::string VirtualCardPath();  // <bin>/qorsim-vcard

// A child process; killed (SIGKILL) and waited for when destroyed while it runs.
class Program {
public:
    Program() = default;
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Runs argv[0] (a path) with the process's environment; standard output and error go to
    // outputPath (its folder is made if need be). False when it cannot be started.
    bool Start(const std::vector<std::string>& argv, const std::string& outputPath);
    bool Running();
    void Signal(int signal) const;
    // Its exit status, 128 + the signal that ended it, or -1 while it still runs after the
    // timeout.
    int Wait(int timeoutMilliseconds);
    // SIGTERM, then SIGKILL if it has not ended after the timeout; its exit status.
    int Stop(int timeoutMilliseconds = 5000);
    // What it wrote so far.
    std::string Output() const;
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    std::string outputPath_;
};

}  // namespace qorsim_test
