// The journal's file on Windows: byte-range locks (LockFileEx) far beyond the file's end, where
// their mandatory nature stops no read or write; the system releases them when the process ends.
#include <windows.h>

#include <algorithm>

#include "journal_file.h"

namespace velmora_cli {
namespace {

// Same layout as on Linux: the append byte at 2^61, slot n's mark at 2^62 + n.
constexpr std::uint64_t kAppendLockByte = std::uint64_t{1} << 61;
constexpr std::uint64_t kLiveMarkBase = std::uint64_t{1} << 62;

HANDLE FileHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Splits a 64-bit offset into the two DWORD halves: 2^62 gives Offset 0 and OffsetHigh 0x40000000.
OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

std::runtime_error Failure(const std::string& what, const std::string& path, DWORD error) {
    return std::runtime_error("cannot " + what + " the journal " + path + ": " + SystemErrorText(error));
}

// Takes one byte exclusively; with flags 0 LockFileEx waits until it is granted, with
// LOCKFILE_FAIL_IMMEDIATELY it fails at once when another holder has it.
bool LockByte(HANDLE file, std::uint64_t byte, DWORD flags) {
    OVERLAPPED position = At(byte);
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &position) != 0;
}

// The result is ignored so that release paths cannot throw.
void UnlockByte(HANDLE file, std::uint64_t byte) noexcept {
    OVERLAPPED position = At(byte);
    UnlockFileEx(file, 0, 1, 0, &position);
}

}  // namespace

JournalFile::JournalFile(const std::string& path) : path_(path), handle_(0) {
    if (path.empty()) throw JournalOpenFailure("no file name given", false);
    // FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link or junction is opened itself, and refused.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw JournalOpenFailure(CreationFailureText(path, GetLastError()), false);
    }
    // The handle is stored before the checks; a refusal closes it itself, since a throwing
    // constructor runs no destructor.
    handle_ = reinterpret_cast<std::intptr_t>(file);
    std::string why;
    BY_HANDLE_FILE_INFORMATION information{};
    // The file type is checked before anything else, since devices, pipes and consoles are not
    // FILE_TYPE_DISK.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        why = "it is a device, not a file on a disk";
    } else if (!GetFileInformationByHandle(file, &information)) {
        // A handle whose information cannot be read is refused as well, with the system's text as
        // the reason.
        why = SystemErrorText(GetLastError());
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        why = "it is a symbolic link or another reparse point";
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        why = "it is a folder";
    }
    if (!why.empty()) {
        CloseHandle(file);
        throw JournalOpenFailure(why, true);
    }
}

JournalFile::~JournalFile() { CloseHandle(FileHandle(handle_)); }

void JournalFile::Lock() {
    // Flags 0: waits for the append byte like the Linux lock.
    if (!LockByte(FileHandle(handle_), kAppendLockByte, 0)) throw Failure("lock", path_, GetLastError());
}

void JournalFile::Unlock() noexcept { UnlockByte(FileHandle(handle_), kAppendLockByte); }

// GetFileSizeEx reads the size from the handle, so it matches the file that was opened.
std::uint64_t JournalFile::Size() {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(FileHandle(handle_), &size)) throw Failure("measure", path_, GetLastError());
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::string JournalFile::Read(std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED position = At(offset + done);
        DWORD got = 0;
        // ReadFile takes a DWORD count, so each call reads at most 1 MiB and the loop continues at
        // the next offset.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1 << 20));
        if (!ReadFile(FileHandle(handle_), bytes.data() + done, chunk, &got, &position)) {
            const DWORD error = GetLastError();
            // Reading at or past the end with an explicit offset reports ERROR_HANDLE_EOF, which
            // ends the read with the bytes so far.
            if (error == ERROR_HANDLE_EOF) break;
            throw Failure("read", path_, error);
        }
        if (got == 0) break;
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

std::size_t JournalFile::WriteAtEnd(std::string_view bytes, SystemErrorCode& error) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // Offset FFFFFFFF:FFFFFFFF writes at the file's end, whatever its size now.
        OVERLAPPED position{};
        position.Offset = 0xFFFFFFFF;
        position.OffsetHigh = 0xFFFFFFFF;
        DWORD count = 0;
        // At most 1 MiB per WriteFile call, as for reads.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        if (!WriteFile(FileHandle(handle_), bytes.data() + written, chunk, &count, &position) || count == 0) {
            error = GetLastError();
            // A call that wrote nothing may leave no error code; ERROR_WRITE_FAULT makes sure the
            // caller sees one.
            if (error == ERROR_SUCCESS) error = ERROR_WRITE_FAULT;
            break;
        }
        written += count;
    }
    return written;
}

void JournalFile::TruncateTo(std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    // Setting the end of file cuts the file back to size, which takes back bytes appended after
    // it.
    if (!SetFileInformationByHandle(FileHandle(handle_), FileEndOfFileInfo, &end, sizeof end)) {
        throw Failure("repair", path_, GetLastError());
    }
}

void JournalFile::Flush() {
    if (!FlushFileBuffers(FileHandle(handle_))) throw Failure("flush", path_, GetLastError());
}

bool JournalFile::MarkLive(std::uint32_t slot) {
    // Non-blocking, so a slot held elsewhere gives false at once.
    return LockByte(FileHandle(handle_), kLiveMarkBase + slot, LOCKFILE_FAIL_IMMEDIATELY);
}

void JournalFile::UnmarkLive(std::uint32_t slot) noexcept { UnlockByte(FileHandle(handle_), kLiveMarkBase + slot); }

bool JournalFile::IsLive(std::uint32_t slot) {
    // Tests a mark by trying to take it: success means no one held it, so it is released again and
    // the answer is false.
    if (!LockByte(FileHandle(handle_), kLiveMarkBase + slot, LOCKFILE_FAIL_IMMEDIATELY)) {
        const DWORD error = GetLastError();
        // Both codes mean the byte is held by another; any other failure is an error rather than
        // an answer.
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return true;
        throw Failure("read the locks of", path_, error);
    }
    UnlockByte(FileHandle(handle_), kLiveMarkBase + slot);
    return false;
}

}  // namespace velmora_cli
