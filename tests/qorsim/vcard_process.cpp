#include "qorsim/vcard_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace qorsim_test {

std::string VirtualCardPath() { return std::string(QORSIM_TEST_BINARY_FOLDER) + "/qorsim-vcard"; }

Program::~Program() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Wait(-1);
    }
}

bool Program::Start(const std::vector<std::string>& argv, const std::string& outputPath) {
    outputPath_ = outputPath;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(outputPath).parent_path(), ignored);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> arguments = argv;
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) pid_ = -1;
    return spawned == 0;
}

bool Program::Running() { return Wait(0) == -1; }

void Program::Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
}

int Program::Wait(int timeoutMilliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (pid_ > 0) {
        const pid_t ended = waitpid(pid_, &status_, timeoutMilliseconds < 0 ? 0 : WNOHANG);
        if (ended == pid_) {
            pid_ = -1;
            break;
        }
        if (ended < 0 && errno != EINTR) return -1;
        if (timeoutMilliseconds >= 0 && std::chrono::steady_clock::now() >= deadline) return -1;
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

int Program::Stop(int timeoutMilliseconds) {
    Signal(SIGTERM);
    const int status = Wait(timeoutMilliseconds);
    if (status != -1) return status;
    Signal(SIGKILL);
    return Wait(-1);
}

std::string Program::Output() const {
    std::ifstream in(outputPath_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qorsim_test
