// The module's files: where they live and how they are written so that a process killed
// at any moment leaves either the previous or the new content. One implementation per
// system: state_store_unix.cpp, state_store_win.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorsim {

// QORSIM_HOME, else $XDG_STATE_HOME/qorsim, else ~/.local/state/qorsim; on Windows
// QORSIM_HOME, else %LOCALAPPDATA%\qorsim, else the local application data folder\qorsim.
std::optional<std::string> StateDirectory();

// A file in a directory, joined with the system's separator.
std::string FilePath(const std::string& directory, std::string_view name);

// Creates the directory and any missing parents (mode 0700 on Unix).
bool EnsureDirectory(const std::string& path);

// Whether the folder is this user's alone: on Unix owned by the user and not writable by the
// group or others; false with the reason otherwise. On Windows the folder's access control
// list decides, and the folder is taken as it is.
bool IsPrivateDirectory(const std::string& path, std::string& problem);

// Whether anything has this name: a file, a folder, or a link (also one that leads nowhere).
bool EntryExists(const std::string& path);
// The content of a regular file, read without following a link (a symbolic link, or on
// Windows any reparse point, is refused).
std::optional<std::string> ReadRegularFile(const std::string& path);

// Writes a temporary file beside the target ("<target>.XXXXXX", six letters and digits;
// mode 0600 from its creation on Unix), flushes it to the disk and renames it over the target.
bool WriteFileAtomically(const std::string& path, const std::string& content);

// Whether name is a temporary file that a writer of target made.
bool IsTemporaryFileOf(std::string_view name, std::string_view target);

// Removes the temporary files that a writer killed before its rename left beside these
// targets (file names in directory). Only safe while no other process writes there.
void RemoveLeftTemporaryFiles(const std::string& directory, const std::vector<std::string>& targets);

}  // namespace qorsim
