// The journal's file on Linux: open file description locks (F_OFD_SETLK), which belong to
// this open file and are released when it closes or the process ends, whatever the signal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "journal_file.h"

namespace velmora_cli {
namespace {

// Lock bytes far beyond any journal's end: one for appends, one per live pending sale.
constexpr off_t kAppendLockByte = off_t{1} << 61;
// Slot n's mark is the single byte kLiveMarkBase + n: slot 5 locks byte 2^62 + 5, and even the
// largest 32-bit slot stays below 2^62 + 2^32, so no mark can overlap the append byte at 2^61.
constexpr off_t kLiveMarkBase = off_t{1} << 62;

// The descriptor is stored in the shared intptr_t handle so that journal_file.h needs no system
// header.
int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

std::runtime_error Failure(const std::string& what, const std::string& path, int error) {
    return std::runtime_error("cannot " + what + " the journal " + path + ": " + SystemErrorText(error));
}

// Keeps the permission, setuid, setgid and sticky bits as four octal digits, so a file type field
// of 0100664 prints as "0664".
std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why the open file may not be a journal, or "" when it may.
std::string WhyRefused(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return S_ISCHR(info.st_mode)    ? "it is a character device, not a regular file"
               : S_ISFIFO(info.st_mode) ? "it is a named pipe, not a regular file"
               : S_ISSOCK(info.st_mode) ? "it is a socket, not a regular file"
                                        : "it is not a regular file";
    }
    if (info.st_uid != geteuid()) return "it belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "its group or other users can write it (mode " + OctalMode(info.st_mode) + ")";
    }
    return "";
}

bool SetLock(int file, short type, off_t byte, bool wait) {
    // Zero-initialising the struct also leaves l_pid at 0, which open file description locks
    // require.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    // EINTR is retried; without wait, a lock held by another open file fails at once and the
    // caller gets false.
    while (fcntl(file, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

JournalFile::JournalFile(const std::string& path) : path_(path), handle_(-1) {
    if (path.empty()) throw JournalOpenFailure("no file name given", false);
    // O_NONBLOCK: a named pipe must not stall the open; it is refused below.
    constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool created = false;
    int file = -1;
    // EEXIST: another process created it meanwhile; then it is opened as it is.
    for (int attempt = 0; attempt < 8 && file < 0; ++attempt) {
        // An existing file is opened first; only on ENOENT is it created with O_EXCL, and EEXIST
        // sends the loop back to opening what another process just made, for at most eight rounds.
        file = open(path.c_str(), kFlags);
        if (file >= 0 || errno != ENOENT) break;
        file = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
        // Only a file this call created gets its folder flushed below.
        created = file >= 0;
        if (file < 0 && errno != EEXIST) break;
    }
    if (file < 0) {
        const int error = errno;
        struct stat link {};
        // O_NOFOLLOW reports a link in the last part as ELOOP; lstat tells that case apart from
        // other ELOOP causes so it can be refused rather than called unwritable.
        if (error == ELOOP && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            throw JournalOpenFailure("it is a symbolic link", true);
        }
        throw JournalOpenFailure(CreationFailureText(path, error), false);
    }
    handle_ = file;
    struct stat info {};
    if (fstat(file, &info) != 0) {
        const int error = errno;
        // The constructor throws, so the destructor will not run: each failing path closes the
        // descriptor itself.
        close(file);
        throw JournalOpenFailure(SystemErrorText(error), false);
    }
    if (const std::string why = WhyRefused(info); !why.empty()) {
        close(file);
        throw JournalOpenFailure(why, true);
    }
    if (created) {
        // The new file's name lives in its folder: flush that too.
        const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // error is 0 only when the folder opened and fsync succeeded; either failure keeps its
        // errno.
        const int error = folder < 0 ? errno : (fsync(folder) == 0 ? 0 : errno);
        if (folder >= 0) close(folder);
        if (error != 0) {
            close(file);
            throw JournalOpenFailure("its folder cannot be flushed: " + SystemErrorText(error), false);
        }
    }
}

JournalFile::~JournalFile() { close(Descriptor(handle_)); }

void JournalFile::Lock() {
    // Blocks until every other open file of the journal has released the append byte.
    if (!SetLock(Descriptor(handle_), F_WRLCK, kAppendLockByte, true)) throw Failure("lock", path_, errno);
}

// Releasing cannot fail in a way the caller could act on, so the result is ignored.
void JournalFile::Unlock() noexcept { SetLock(Descriptor(handle_), F_UNLCK, kAppendLockByte, false); }

std::uint64_t JournalFile::Size() {
    struct stat info {};
    if (fstat(Descriptor(handle_), &info) != 0) throw Failure("measure", path_, errno);
    return static_cast<std::uint64_t>(info.st_size);
}

std::string JournalFile::Read(std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        // pread leaves the file offset alone, which matters because writes rely on O_APPEND.
        const ssize_t got = pread(Descriptor(handle_), bytes.data() + done, count - done,
                                  static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Failure("read", path_, errno);
        // A zero count means the end of the file: the result is then shorter than count.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

std::size_t JournalFile::WriteAtEnd(std::string_view bytes, SystemErrorCode& error) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(Descriptor(handle_), bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        // A write that returns 0 would loop forever, so it ends the loop as EIO.
        if (count <= 0) {
            error = count < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    return written;
}

void JournalFile::TruncateTo(std::uint64_t size) {
    if (ftruncate(Descriptor(handle_), static_cast<off_t>(size)) != 0) throw Failure("repair", path_, errno);
}

void JournalFile::Flush() {
    if (fsync(Descriptor(handle_)) != 0) throw Failure("flush", path_, errno);
}

// Non-blocking: a slot another process holds gives false, and the caller tries another slot.
bool JournalFile::MarkLive(std::uint32_t slot) {
    return SetLock(Descriptor(handle_), F_WRLCK, kLiveMarkBase + slot, false);
}

void JournalFile::UnmarkLive(std::uint32_t slot) noexcept {
    SetLock(Descriptor(handle_), F_UNLCK, kLiveMarkBase + slot, false);
}

// Asks without taking the lock; a mark held through this same open file does not conflict, so only
// marks of other open files count as live.
bool JournalFile::IsLive(std::uint32_t slot) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLiveMarkBase + slot;
    lock.l_len = 1;
    if (fcntl(Descriptor(handle_), F_OFD_GETLK, &lock) != 0) throw Failure("read the locks of", path_, errno);
    return lock.l_type != F_UNLCK;
}

}  // namespace velmora_cli
