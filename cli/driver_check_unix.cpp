// Loading a driver or the library on Linux: dlopen, its dlerror, and the library's search
// path as the dynamic loader reports it (dlinfo RTLD_DI_SERINFO: LD_LIBRARY_PATH, the
// library's RUNPATH, the system's folders).
#include <dlfcn.h>
#include <link.h>

#include <filesystem>

#include "driver_check.h"

namespace velmora_cli {
namespace {

LoadAttempt TryLoad(const std::string& path) {
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        return {path, reason != nullptr ? reason : "dlopen failed"};
    }
    dlclose(handle);
    return {path, ""};
}

// The folders in which a dlopen by the library finds a bare name.
std::vector<std::string> LibrarySearchFolders(const void* libraryExport) {
    Dl_info info{};
    if (libraryExport == nullptr || dladdr(libraryExport, &info) == 0 || info.dli_fname == nullptr) return {};
    void* library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return {};
    std::vector<std::string> folders;
    Dl_serinfo size{};
    if (dlinfo(library, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        // Dl_serinfo ends in a flexible array: room for it and the names it points at.
        std::vector<Dl_serinfo> room(size.dls_size / sizeof(Dl_serinfo) + 1);
        Dl_serinfo* paths = room.data();
        paths->dls_size = size.dls_size;
        paths->dls_cnt = size.dls_cnt;
        if (dlinfo(library, RTLD_DI_SERINFO, paths) == 0) {
            for (unsigned i = 0; i < paths->dls_cnt; ++i) folders.emplace_back(paths->dls_serpath[i].dls_name);
        }
    }
    dlclose(library);
    return folders;
}

}  // namespace

DriverSearch SearchDriver(const std::string& name, const void* libraryExport) {
    DriverSearch search;
    search.fileName = name + ".so";
    if (name.find('/') != std::string::npos) {
        search.attempts.push_back(TryLoad(search.fileName));
        return search;
    }
    search.folders = LibrarySearchFolders(libraryExport);
    for (const std::string& folder : search.folders) {
        const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + search.fileName;
        std::error_code error;
        if (std::filesystem::exists(path, error)) search.attempts.push_back(TryLoad(path));
    }
    return search;
}

LoadAttempt TryLoadLibrary(const std::string& path) { return TryLoad(path); }

}  // namespace velmora_cli
