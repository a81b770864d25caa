// extract: what lands in the host folder, and what happens when it cannot.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>

#include "cli/cli_harness.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

// \README.TXT, \DOCS\A.TXT, \DOCS\SUB\B.TXT, \EMPTY, \ZERO.BIN (0 bytes).
class CliExtract : public testing::Test {
protected:
    // Builds the image with the CLI from a host tree under in/, so the tests can hold what extract
    // writes against that same folder. B.TXT has 3000 bytes and so spans several 512-byte sectors,
    // while ZERO.BIN has none. A failed ASSERT here keeps the test body from running on a
    // half-filled image.
    void SetUp() override {
        ASSERT_EQ(runCli({"new", img()}).exitCode, 0);
        dir.writeFile("in/README.TXT", "read me\n");
        dir.writeFile("in/DOCS/A.TXT", "a");
        dir.writeFile("in/DOCS/SUB/B.TXT", std::string(3000, 'b'));
        std::filesystem::create_directories(dir / "in/EMPTY");
        dir.writeFile("in/ZERO.BIN", "");
        CommandResult added = runCli({"add", img(), host("in/README.TXT"), host("in/DOCS"),
                                      host("in/EMPTY"), host("in/ZERO.BIN")});
        ASSERT_EQ(added.exitCode, 0) << added.err;
    }
    std::string img() const { return (dir / "disk.img").string(); }
    std::string host(std::string_view relative) const { return (dir / relative).string(); }
    TempDir dir;
};

TEST_F(CliExtract, WithoutPathsCopiesTheWholeRootIntoANewFolder) {
    std::string before = fileText(dir / "disk.img");
    CommandResult result = runCli({"extract", img(), "--to", host("out/deeper")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(hostTree(dir / "out/deeper"), hostTree(dir / "in"));
    // The tree comparison covers only names, so the contents are compared file by file.
    for (const char* file : {"README.TXT", "DOCS/A.TXT", "DOCS/SUB/B.TXT", "ZERO.BIN"})
        EXPECT_EQ(fileText(dir / "out/deeper" / file), fileText(dir / "in" / file)) << file;
    EXPECT_EQ(fileText(dir / "disk.img"), before);
}

TEST_F(CliExtract, TheRootPathStandsForEveryEntryOfTheRoot) {
    ASSERT_EQ(runCli({"extract", img(), "/", "--to", host("out")}).exitCode, 0);
    EXPECT_EQ(hostTree(dir / "out"), hostTree(dir / "in"));
}

TEST_F(CliExtract, NamedEntriesLandSideBySide) {
    // The paths are given in lower case and found all the same, and the host gets the names as the
    // image stores them. DOCS/SUB arrives as SUB/, without its parent folder.
    CommandResult result =
        runCli({"extract", img(), "docs/sub", "readme.txt", "--to", host("out")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(hostTree(dir / "out"), (std::vector<std::string>{"README.TXT", "SUB/", "SUB/B.TXT"}));
}

TEST_F(CliExtract, ExistingFilesAreReplacedAndFoldersReused) {
    // The old text has 28 bytes and the new one 8, so a file overwritten without being cut short
    // would still show the old tail.
    dir.writeFile("out/README.TXT", "old contents that are longer");
    dir.writeFile("out/DOCS/MINE.TXT", "mine");
    ASSERT_EQ(runCli({"extract", img(), "--to", host("out")}).exitCode, 0);
    EXPECT_EQ(fileText(dir / "out/README.TXT"), "read me\n");
    EXPECT_EQ(fileText(dir / "out/DOCS/MINE.TXT"), "mine");
}

TEST_F(CliExtract, SkipExistingKeepsHostFilesAndWritesTheRest) {
    dir.writeFile("out/README.TXT", "old contents that are longer");
    dir.writeFile("out/DOCS/A.TXT", "mine");
    CommandResult result = runCli({"extract", img(), "--to", host("out"), "--skip-existing"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(fileText(dir / "out/README.TXT"), "old contents that are longer");
    EXPECT_EQ(fileText(dir / "out/DOCS/A.TXT"), "mine");
    EXPECT_EQ(fileText(dir / "out/DOCS/SUB/B.TXT"), std::string(3000, 'b'));
    // The two kept files sit at paths that in/ has too, so the trees match although the contents
    // differ.
    EXPECT_EQ(hostTree(dir / "out"), hostTree(dir / "in"));
}

TEST_F(CliExtract, FilesCarryTheirDosStamp) {
    ASSERT_EQ(runCli({"extract", img(), "README.TXT", "--to", host("out")}).exitCode, 0);
    std::string line = splitLines(runCli({"list", img(), "README.TXT"}).out).at(0);
    // The search starts at index 2 to pass the tab behind the leading type letter. The stamp
    // follows the next tab, and "YYYY-MM-DD HH:MM:SS" has 19 characters.
    std::string stamp = line.substr(line.find('\t', 2) + 1, 19);
    struct stat info {};
    ASSERT_EQ(stat((dir / "out/README.TXT").c_str(), &info), 0);
    std::tm local{};
    // A DOS stamp carries no time zone, so the host time is read back as local time. It is
    // compared with what list prints and not with the source file's time, because DOS keeps only
    // even seconds.
    localtime_r(&info.st_mtime, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_EQ(text, stamp);
}

TEST_F(CliExtract, AMissingPathWritesNothing) {
    CommandResult result =
        runCli({"extract", img(), "README.TXT", "DOCS/NOPE", "--to", host("out")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "kestrine-cli: DOCS/NOPE is not in the image\n");
    // README.TXT exists and comes first, yet not even the folder is made: every path is looked up
    // before anything is written.
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST_F(CliExtract, ADestinationThatIsAFileFails) {
    dir.writeFile("out", "a file");
    CommandResult result = runCli({"extract", img(), "--to", host("out")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "kestrine-cli: Cannot create folder " + host("out") + ": Not a directory\n");
    EXPECT_EQ(fileText(dir / "out"), "a file");
}

TEST_F(CliExtract, StopsAtTheFirstItemThatCannotBeWritten) {
    // A host folder where a file must go cannot be replaced, whoever runs the test.
    std::filesystem::create_directories(dir / "out/DOCS/A.TXT/inside");
    CommandResult result = runCli({"extract", img(), "--to", host("out")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "kestrine-cli: Cannot create " + host("out/DOCS/A.TXT") + ": Is a directory\n");
    // Items are written in the image's order. README.TXT comes first, then DOCS, where A.TXT
    // fails, so neither DOCS/SUB nor EMPTY is begun. What was already written stays.
    EXPECT_TRUE(std::filesystem::exists(dir / "out/README.TXT")) << "written before the failure";
    EXPECT_FALSE(std::filesystem::exists(dir / "out/DOCS/SUB")) << "after the failure";
    EXPECT_FALSE(std::filesystem::exists(dir / "out/EMPTY"));
}

} // namespace
} // namespace kestrine::test
