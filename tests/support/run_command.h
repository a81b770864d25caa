// Runs a program (a peer tool or our own CLI) and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace kestrine::test {

struct CommandResult {
    int exitCode = -1; // -1 when the program could not be started or was killed
    std::string out;
    std::string err;
};

// argv[0] is looked up on PATH. `input` is fed to standard input. Extra
// environment entries ("NAME=value") are added to the inherited ones.
CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input = {},
                         const std::vector<std::string>& extraEnv = {});

// True when the program can be found on PATH (or in /sbin, /usr/sbin).
bool haveProgram(const std::string& name);

} // namespace kestrine::test
