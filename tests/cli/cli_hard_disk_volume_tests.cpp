// The command line on FAT16 and FAT32 volumes that mkfs.fat made and mcopy
// filled: reading commands work and never write the image; editing ones keep
// the volume sound for the peers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "cli_harness.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh FAT16 or FAT32 image, built from one VolumeRow, and drives kestrine-cli
// over it. SetUp formats and fills the image with the outside tools, then records its bytes and
// modification time, which the reading test compares again at its end. The editing test changes
// one image step by step, so its later counts and names depend on the commands before them. The
// two progress tests run the tool under script, because the progress line needs a terminal.
struct VolumeRow {
    const char* name;
    std::vector<std::string> mkfsOptions;
    uint64_t megabytes;
    std::string format;
    std::string clusterSize;
};

// SetUp runs before each test, so an edit made by one test cannot reach another. A skip or a
// failed assertion in SetUp keeps the test body from running, so the bodies can rely on a filled
// image.
class CliHardDiskVolume : public testing::TestWithParam<VolumeRow> {
protected:
    void SetUp() override {
        if (!havePeerTools())
            GTEST_SKIP() << "mkfs.fat or mtools is not installed";
        const VolumeRow& row = GetParam();
        image_ = (dir_ / "disk.img").string();
        // resize_file needs an existing file, so an empty one is made first; the grown part reads
        // as zeros. For 16 megabytes the shift gives 16,777,216 bytes.
        std::ofstream(image_).close();
        fs::resize_file(image_, row.megabytes << 20);
        std::vector<std::string> mkfs = {"mkfs.fat"};
        mkfs.insert(mkfs.end(), row.mkfsOptions.begin(), row.mkfsOptions.end());
        mkfs.insert(mkfs.end(), {"-n", "VOLUME", image_});
        ASSERT_EQ(runCommand(mkfs).exitCode, 0);
        // The fixed seed gives the same bytes on every run, and varied bytes make a misplaced
        // cluster show up. The 300,000 bytes fill 147 clusters of 2,048 bytes or 586 of 512.
        std::mt19937 generator(7);
        std::string big(300000, '\0');
        for (char& c : big)
            c = char(generator());
        dir_.writeFile("src/Some Folder/inner file.txt", "inside\n");
        dir_.writeFile("src/big.bin", big);
        dir_.writeFile("src/empty", "");
        ASSERT_EQ(runMtools({"mcopy", "-s", "-i", image_, (dir_ / "src/Some Folder").string(),
                             (dir_ / "src/big.bin").string(), (dir_ / "src/empty").string(), "::"})
                      .exitCode,
                  0);
        // The baseline is taken after mcopy, the last intended writer. Reading the file does not
        // move its modification time.
        bytes_ = fileText(image_);
        struct stat info {};
        ::stat(image_.c_str(), &info);
        modified_ = info.st_mtim;
    }

    void expectImageUnchanged() const {
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of image.
        EXPECT_TRUE(fileText(image_) == bytes_) << "the image was written";
        struct stat info {};
        ::stat(image_.c_str(), &info);
        EXPECT_EQ(info.st_mtim.tv_sec, modified_.tv_sec);
        // The time also catches a rewrite with identical bytes, and the nanoseconds one that falls
        // within the same second.
        EXPECT_EQ(info.st_mtim.tv_nsec, modified_.tv_nsec);
    }

    TempDir dir_;
    std::string image_;
    std::string bytes_;
    struct timespec modified_ {};
};

