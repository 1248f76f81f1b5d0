// Running the built velmora program (and zbarimg) as a separate process, as a person or a
// script does, with a fresh emulator state folder per test.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmora_cli_test {

struct ProgramRun {
    int exitStatus = -1;  // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs program with the arguments and these variables added to the environment.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const Environment& environment = {});

std::string BinaryFolder();      // the build's bin folder, with a trailing "/"
std::string VelmoraProgram();    // <bin>/velmora
std::string ZbarimgProgram();

// A fresh, empty folder under the build tree for this test.
std::string FreshFolder(const std::string& name);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace velmora_cli_test
