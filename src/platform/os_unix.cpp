#include <dlfcn.h>
#include <langinfo.h>
#include <locale.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace velmora::platform {

LibraryHandle LoadDriverLibrary(std::string_view name) {
    const std::string fileName = std::string(name) + ".so";
    return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindEntryPoint(LibraryHandle library, const char* entryPointName) {
    return dlsym(library, entryPointName);
}

void FreeDriverLibrary(LibraryHandle library) noexcept { dlclose(library); }

namespace {

// The locale the environment names for numbers; the host's own setlocale state is not ours
// to read or change.
const char* NumericLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "C";
}

}  // namespace

NumberFormat ReadUserNumberFormat() {
    NumberFormat format;
    locale_t numeric = newlocale(LC_NUMERIC_MASK, NumericLocaleName(), static_cast<locale_t>(0));
    if (numeric == static_cast<locale_t>(0)) return format;
    const char* decimal = nl_langinfo_l(RADIXCHAR, numeric);
    const char* thousands = nl_langinfo_l(THOUSEP, numeric);
    if (decimal != nullptr && decimal[0] != '\0') format.decimalSeparator = decimal;
    format.thousandsSeparator = thousands != nullptr ? thousands : "";
    freelocale(numeric);
    return format;
}

namespace {

pthread_mutex_t libraryLock = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

void LockLibrary() noexcept { pthread_mutex_lock(&libraryLock); }

void UnlockLibrary() noexcept { pthread_mutex_unlock(&libraryLock); }

std::uintptr_t CurrentThreadId() noexcept {
    // pthread_t is an integer or a pointer on the systems we build for; either converts.
    return (std::uintptr_t)pthread_self();
}

namespace {

// A file that only its owner, the user, can change; never a FIFO, a device or a folder.
bool IsOwnRegularFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

FileHandle OpenFileNamedByVariable(const char* variable) noexcept {
    const char* path = std::getenv(variable);
    if (path == nullptr || path[0] == '\0') return nullptr;
    // Never through a symbolic link; non-blocking, so that a FIFO cannot hold up the open
    // (and the library's load) until its other end is opened.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return nullptr;
    struct stat info {};
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !IsOwnRegularFile(info) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    // The descriptor travels in the handle, offset by one so that descriptor 0 is not null.
    return reinterpret_cast<FileHandle>(static_cast<std::intptr_t>(fd) + 1);
}

void AppendToFile(FileHandle file, std::string_view bytes) noexcept {
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(file) - 1);
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void CloseFile(FileHandle file) noexcept { close(static_cast<int>(reinterpret_cast<std::intptr_t>(file) - 1)); }

std::string TraceLinePrefix() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ pid %ld tid %ld", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(now.tv_nsec / 1000000), static_cast<long>(getpid()),
                  static_cast<long>(syscall(SYS_gettid)));
    return text;
}

}  // namespace velmora::platform
