// Running kestrine-cli and its peer tools on real files for the CLI tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_command.h"

namespace kestrine::test {

// Runs the kestrine-cli binary under test with the arguments after argv[0].
CommandResult runCli(const std::vector<std::string>& args);

// The whole file as bytes; empty when it cannot be read.
std::string fileText(const std::filesystem::path& path);

// The lines of a text, without their line feeds.
std::vector<std::string> splitLines(const std::string& text);

// One row of the geometry table with the mkfs.fat arguments that make it.
struct PeerGeometry {
    std::string key; // "1440", ...
    unsigned sectors;
    unsigned sectorsPerCluster;
    unsigned rootEntries;
    std::string media;      // "0xF0"
    std::string headsTrack; // "2/18"
    uint64_t capacity;      // data clusters * cluster bytes
    unsigned sectorBytes = 512;
};
void PrintTo(const PeerGeometry& geometry, std::ostream* out);
const std::vector<PeerGeometry>& peerGeometries();

// True when mkfs.fat, fsck.fat, mcopy and mdir can all be run.
bool havePeerTools();

// mkfs.fat making exactly the geometry; `label` empty for none.
CommandResult makePeerImage(const std::filesystem::path& image, const PeerGeometry& geometry,
                            const std::string& label);

// An mtools program (mcopy, mdir, ...) with the geometry check switched off.
CommandResult runMtools(const std::vector<std::string>& args);

// The paths mdir lists below the root of `image` ("DIR/" for a folder), sorted.
std::vector<std::string> mtoolsTree(const std::string& image);

// fsck.fat -n: reports but never repairs.
CommandResult checkWithFsck(const std::filesystem::path& image);

// What fsck.fat -n reports as wrong: its output without the version line, the
// summary line, blank lines and "Leaving filesystem unchanged."; empty for a
// clean image.
std::vector<std::string> fsckProblems(const CommandResult& fsck);

// Every file and folder below `root`, as relative paths with "/" ("DIR/" for a
// folder), sorted; and a file's contents by relative path.
std::vector<std::string> hostTree(const std::filesystem::path& root);

} // namespace kestrine::test
