// The journal's file, held open for one run: what the system does for it. One file per
// system implements this (journal_unix.cpp, journal_win.cpp); journal.cpp builds on it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "files.h"

namespace velmora_cli {

// The journal cannot be opened (cannotWrite) or is not a file a journal may be (refused):
// what() says why.
class JournalOpenFailure : public std::runtime_error {
public:
    JournalOpenFailure(const std::string& reason, bool refused) : std::runtime_error(reason), refused_(refused) {}
    bool Refused() const { return refused_; }

private:
    bool refused_;
};

class JournalFile {
public:
    // Opens path for reading and appending, and creates it readable and writable by its
    // owner only (Linux; on Windows it takes its folder's permissions). Never follows a
    // symbolic link (Windows: a reparse point) in its last part; refuses anything but a
    // regular (disk) file, and on Linux a file of another user or one that its group or
    // others can write. Throws JournalOpenFailure.
    explicit JournalFile(const std::string& path);
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    const std::string& Path() const { return path_; }

    // The lock that velmora processes take around an append and its repair. Blocks.
    void Lock();
    void Unlock() noexcept;

    // With the lock held. Each throws std::runtime_error naming the journal and the failure.
    std::uint64_t Size();
    std::string Read(std::uint64_t offset, std::size_t count);
    // Writes bytes at the file's end; returns how many were written before a failure, and
    // sets error when not all of them were.
    std::size_t WriteAtEnd(std::string_view bytes, SystemErrorCode& error);
    void TruncateTo(std::uint64_t size);
    void Flush();

    // A mark that this process holds while its sale is pending (slot is the pending line's
    // liveSlot): another run does not report a pending line whose mark is held. MarkLive is
    // false when another process holds that slot.
    bool MarkLive(std::uint32_t slot);
    void UnmarkLive(std::uint32_t slot) noexcept;
    bool IsLive(std::uint32_t slot);

private:
    std::string path_;
    std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE
};

// Holds the journal's lock for a scope.
class JournalLock {
public:
    explicit JournalLock(JournalFile& journal) : journal_(journal) { journal_.Lock(); }
    ~JournalLock() { journal_.Unlock(); }
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

private:
    JournalFile& journal_;
};

}  // namespace velmora_cli
