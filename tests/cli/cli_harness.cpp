/*
 * Starts the command line tool and the outside FAT programs through runCommand, and turns their
 * output into values that tests can compare. Program runs come back as a CommandResult for the
 * caller to judge, while the tree helpers return sorted paths, so the order on disk does not
 * matter. The geometry table feeds makePeerImage and supplies the capacities that tests expect.
 */
#include "cli/cli_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kestrine::test {

CommandResult runCli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{KESTRINE_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv);
}

// Binary mode and stream buffer iterators keep each byte, white space included. A file that fails
// to open gives the same empty string as an empty file.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A final line feed adds no extra line, but blank lines inside stay: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Capacity is what remains after the boot sector, two FATs and the root directory. For 1440 that
// is 2880 - 1 - 2 * 9 - 14 = 2847 sectors, where 224 root entries of 32 bytes fill 14 sectors.
// Rows without a last value keep 512-byte sectors.
const std::vector<PeerGeometry>& peerGeometries() {
    static const std::vector<PeerGeometry> rows{
        {"1440", 2880, 1, 224, "0xF0", "2/18", 2847ull * 512},
        {"720", 1440, 2, 112, "0xF9", "2/9", 713ull * 1024},
        {"1200", 2400, 1, 224, "0xF9", "2/15", 2371ull * 512},
        {"360", 720, 2, 112, "0xFD", "2/9", 354ull * 1024},
        {"2880", 5760, 2, 240, "0xF0", "2/36", 2863ull * 1024},
        {"160", 320, 1, 64, "0xFE", "1/8", 313ull * 512},
        {"180", 360, 1, 64, "0xFC", "1/9", 351ull * 512},
        {"320", 640, 2, 112, "0xFF", "2/8", 315ull * 1024},
        {"1680", 3360, 4, 16, "0xF0", "2/21", 838ull * 2048},
        {"1232", 1232, 1, 192, "0xFE", "2/8", 1221ull * 1024, 1024},
    };
    return rows;
}

bool havePeerTools() {
    return haveProgram("mkfs.fat") && haveProgram("fsck.fat") && haveProgram("mcopy") &&
           haveProgram("mdir");
}

CommandResult makePeerImage(const std::filesystem::path& image, const PeerGeometry& geometry,
                            const std::string& label) {
    // With -C mkfs.fat creates the file and takes its size in units of 1,024 bytes: 2880 * 512 /
    // 1024 = 1440. Two FATs and one reserved sector match the table's capacities.
    std::vector<std::string> argv{
        "mkfs.fat",     "-C",
        image.string(), std::to_string(geometry.sectors * geometry.sectorBytes / 1024),
        "-S",           std::to_string(geometry.sectorBytes),
        "-F",           "12",
        "-s",           std::to_string(geometry.sectorsPerCluster),
        "-r",           std::to_string(geometry.rootEntries),
        "-M",           geometry.media,
        "-f",           "2",
        "-R",           "1",
        "-g",           geometry.headsTrack};
    if (!label.empty()) {
        argv.push_back("-n");
        argv.push_back(label);
    }
    return runCommand(argv);
}

CommandResult runMtools(const std::vector<std::string>& args) {
    return runCommand(args, {}, {"MTOOLS_SKIP_CHECK=1"});
}

std::vector<std::string> mtoolsTree(const std::string& image) {
    CommandResult result = runMtools({"mdir", "-i", image, "-/", "-b", "::/"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines = splitLines(result.out);
    for (std::string& line : lines) {
        // Searching from position 0 backwards makes this a prefix test, so "::/DOCS/A.TXT" becomes
        // "DOCS/A.TXT".
        if (line.rfind("::/", 0) == 0)
            line.erase(0, 3);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

CommandResult checkWithFsck(const std::filesystem::path& image) {
    return runCommand({"fsck.fat", "-n", image.string()});
}

std::vector<std::string> fsckProblems(const CommandResult& fsck) {
    std::vector<std::string> problems;
    for (const std::string& line : splitLines(fsck.out + fsck.err)) {
        // Only known harmless lines are dropped; a message with unfamiliar wording counts as a
        // problem.
        bool noise = line.empty() || line.rfind("fsck.fat ", 0) == 0 ||
                     line == "Leaving filesystem unchanged." ||
                     line.find(" files, ") != std::string::npos;
        if (!noise)
            problems.push_back(line);
    }
    return problems;
}

void PrintTo(const PeerGeometry& geometry, std::ostream* out) {
    *out << geometry.key;
}

std::vector<std::string> hostTree(const std::filesystem::path& root) {
    std::vector<std::string> items;
    // The iterator throws when root does not exist, and its order is unspecified, hence the sort
    // below.
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        std::string relative = std::filesystem::relative(item.path(), root).generic_string();
        items.push_back(item.is_directory() ? relative + "/" : relative);
    }
    std::sort(items.begin(), items.end());
    return items;
}

} // namespace kestrine::test
