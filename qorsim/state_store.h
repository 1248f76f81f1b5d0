// The module's files: where they live and how they are written so that a process killed
// at any moment leaves either the previous or the new content.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qorsim {

// QORSIM_HOME, else $XDG_STATE_HOME/qorsim, else ~/.local/state/qorsim.
std::optional<std::string> StateDirectory();

// Creates the directory and any missing parents with mode 0700.
bool EnsureDirectory(const std::string& path);

bool FileExists(const std::string& path);
std::optional<std::string> ReadWholeFile(const std::string& path);

// Writes a temporary file beside the target (mode 0600 from its creation), flushes it to
// the disk and renames it over the target.
bool WriteFileAtomically(const std::string& path, const std::string& content);

// Removes the temporary files that a writer killed before its rename left beside these
// targets (file names in directory). Only safe while no other process writes there.
void RemoveLeftTemporaryFiles(const std::string& directory, const std::vector<std::string>& targets);

}  // namespace qorsim
