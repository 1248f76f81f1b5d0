// Other processes for the tests on Unix: posix_spawn with pipes, poll, SIGKILL.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "qorsim/qorsim_support.h"

// Passed to posix_spawn so the child gets this process's current environment.
extern char** environ;

namespace qorsim_test {

namespace {

// Setting -1 marks the descriptor closed, so the destructor and later calls never close it twice;
// the other methods test for -1.
void CloseDescriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

// A child still running is killed, and Kill also reaps it through Wait; any descriptors left open
// are then closed.
ChildProcess::~ChildProcess() {
    if (pid_ > 0) Kill();
    CloseDescriptor(input_);
    CloseDescriptor(output_);
    CloseDescriptor(errors_);
}

// O_CLOEXEC keeps every pipe end out of the child except the three dup2 copies that become its
// stdin, stdout and stderr. The parent closes the child's ends after spawning, so its reads see
// end of file once the child exits. argv is program, mode, folder.
bool ChildProcess::Start(const std::string& mode, const std::string& folder) {
    int input[2], output[2], errors[2];
    if (pipe2(input, O_CLOEXEC) != 0) return false;
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    std::string program = std::string(QORSIM_TEST_BINARY_FOLDER) + "/qorsim_test_process";
    std::string modeArgument = mode;
    std::string folderArgument = folder;
    // posix_spawn takes char*, so writable copies of the arguments are passed through data().
    char* argv[] = {program.data(), modeArgument.data(), folderArgument.data(), nullptr};
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    close(errors[1]);
    input_ = input[1];
    output_ = output[0];
    errors_ = errors[0];
    // Reset on failure, so the destructor and Wait do not treat a failed spawn as a running child.
    if (spawned != 0) pid_ = -1;
    return spawned == 0;
}

// Waits up to the timeout (-1 means forever) for either pipe. It then reads at most 4096 bytes
// from each pipe that is ready and appends them to that pipe's buffer. A pipe at end of file or
// with a read error is closed.
void ChildProcess::Pump(int timeoutMilliseconds) {
    pollfd fds[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    // On timeout or a poll error, nothing is read.
    if (poll(fds, 2, timeoutMilliseconds) <= 0) return;
    std::string* buffers[2] = {&outputBuffer_, &errorBuffer_};
    int* descriptors[2] = {&output_, &errors_};
    for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        char chunk[4096];
        const ssize_t count = read(*descriptors[i], chunk, sizeof chunk);
        // A count of 0 is end of file. A read interrupted by EINTR leaves the descriptor open for
        // the next call.
        if (count > 0) {
            buffers[i]->append(chunk, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            CloseDescriptor(*descriptors[i]);  // poll skips negative descriptors
        }
    }
}

bool ChildProcess::OutputOpen() const { return output_ >= 0; }

// Only a single write is made, so a short write counts as failure. After Finish or Kill, input_ is
// -1 and this returns false.
bool ChildProcess::WriteInput(const std::string& text) {
    return input_ >= 0 && write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Both pipes are drained to end of file before reaping, so the child never blocks on a full pipe.
// waitpid is retried when interrupted, and status_ keeps the raw wait status.
void ChildProcess::Wait() {
    while (output_ >= 0 || errors_ >= 0) Pump(-1);
    while (pid_ > 0 && waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

void ChildProcess::Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    CloseDescriptor(input_);
    Wait();
}

// Closing stdin tells the child its input has ended. A signal death is reported as 128 plus the
// signal, so SIGKILL (9) gives 137, the code the Windows Kill uses.
int ChildProcess::Finish() {
    CloseDescriptor(input_);
    Wait();
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

}  // namespace qorsim_test
