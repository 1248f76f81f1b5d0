// Helpers for the files the program writes: the system's words for a failure, a path's folder.
#pragma once

#include <string>

namespace velmora_cli {

#ifdef _WIN32
using SystemErrorCode = unsigned long;  // GetLastError()
#else
using SystemErrorCode = int;  // errno
#endif

// The system's text for the error, without a line end or a closing full stop.
std::string SystemErrorText(SystemErrorCode error);

// The folder that holds path's entry: "." for a bare file name.
std::string FolderOf(const std::string& path);

// Why a file could not be created at path, given the system's error: "its folder F does not
// exist" when that is why, else the system's text.
std::string CreationFailureText(const std::string& path, SystemErrorCode error);

}  // namespace velmora_cli
