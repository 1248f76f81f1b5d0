#include "folder_lock.h"

#include <windows.h>

#include "state_store.h"
#include "windows_text.h"

namespace qorsim {
namespace {

constexpr const char* kLockFile = "lock";

}  // namespace

bool FolderLock::Acquire(const std::string& directory, std::string& problem) {
    // Byte-range locks belong to a handle: a second handle of this process would be refused.
    if (HeldByThisProcess() && directory == directory_) return true;
    Release();
    const std::string path = FilePath(directory, kLockFile);
    const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        problem = "cannot open the lock file " + path + ": " + ErrorText(GetLastError());
        return false;
    }
    // The whole file, without waiting; Windows lets go of it when the handle is closed or the
    // process ends, also when it is killed.
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        problem = error == ERROR_LOCK_VIOLATION ? "the state folder " + directory + " is in use by another process"
                                                : "cannot lock " + path + ": " + ErrorText(error);
        return false;
    }
    file_ = file;
    directory_ = directory;
    return true;
}

void FolderLock::Release() noexcept {
    if (file_ == nullptr) return;
    OVERLAPPED whole{};
    UnlockFileEx(file_, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file_);
    file_ = nullptr;
    directory_.clear();
}

// No process on Windows inherits another's memory, so a held lock is always this process's.
bool FolderLock::HeldByThisProcess() const noexcept { return file_ != nullptr; }

}  // namespace qorsim
