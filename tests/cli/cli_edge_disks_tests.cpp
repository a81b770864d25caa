// Disks at the edges, against the peers: bad clusters on our own disks, an
// invalid media byte, a conversion of a file with bytes after its layout and
// folders nested deeper than we create them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/cli_harness.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

namespace fs = std::filesystem;

// Each test builds an unusual disk with our CLI or with mkfs.fat and mtools, often by patching raw
// bytes, then runs CLI commands on it and compares their exact output and the resulting bytes. The
// tests share one image path in a temporary directory, and SetUp skips them when the peer tools
// are missing. Where the disk was edited or converted, the peers usually have the last word
// through mtype or fsck.fat.
class CliEdgeDisks : public testing::Test {
protected:
    void SetUp() override {
        if (!havePeerTools() || !haveProgram("mmd"))
            GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    }
    std::string img() const { return (dir / "disk.img").string(); }

    // 12-bit FAT entry `cluster` of FAT copy `copy` of a 1.44 MB image.
    static uint32_t fat(const std::string& bytes, uint32_t cluster, uint32_t copy = 0) {
        // Two entries share three bytes. Cluster 10 lies at 512 + 15 = 527 in the first copy and 9
        // * 512 bytes later, at 5135, in the second. An even cluster uses the low 12 bits of the
        // pair read there, an odd one the high 12.
        const size_t at = 512 + copy * 9 * 512 + cluster * 3 / 2;
        const uint32_t pair = uint8_t(bytes[at]) | (uint32_t(uint8_t(bytes[at + 1])) << 8);
        return cluster % 2 ? pair >> 4 : pair & 0xFFF;
    }
    TempDir dir;
};

TEST_F(CliEdgeDisks, BadClustersOfOurOwnDiskAreSkippedCountedAndKept) {
    ASSERT_EQ(runCli({"new", img()}).exitCode, 0);
    std::string bytes = fileText(img());
    // Both copies get the mark, otherwise the FATs would disagree. F7 and a low nibble of F make
    // 0xFF7; the high nibble of the second byte belongs to cluster 11 and is preserved.
    for (uint32_t copy = 0; copy < 2; ++copy) {
        const size_t at = 512 + copy * 9 * 512 + 10 * 3 / 2; // cluster 10 is even
        bytes[at] = char(0xF7);
        bytes[at + 1] = char((uint8_t(bytes[at + 1]) & 0xF0) | 0x0F);
    }
    dir.writeFile("disk.img", bytes);

    const std::string info = runCli({"info", img()}).out;
    // A 1.44 MB disk has 2847 clusters of 512 bytes, 1457664 in total; the bad one takes 512 off
    // the free space.
    EXPECT_NE(info.find("\nfree: 1457152\nbad: 512\n"), std::string::npos) << info;
    EXPECT_EQ(runCli({"check", img()}).out,
              "ok: 1440, 0 file(s), 0 folder(s), 512 bytes in bad clusters\n");

    // Twenty clusters from cluster 2 would cross the bad one.
    const std::string content(20 * 512, 'x');
    ASSERT_EQ(runCli({"add", img(), dir.writeFile("BIG.BIN", content).string()}).exitCode, 0);
    // A second save, this time with the file on the disk, must carry the mark through as well.
    ASSERT_EQ(runCli({"label", img(), "relabeled"}).exitCode, 0);
    const std::string after = fileText(img());
    EXPECT_EQ(fat(after, 10), 0xFF7u);
    EXPECT_EQ(fat(after, 10, 1), 0xFF7u);
    CommandResult typed = runMtools({"mtype", "-i", img(), "::/BIG.BIN"});
    EXPECT_EQ(typed.out, content) << typed.err;
    CommandResult fsck = checkWithFsck(dir / "disk.img");
    EXPECT_EQ(fsckProblems(fsck), std::vector<std::string>{}) << fsck.out;
    EXPECT_NE(runCli({"info", img()}).out.find("\nbad: 512\n"), std::string::npos);
}

TEST_F(CliEdgeDisks, AnInvalidMediaByteOpensWithAWarningAndFatZeroStaysAsRead) {
    ASSERT_EQ(runCommand({"mkfs.fat", "-C", img(), "1440"}).exitCode, 0);
    std::string bytes = fileText(img());
    // Byte 21 is the media byte of the boot sector. The FAT still starts with the value mkfs.fat
    // wrote, so the two now disagree.
    bytes[21] = char(0xE0);
    dir.writeFile("disk.img", bytes);

    CommandResult checked = runCli({"check", img()});
    EXPECT_EQ(checked.exitCode, 0);
    EXPECT_EQ(checked.out, "ok: custom, 0 file(s), 0 folder(s)\n");
    EXPECT_EQ(checked.err, "kestrine-cli: warning: The media byte 0xE0 is not one a FAT disk may "
                           "carry; saves keep it as it is\n");
    ASSERT_EQ(runCli({"add", img(), dir.writeFile("A.TXT", "a").string()}).exitCode, 0);
    const std::string after = fileText(img());
    // These three bytes hold FAT entries 0 and 1, and the next line checks the second copy. A save
    // that derived entry 0 from the media byte would change them.
    EXPECT_EQ(after.substr(512, 3), bytes.substr(512, 3));
    EXPECT_EQ(after.substr(512 + 9 * 512, 3), bytes.substr(512 + 9 * 512, 3));
    EXPECT_EQ(uint8_t(after[21]), 0xE0);
}

TEST_F(CliEdgeDisks, ConvertWritesExactlyTheNewFormatsSize) {
    ASSERT_EQ(runCli({"new", img(), "--format", "360"}).exitCode, 0);
    {
        // The inner scope closes the stream, so the tail is on disk before convert reads the file.
        // It makes the image 368640 + 4096 = 372736 bytes long.
        std::ofstream tail(img(), std::ios::binary | std::ios::app);
        tail << std::string(4096, 't');
    }
    const std::string out = (dir / "out.img").string();
    CommandResult converted = runCli({"convert", img(), "--format", "180", "-o", out});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    // 360 sectors of 512 bytes; neither the old length nor the appended tail carries over.
    EXPECT_EQ(fs::file_size(out), 184320u);
    CommandResult fsck = checkWithFsck(out);
    EXPECT_EQ(fsckProblems(fsck), std::vector<std::string>{}) << fsck.out;
}

TEST_F(CliEdgeDisks, FoldersNestedDeeperThanWeCreateStillOpen) {
    ASSERT_EQ(runCommand({"mkfs.fat", "-C", img(), "1440"}).exitCode, 0);
    std::string path = "::";
    // mmd needs the parent to exist, so the path grows by one level per round, from ::/D1 to
    // ::/D1/D2 and on.
    for (int level = 1; level <= 40; ++level) {
        path += "/D" + std::to_string(level);
        ASSERT_EQ(runMtools({"mmd", "-i", img(), path}).exitCode, 0) << level;
    }
    ASSERT_EQ(runMtools({"mcopy", "-i", img(), dir.writeFile("ROOT.TXT", "root\n").string(),
                         "::/ROOT.TXT"})
                  .exitCode,
              0);
    EXPECT_EQ(runCli({"check", img()}).out, "ok: 1440, 1 file(s), 40 folder(s)\n");
    ASSERT_EQ(runCli({"extract", img(), "ROOT.TXT", "--to", (dir / "out").string()}).exitCode, 0);
    EXPECT_EQ(fileText(dir / "out/ROOT.TXT"), "root\n");
}

} // namespace
} // namespace kestrine::test
