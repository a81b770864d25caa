// Interoperation with the peer tools, for every geometry: images the CLI edits
// pass fsck.fat and read back in mtools; images mkfs.fat and mcopy make are
// read and extracted exactly.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/cli_harness.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

// Runs its tests once per peer geometry, each in a temporary folder holding a sample tree under
// in/ and one image, disk.img. One test works outward: the CLI creates, fills, edits and empties
// the image, with fsck.fat checking after each stage and mtools as the independent reader. The
// other works inward: the peers build and fill the image, and the CLI has to check, extract and
// then modify it. The steps build on one another, so a command that changes the image is asserted
// and a failure ends the test there.
class CliInterop : public testing::TestWithParam<PeerGeometry> {
protected:
    void SetUp() override {
        if (!havePeerTools())
            GTEST_SKIP() << "mkfs.fat, fsck.fat, mcopy or mdir missing";
        // Upper-case 8.3 names, so that mtools stores them without long names.
        dir.writeFile("in/README.TXT", "read me\n");
        dir.writeFile("in/DOCS/NOTE.TXT", std::string(5000, 'n'));
        // 0xE5 marks a deleted entry when it is the first byte of a FAT directory entry; inside a
        // file it is plain data and has to survive. 1025 bytes are two 512-byte sectors and one
        // byte more, so a length rounded to whole sectors would show.
        dir.writeFile("in/DOCS/SUB/DEEP.BIN", std::string(1025, '\xE5'));
        dir.writeFile("in/DOCS/SUB/ZERO.DAT", "");
        std::filesystem::create_directories(dir / "in/EMPTY");
    }
    std::string img() const { return (dir / "disk.img").string(); }
    std::string host(std::string_view relative) const { return (dir / relative).string(); }

    // Both checks count: an exit code of 0 with a problem found in the output still fails.
    void expectFsckClean() const {
        CommandResult fsck = checkWithFsck(dir / "disk.img");
        EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
        EXPECT_EQ(fsckProblems(fsck), std::vector<std::string>{});
    }
    // Uses EXPECT because ASSERT needs a function that returns void; after a failure the caller
    // still gets whatever mtype printed.
    std::string mtoolsFile(const std::string& path) const {
        CommandResult result = runMtools({"mtype", "-i", img(), "::/" + path});
        EXPECT_EQ(result.exitCode, 0) << path << ": " << result.err;
        return result.out;
    }
    TempDir dir;
};

TEST_P(CliInterop, EditsPassFsckAndReadBackInMtools) {
    ASSERT_EQ(runCli({"new", img(), "--format", GetParam().key, "--label", "ours"}).exitCode, 0);
    expectFsckClean();

    CommandResult added =
        runCli({"add", img(), host("in/README.TXT"), host("in/DOCS"), host("in/EMPTY")});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    expectFsckClean();
    std::vector<std::string> all{
        "DOCS/",  "DOCS/NOTE.TXT", "DOCS/SUB/", "DOCS/SUB/DEEP.BIN", "DOCS/SUB/ZERO.DAT",
        "EMPTY/", "README.TXT"};
    EXPECT_EQ(mtoolsTree(img()), all);
    for (const char* file : {"README.TXT", "DOCS/NOTE.TXT", "DOCS/SUB/DEEP.BIN"})
        EXPECT_EQ(mtoolsFile(file), fileText(dir / "in" / file)) << file;

    ASSERT_EQ(runCli({"mkdir", img(), "EMPTY/NEW"}).exitCode, 0);
    ASSERT_EQ(runCli({"rename", img(), "DOCS/NOTE.TXT", "renamed.txt"}).exitCode, 0);
    ASSERT_EQ(runCli({"rm", img(), "DOCS/SUB/ZERO.DAT"}).exitCode, 0);
    ASSERT_EQ(runCli({"label", img(), "changed"}).exitCode, 0);
    // The label changes in the root and in the boot sector alike.
    expectFsckClean();
    CommandResult minfo = runMtools({"minfo", "-i", img(), "::"});
    // A FAT label is eleven bytes padded with spaces: the seven letters of CHANGED are followed by
    // four.
    EXPECT_NE(minfo.out.find("disk label=\"CHANGED    \""), std::string::npos) << minfo.out;
    // The new name is lower case: stored as 8.3 with case bits, shown by mtools so.
    EXPECT_EQ(mtoolsTree(img()),
              (std::vector<std::string>{"DOCS/", "DOCS/SUB/", "DOCS/SUB/DEEP.BIN",
                                        "DOCS/renamed.txt", "EMPTY/", "EMPTY/NEW/", "README.TXT"}));
    // FAT names match without regard to case, so the upper-case path finds renamed.txt. Its 5000
    // bytes must be those of the old NOTE.TXT.
    EXPECT_EQ(mtoolsFile("DOCS/RENAMED.TXT"), fileText(dir / "in/DOCS/NOTE.TXT"));
    CommandResult label = runMtools({"mlabel", "-i", img(), "-s", "::"});
    EXPECT_NE(label.out.find("CHANGED"), std::string::npos) << label.out << label.err;

    // DOCS still holds renamed.txt and SUB/DEEP.BIN, and EMPTY holds NEW, so rm has to take
    // folders with their contents.
    ASSERT_EQ(runCli({"rm", img(), "DOCS", "EMPTY", "README.TXT"}).exitCode, 0);
    ASSERT_EQ(runCli({"label", img(), "--clear"}).exitCode, 0);
    expectFsckClean();
    CommandResult empty = runMtools({"mdir", "-i", img(), "-/", "-b", "::/"});
    EXPECT_EQ(empty.out, "");
}

TEST_P(CliInterop, PeerImagesAreReadEditedAndExtractedExactly) {
    CommandResult made = makePeerImage(dir / "disk.img", GetParam(), "PEERDISK");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    CommandResult copied = runMtools({"mcopy", "-i", img(), "-s", "-n", "-m", host("in/README.TXT"),
                                      host("in/DOCS"), host("in/EMPTY"), "::/"});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;

    CommandResult check = runCli({"check", img()});
    // The four files are README.TXT, NOTE.TXT, DEEP.BIN and ZERO.DAT, the three folders DOCS, SUB
    // and EMPTY. The volume label has a root entry too but counts as neither.
    EXPECT_EQ(check.out, "ok: " + GetParam().key + ", 4 file(s), 3 folder(s)\n") << check.err;
    EXPECT_EQ(runCli({"label", img()}).out, "PEERDISK\n");

    CommandResult extracted = runCli({"extract", img(), "--to", host("out")});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(hostTree(dir / "out"), hostTree(dir / "in"));
    for (const char* file :
         {"README.TXT", "DOCS/NOTE.TXT", "DOCS/SUB/DEEP.BIN", "DOCS/SUB/ZERO.DAT"})
        EXPECT_EQ(fileText(dir / "out" / file), fileText(dir / "in" / file)) << file;

    ASSERT_EQ(runCli({"mkdir", img(), "DOCS/MORE"}).exitCode, 0);
    expectFsckClean();
    EXPECT_EQ(mtoolsFile("DOCS/SUB/DEEP.BIN"), fileText(dir / "in/DOCS/SUB/DEEP.BIN"));
    ASSERT_EQ(runCli({"label", img(), "--clear"}).exitCode, 0);
    expectFsckClean();
    // Without a label the command prints a bare newline.
    EXPECT_EQ(runCli({"label", img()}).out, "\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, CliInterop, testing::ValuesIn(peerGeometries()),
                         [](const auto& row) { return "format_" + row.param.key; });

} // namespace
} // namespace kestrine::test