TEST_P(CliHardDiskVolume, ReadingCommandsWorkAndWriteNothing) {
    const VolumeRow& row = GetParam();
    const CommandResult info = runCli({"info", image_});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const std::vector<std::string> lines = splitLines(info.out);
    EXPECT_EQ(lines.at(0), "format: " + row.format);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "cluster size: " + row.clusterSize),
              lines.end())
        << info.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "label: VOLUME"), lines.end());

    const CommandResult list = runCli({"list", image_, "-R"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("\t300000\t"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\\Some Folder\\inner file.txt"), std::string::npos) << list.out;

    const CommandResult check = runCli({"check", image_});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    // The files are inner file.txt, big.bin and empty; the folder is Some Folder.
    EXPECT_EQ(check.out, "ok: " + row.format + ", 3 file(s), 1 folder(s)\n");

    const CommandResult extract = runCli({"extract", image_, "--to", (dir_ / "out").string()});
    ASSERT_EQ(extract.exitCode, 0) << extract.err;
    EXPECT_EQ(extract.err, "") << "no progress line when standard error is not a terminal";
    // hostTree compares paths only, so the contents of big.bin need a check of their own.
    EXPECT_EQ(hostTree(dir_ / "out"), hostTree(dir_ / "src"));
    EXPECT_EQ(fileText(dir_ / "out/big.bin"), fileText(dir_ / "src/big.bin"));
    expectImageUnchanged();
}

TEST_P(CliHardDiskVolume, EditingCommandsKeepTheVolumeSound) {
    const VolumeRow& row = GetParam();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"mkdir", image_, "NEW"},
          std::vector<std::string>{"rm", image_, "empty"},
          std::vector<std::string>{"rename", image_, "big.bin", "A longer name.bin"},
          std::vector<std::string>{"label", image_, "OTHER"}}) {
        const CommandResult result = runCli(args);
        EXPECT_EQ(result.exitCode, 0) << args[0] << ": " << result.err;
    }
    // mkfs.fat's boot program is not ours: defragmenting asks first.
    const CommandResult refused = runCli({"defrag", image_});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("use --force"), std::string::npos) << refused.err;
    EXPECT_EQ(runCli({"defrag", image_, "--force"}).exitCode, 0);

    const CommandResult check = runCli({"check", image_});
    // From 3 files and 1 folder, rm took one file away and mkdir added one folder; rename, label
    // and defrag leave the counts alone.
    EXPECT_EQ(check.out, "ok: " + row.format + ", 2 file(s), 2 folder(s)\n") << check.err;
    const CommandResult fsck = runCommand({"fsck.fat", "-n", image_});
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out;
    const CommandResult listed = runMtools({"mdir", "-/", "-b", "-i", image_, "::/"});
    EXPECT_NE(listed.out.find("A longer name.bin"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("::/NEW"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("empty"), std::string::npos) << listed.out;
    // Without a new text, label prints the current one, here the one set before the
    // defragmentation.
    EXPECT_EQ(runCli({"label", image_}).out, "OTHER\n");
}

TEST_P(CliHardDiskVolume, AddShowsProgressOnATerminal) {
    if (!haveProgram("script"))
        GTEST_SKIP() << "script is not installed";
    std::string big(10 << 20, 'a');
    dir_.writeFile("large/large.bin", big);
    // With -e script returns the exit code of the command it runs, which the assertion below
    // relies on. The recording goes to /dev/null, and the same text is read from standard output.
    const CommandResult result = runCommand({"script", "-qec",
                                             std::string(KESTRINE_CLI_PATH) + " add " + image_ +
                                                 " " + (dir_ / "large/large.bin").string(),
                                             "/dev/null"});
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find("Adding: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("(100%)"), std::string::npos) << result.out;
    // mcopy reads the file back, so the check does not depend on the tool's own reader; -n lets it
    // overwrite without asking.
    const CommandResult copied =
        runMtools({"mcopy", "-n", "-i", image_, "::/large.bin", (dir_ / "back.bin").string()});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    EXPECT_EQ(fileText(dir_ / "back.bin"), big);
}

TEST_P(CliHardDiskVolume, ExtractShowsProgressOnATerminal) {
    if (!haveProgram("script"))
        GTEST_SKIP() << "script is not installed";
    std::string big(10 << 20, 'k');
    dir_.writeFile("large/large.bin", big);
    // mcopy puts the file in, so this test does not depend on the tool's add command.
    ASSERT_EQ(
        runMtools({"mcopy", "-i", image_, (dir_ / "large/large.bin").string(), "::"}).exitCode, 0);
    // script gives the command a terminal; what it wrote there comes back on stdout.
    const CommandResult result = runCommand({"script", "-qec",
                                             std::string(KESTRINE_CLI_PATH) + " extract " + image_ +
                                                 " large.bin --to " + (dir_ / "out").string(),
                                             "/dev/null"});
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find("Extracting: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("(100%)"), std::string::npos) << result.out;
    EXPECT_EQ(fileText(dir_ / "out/large.bin"), big);
}

// The sizes fit the FAT type, which follows from the cluster count. 16 MB at 4 sectors per cluster
// gives about 8,000 clusters, within the FAT16 range; 40 MB at 1 sector gives about 80,000, above
// the 65,525 that FAT32 needs.
INSTANTIATE_TEST_SUITE_P(
    Volumes, CliHardDiskVolume,
    testing::Values(VolumeRow{"fat16", {"-F", "16", "-s", "4"}, 16, "FAT16", "2048"},
                    VolumeRow{"fat32", {"-F", "32", "-S", "512", "-s", "1"}, 40, "FAT32", "512"}),
    RowName());

} // namespace
} // namespace kestrine::test
