// Helpers for the files the program writes: a path's folder, why a file could not be made.
#pragma once

#include <string>

#include "system.h"

namespace velmora_cli {

// The folder that holds path's entry: "." for a bare file name.
std::string FolderOf(const std::string& path);

// Why a file could not be created at path, given the system's error: "its folder F does not
// exist" when that is why, else the system's text.
std::string CreationFailureText(const std::string& path, SystemErrorCode error);

}  // namespace velmora_cli
