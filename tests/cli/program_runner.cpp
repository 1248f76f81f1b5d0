#include "program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmora_cli_test {

StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const Environment& environment, const RunOptions& options) {
    // The output goes to files: two pipes read one after the other could fill up and stall.
    StartedProgram started;
    started.folder = FreshFolder("run");
    const std::string outPath = started.folder + "/out";
    const std::string errPath = started.folder + "/err";
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    started.pid = fork();
    if (started.pid < 0) throw std::runtime_error("fork failed");
    if (started.pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) _exit(126);
        // Out of the way of the numbers they are to take first, then under those numbers.
        std::vector<std::pair<int, int>> passed;
        for (const auto& [ours, theirs] : options.descriptors) passed.push_back({fcntl(ours, F_DUPFD, 100), theirs});
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& [high, theirs] : passed) {
            if (high < 0 || dup2(high, theirs) < 0) _exit(126);
            close(high);
        }
        if (options.fileSizeLimit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return started;
}

ProgramRun WaitForProgram(const StartedProgram& started) {
    int status = 0;
    while (waitpid(started.pid, &status, 0) < 0) {
    }
    ProgramRun run;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadFile(started.folder + "/out");
    run.err = ReadFile(started.folder + "/err");
    std::filesystem::remove_all(started.folder);
    return run;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const Environment& environment, const RunOptions& options) {
    return WaitForProgram(StartProgram(program, arguments, environment, options));
}

Handshake::Handshake() {
    if (pipe2(reached_, O_CLOEXEC) != 0 || pipe2(continue_, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make the handshake's pipes");
    }
}

Handshake::~Handshake() {
    for (int end : {reached_[0], reached_[1], continue_[0], continue_[1]}) {
        if (end >= 0) close(end);
    }
}

void Handshake::PassTo(RunOptions& options, Environment& environment) const {
    options.descriptors.push_back({reached_[1], 3});
    options.descriptors.push_back({continue_[0], 4});
    environment.push_back({"PROXY_DRIVER_REACHED", "3"});
    environment.push_back({"PROXY_DRIVER_CONTINUE", "4"});
}

void Handshake::CloseTheirEnds() {
    close(reached_[1]);
    close(continue_[0]);
    reached_[1] = continue_[0] = -1;
}

bool Handshake::Reached() {
    char byte = 0;
    ssize_t got = 0;
    while ((got = read(reached_[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    return got == 1;
}

void Handshake::Continue() {
    // A program that has ended (killed) reads no more: the write fails, and the SIGPIPE it
    // raises is taken here instead of ending the test.
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    ssize_t written = 0;
    while ((written = write(continue_[1], "C", 1)) < 0 && errno == EINTR) {
    }
    if (written < 0 && errno == EPIPE) {
        const timespec now{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

std::string BinaryFolder() { return VELMORA_TEST_BINARY_FOLDER "/"; }
std::string VelmoraProgram() { return BinaryFolder() + "velmora"; }
std::string ZbarimgProgram() { return VELMORA_ZBARIMG; }

std::string FreshFolder(const std::string& name) {
    static int counter = 0;
    const std::filesystem::path folder = std::filesystem::path(VELMORA_TEST_WORK_FOLDER) /
                                         (name + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

}  // namespace velmora_cli_test
