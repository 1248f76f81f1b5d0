#include "folder_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "state_store.h"

namespace qorsim {
namespace {

constexpr const char* kLockFile = "lock";

}  // namespace

bool FolderLock::Acquire(const std::string& directory, std::string& problem) {
    // A second descriptor of this process would conflict with the first one's lock.
    if (HeldByThisProcess() && directory == directory_) return true;
    Release();
    const std::string path = FilePath(directory, kLockFile);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        problem = "cannot open the lock file " + path + ": " + std::strerror(errno);
        return false;
    }
    int locked = 0;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        close(fd);
        problem = error == EWOULDBLOCK ? "the state folder " + directory + " is in use by another process"
                                       : "cannot lock " + path + ": " + std::strerror(error);
        return false;
    }
    fd_ = fd;
    owner_ = getpid();
    directory_ = directory;
    return true;
}

void FolderLock::Release() noexcept {
    if (fd_ < 0) return;
    // A forked child shares the parent's open lock file: unlocking it would free the parent's
    // folder, so the child only drops its copy.
    if (owner_ == getpid()) flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
    owner_ = 0;
    directory_.clear();
}

bool FolderLock::HeldByThisProcess() const noexcept { return fd_ >= 0 && owner_ == getpid(); }

}  // namespace qorsim
