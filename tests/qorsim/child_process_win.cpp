// Other processes for the tests on Windows: CreateProcessW with anonymous pipes, read as far
// as PeekNamedPipe shows data (they have no waiting with a timeout), TerminateProcess.
#include <windows.h>

#include <chrono>

#include "qorsim/qorsim_support.h"
#include "support/quoted_argument.h"

namespace qorsim_test {
namespace {

// A null handle marks closed, so repeated calls and the destructor never close the same handle
// twice.
void CloseHandleOnce(void*& handle) {
    if (handle != nullptr) CloseHandle(handle);
    handle = nullptr;
}

std::wstring ProgramBesideThisOne(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + name;
}

// A pipe whose other end the child inherits.
bool CreatePipeForChild(HANDLE& parentEnd, HANDLE& childEnd, bool childReads) {
    // Both ends start inheritable. The parent's end is then made non-inheritable, otherwise the
    // child would hold a copy of it and its stdin would never end. The result is true only if both
    // calls succeed.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return false;
    // For the child's stdin the child reads, so the parent keeps the write end; for stdout and
    // stderr it is the other way round.
    parentEnd = childReads ? writeEnd : readEnd;
    childEnd = childReads ? readEnd : writeEnd;
    return SetHandleInformation(parentEnd, HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (process_ != nullptr) Kill();
    CloseHandleOnce(input_);
    CloseHandleOnce(output_);
    CloseHandleOnce(errors_);
}

// Parent ends are stored even on failure, so the destructor closes them. The child ends travel
// through STARTUPINFO with handle inheritance on, and are closed here afterwards so the parent's
// reads fail once the child exits. CreateProcessW may modify the command line buffer, hence the
// non-const wstring.
bool ChildProcess::Start(const std::string& mode, const std::string& folder) {
    HANDLE input = nullptr, output = nullptr, errors = nullptr;
    HANDLE childInput = nullptr, childOutput = nullptr, childErrors = nullptr;
    const bool piped = CreatePipeForChild(input, childInput, true) && CreatePipeForChild(output, childOutput, false) &&
                       CreatePipeForChild(errors, childErrors, false);
    input_ = input;
    output_ = output;
    errors_ = errors;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childErrors;
    const std::wstring program = ProgramBesideThisOne(L"qorsim_test_process.exe");
    std::wstring commandLine = L"qorsim_test_process.exe " + velmora_test::QuotedArgument<wchar_t>(mode) + L" " +
                               velmora_test::QuotedArgument<wchar_t>(folder);
    PROCESS_INFORMATION created{};
    // Only attempted when all three pipes were created.
    const bool started = piped && CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                                 nullptr, nullptr, &startup, &created);
    for (HANDLE childEnd : {childInput, childOutput, childErrors}) {
        if (childEnd != nullptr) CloseHandle(childEnd);
    }
    if (!started) return false;
    // Only the process handle is kept, for waiting and reading the exit code.
    CloseHandle(created.hThread);
    process_ = created.hProcess;
    return true;
}

// PeekNamedPipe is used so that ReadFile asks only for bytes already there and does not block.
// Returns after a pass that read data or closed a pipe, when both pipes are closed, or at the
// deadline; otherwise it sleeps 2 ms and tries again. Example: with timeout 0, exactly one pass is
// made.
void ChildProcess::Pump(int timeoutMilliseconds) {
    // For a negative timeout this deadline is ignored, because the check below requires
    // timeoutMilliseconds >= 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    void** pipes[2] = {&output_, &errors_};
    std::string* buffers[2] = {&outputBuffer_, &errorBuffer_};
    for (;;) {
        bool progress = false;
        for (int i = 0; i < 2; ++i) {
            if (*pipes[i] == nullptr) continue;
            DWORD available = 0;
            if (!PeekNamedPipe(*pipes[i], nullptr, 0, nullptr, &available, nullptr)) {
                CloseHandleOnce(*pipes[i]);  // the child's end is closed: the end of its output
                progress = true;
                continue;
            }
            if (available == 0) continue;
            // Sized to exactly what is available, so ReadFile returns at once.
            std::string chunk(available, '\0');
            DWORD count = 0;
            if (ReadFile(*pipes[i], chunk.data(), available, &count, nullptr)) {
                buffers[i]->append(chunk.data(), count);
            } else {
                CloseHandleOnce(*pipes[i]);
            }
            progress = true;
        }
        const bool open = output_ != nullptr || errors_ != nullptr;
        if (progress || !open) return;
        if (timeoutMilliseconds >= 0 && std::chrono::steady_clock::now() >= deadline) return;
        Sleep(2);
    }
}

bool ChildProcess::OutputOpen() const { return output_ != nullptr; }

// True only when the whole text was written; after Finish or Kill, input_ is null and this returns
// false.
bool ChildProcess::WriteInput(const std::string& text) {
    DWORD written = 0;
    return input_ != nullptr && WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// Drains both pipes first, then waits for the process, stores its exit code in status_ and closes
// the handle. With no process, status_ is left unchanged.
void ChildProcess::Wait() {
    while (output_ != nullptr || errors_ != nullptr) Pump(-1);
    if (process_ == nullptr) return;
    WaitForSingleObject(process_, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process_, &exitCode);
    status_ = static_cast<int>(exitCode);
    CloseHandleOnce(process_);
}

// Exit code 137 makes Finish return the same number the POSIX version computes for a SIGKILL
// death.
void ChildProcess::Kill() {
    constexpr UINT kKilled = 128 + 9;  // as a shell reports SIGKILL
    if (process_ != nullptr) TerminateProcess(process_, kKilled);
    CloseHandleOnce(input_);
    Wait();
}

// Closing input lets the child see end of input. status_ already is the exit code, so it is
// returned as it stands.
int ChildProcess::Finish() {
    CloseHandleOnce(input_);
    Wait();
    return status_;
}

}  // namespace qorsim_test
