// Hard-disk images the peers made: partition tables written by sfdisk, volumes
// formatted by mkfs.fat --offset and filled by mcopy -i IMAGE@@OFFSET. Every
// volume lists and extracts exactly as mdir and mcopy show it, 7-Zip finds the
// same partitions and files, no reading command writes the image, and the
// formats that are not raw disks are refused with a way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "cli/cli_harness.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

// Turns the sector numbers of the partition table into the byte offsets that mtools needs.
constexpr uint64_t kSector = 512;

// 7-Zip is packaged as 7zz (7zip) or 7z (p7zip-full).
std::string sevenZip() {
    // The first name found wins. With neither installed the result is empty, and the callers leave
    // out their 7-Zip comparison while the rest of the test still runs.
    for (const char* name : {"7zz", "7z"}) {
        if (haveProgram(name))
            return name;
    }
    return {};
}

// A partition of a test disk and the volume mkfs.fat puts there.
struct PeerVolume {
    unsigned number;
    // Counted from the start of the image. 0 stands for a volume that begins with the image
    // itself, without a partition table.
    uint64_t start; // sector
    uint64_t sectors;
    unsigned fatBits;
    std::string label;
};

// The tests first lay out a disk with makeDisk, then put a volume into it with formatAndFill, and
// then hold the CLI's view against that of the peers. A missing tool skips the test in SetUp,
// before any of this begins.
class HardDisk : public testing::Test {
protected:
    void SetUp() override {
        if (!havePeerTools() || !haveProgram("sfdisk"))
            GTEST_SKIP() << "mkfs.fat, mcopy, mdir or sfdisk missing";
        // Upper-case 8.3 names, and one long name, which mdir -b shows as such.
        dir.writeFile("in/README.TXT", "read me\n");
        dir.writeFile("in/Long File Name.txt", std::string(3000, 'l'));
        dir.writeFile("in/DOCS/NOTE.TXT", std::string(5000, 'n'));
        // 0xE5 is the byte that marks a deleted entry in a FAT directory. As file data it means
        // nothing and has to come through unchanged, all 70000 times.
        dir.writeFile("in/DOCS/SUB/DEEP.BIN", std::string(70000, '\xE5'));
    }

    std::string disk() const { return (dir / "disk.img").string(); }

    // A sparse file of `bytes` with the partition table of the sfdisk script.
    void makeDisk(uint64_t bytes, const std::string& script) const {
        std::ofstream(disk(), std::ios::binary).close();
        std::filesystem::resize_file(disk(), bytes);
        // "label: dos" asks sfdisk for an MBR table, and the script's lines then become its
        // entries in their order.
        CommandResult sfdisk = runCommand({"sfdisk", "-q", disk()}, "label: dos\n" + script);
        ASSERT_EQ(sfdisk.exitCode, 0) << sfdisk.err;
    }

    // mkfs.fat on the volume's sectors, then the files of in/ copied there.
    void formatAndFill(const std::string& image, const PeerVolume& volume) const {
        std::vector<std::string> mkfs = {"mkfs.fat", "-F", std::to_string(volume.fatBits), "-n",
                                         volume.label};
        // FAT32 takes at least 65525 clusters. The 80000 sectors used here would give fewer than
        // 40000 with two sectors to a cluster, so each cluster gets just one.
        if (volume.fatBits == 32)
            mkfs.insert(mkfs.end(), {"-s", "1"}); // enough clusters for FAT32 in 40 MB
        if (volume.start != 0)
            mkfs.insert(mkfs.end(), {"--offset", std::to_string(volume.start)});
        // mkfs.fat counts the size in blocks of 1024 bytes, so 40000 sectors are passed as 20000.
        mkfs.insert(mkfs.end(), {image, std::to_string(volume.sectors / 2)});
        CommandResult made = runCommand(mkfs);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        std::vector<std::string> copy = {"mcopy", "-s", "-i", at(image, volume)};
        for (const char* item : {"README.TXT", "Long File Name.txt", "DOCS"})
            copy.push_back((dir / "in" / item).string());
        copy.push_back("::/");
        CommandResult copied = runCommand(copy, {}, {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"});
        ASSERT_EQ(copied.exitCode, 0) << copied.err;
    }

    // For sector 63 this appends "@@32256". A volume at sector 0 gets "@@0", the start of the
    // image.
    static std::string at(const std::string& image, const PeerVolume& volume) {
        return image + "@@" + std::to_string(volume.start * kSector);
    }

    // `list -R` in mdir's form.
    std::vector<std::string> ourTree(std::vector<std::string> args) const {
        // The arguments begin with the image, so the command goes in front and -R behind:
        // "disk.img --partition 1" becomes "list disk.img --partition 1 -R".
        args.insert(args.begin(), "list");
        args.push_back("-R");
        CommandResult result = runCli(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> paths;
        for (const std::string& line : splitLines(result.out)) {
            // The path is the last field and begins with a backslash, so + 2 passes both the tab
            // and that backslash. "\DOCS\NOTE.TXT" becomes "DOCS/NOTE.TXT", and a line that starts
            // with "d" is a folder and gets a closing slash.
            std::string path = line.substr(line.rfind('\t') + 2);
            std::replace(path.begin(), path.end(), '\\', '/');
            paths.push_back(line[0] == 'd' ? path + "/" : path);
        }
        // The order in which list and mdir walk the folders does not matter, only the set of
        // paths.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // What extract writes against what mcopy copies out, file by file.
    void expectExtractedAsMcopy(std::vector<std::string> args, const std::string& peerImage,
                                const std::string& name) const {
        // The name keeps the folders of several calls within one test apart. Files left from an
        // earlier call would otherwise turn up in the comparison.
        const auto ours = dir / ("ours-" + name);
        const auto theirs = dir / ("theirs-" + name);
        args.insert(args.begin(), "extract");
        args.insert(args.end(), {"--to", ours.string()});
        CommandResult extracted = runCli(args);
        ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
        // mcopy needs its target folder to exist, whereas extract makes its own.
        std::filesystem::create_directories(theirs);
        CommandResult copied =
            runCommand({"mcopy", "-s", "-n", "-i", peerImage, "::/*", theirs.string()}, {},
                       {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"});
        ASSERT_EQ(copied.exitCode, 0) << copied.err;
        const std::vector<std::string> tree = hostTree(ours);
        // Fatal, so that the loop below only opens files that both sides have.
        ASSERT_EQ(tree, hostTree(theirs));
        for (const std::string& item : tree) {
            if (item.back() != '/') {
                EXPECT_EQ(fileText(ours / item), fileText(theirs / item)) << item;
            }
        }
    }

    // Lists, extracts, shows and checks the volume; the image stays as it was.
    void expectReadLikeThePeers(const std::vector<std::string>& args, const std::string& peerImage,
                                const std::string& name) const {
        // args begins with the path of the image that the CLI reads. peerImage may name another
        // file: for a VHD the peers read the raw disk it was made from.
        const std::string before = fileText(args[0]);
        EXPECT_EQ(ourTree(args), mtoolsTree(peerImage));
        expectExtractedAsMcopy(args, peerImage, name);
        // Without a new value, label and boot only show what is there, so they belong to the
        // commands that must leave the image alone.
        for (const char* command : {"info", "check", "label", "boot"}) {
            std::vector<std::string> run = args;
            run.insert(run.begin(), command);
            CommandResult result = runCli(run);
            EXPECT_EQ(result.exitCode, 0) << command << ": " << result.err;
        }
        EXPECT_TRUE(fileText(args[0]) == before) << "a reading command wrote the image";
    }

    // The files 7-Zip sees on the whole disk, in mdir's form. On a disk of
    // several partitions it shows each as a member (0.fat, 1.fat, ... in table
    // order), which is copied out with 7-Zip and listed in turn; a disk of one
    // partition it opens straight through.
    std::vector<std::string> sevenZipTree(const std::string& image,
                                          const std::string& member = {}) const {
        const std::string tool = sevenZip();
        std::string listed = image;
        if (!member.empty()) {
            listed = (dir / ("7z-" + member)).string();
            CommandResult out =
                runCommand({tool, "e", "-y", "-o" + dir.path().string(), image, member});
            EXPECT_EQ(out.exitCode, 0) << out.out << out.err;
            // The member comes out under its own name, such as 0.fat, and is renamed to 7z-0.fat
            // before it is listed as an archive of its own.
            std::filesystem::rename(dir / member, listed);
        }
        CommandResult result = runCommand({tool, "l", "-slt", listed});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> paths;
        std::string path;
        // 7-Zip prints the properties of the archive first, with a "Path = " line for the archive
        // itself. Only the lines after the row of dashes are entries.
        bool entries = false; // past the archive's own properties
        for (const std::string& line : splitLines(result.out)) {
            // In each entry the path comes before the folder flag, so a path is kept until its
            // "Folder = " line tells whether it needs a closing slash.
            if (line == "----------")
                entries = true;
            else if (entries && line.rfind("Path = ", 0) == 0)
                path = line.substr(7);
            else if (entries && line.rfind("Folder = ", 0) == 0)
                paths.push_back(line == "Folder = +" ? path + "/" : path);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    TempDir dir;
};

TEST_F(HardDisk, Fat16PartitionAtSector63ReadsAsThePeersSeeIt) {
    const PeerVolume volume{1, 63, 40000, 16, "DATA"};
    makeDisk(24 << 20, "start=63, size=40000, type=6, bootable\n");
    formatAndFill(disk(), volume);
    expectReadLikeThePeers({disk()}, at(disk(), volume), "one");
    // 40000 sectors are 20480000 bytes or 19.5 MiB, which info rounds to 20 MB.
    EXPECT_EQ(splitLines(runCli({"info", disk()}).out).at(0),
              "partition 1: 0x06, start 63, sectors 40000, 20 MB, active, \"DATA\"");
    if (!sevenZip().empty()) {
        EXPECT_EQ(sevenZipTree(disk()), mtoolsTree(at(disk(), volume)));
    }
}

TEST_F(HardDisk, Fat12PartitionReadsAsThePeersSeeIt) {
    // A FAT12 volume of 4 MiB, larger than any floppy, so it can only be reached through the
    // partition table.
    const PeerVolume volume{1, 2048, 8192, 12, "SMALL"};
    makeDisk(8 << 20, "start=2048, size=8192, type=1\n");
    formatAndFill(disk(), volume);
    expectReadLikeThePeers({disk()}, at(disk(), volume), "fat12");
}

TEST_F(HardDisk, Fat32BesideFat16IsChosenByNumber) {
    // The first partition ends where the second begins, at 2048 + 80000 = 82048. A volume read one
    // sector too far would meet the other one at once.
    const PeerVolume system{1, 2048, 80000, 32, "SYSTEM"};
    const PeerVolume data{2, 82048, 20000, 16, "DATA"};
    makeDisk(64 << 20, "start=2048, size=80000, type=c\nstart=82048, size=20000, type=e\n");
    formatAndFill(disk(), system);
    formatAndFill(disk(), data);

    // With two FAT partitions the CLI does not pick one itself. It fails and lists the choices
    // with number, type, size and label. Sizes below 10 MB get one decimal: 20000 sectors are 9.8
    // MB, while 80000 are 39 MB.
    CommandResult automatic = runCli({"list", disk()});
    EXPECT_EQ(automatic.exitCode, 1);
    EXPECT_EQ(automatic.err, "kestrine-cli: " + disk() +
                                 " holds 2 FAT partitions (1: FAT32 39 MB \"SYSTEM\", 2: FAT16 "
                                 "9.8 MB \"DATA\"); choose one with --partition N\n");
    expectReadLikeThePeers({disk(), "--partition", "1"}, at(disk(), system), "system");
    expectReadLikeThePeers({disk(), "--partition", "2"}, at(disk(), data), "data");

    CommandResult info = runCli({"info", disk(), "--partition", "2", "--json"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    for (const char* expected : {"\"partitions\": [", "\"number\": 1", "\"type\": \"0x0C\"",
                                 "\"start\": 2048", "\"sectors\": 80000", "\"label\": \"SYSTEM\"",
                                 "\"type\": \"0x0E\"", "\"label\": \"DATA\"", "\"partition\": 2"})
        EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out;
    if (!sevenZip().empty()) {
        // 7-Zip counts its members from 0 and the partition table from 1, so 0.fat is partition 1.
        EXPECT_EQ(sevenZipTree(disk(), "0.fat"), mtoolsTree(at(disk(), system)));
        EXPECT_EQ(sevenZipTree(disk(), "1.fat"), mtoolsTree(at(disk(), data)));
    }
}

TEST_F(HardDisk, LogicalFat16BesideLinuxOpensByItself) {
    // sfdisk makes the entries after an extended partition logical ones.
    const PeerVolume logical{5, 10240, 20000, 16, "LOGICAL"};
    // The extended partition has no size and takes the rest of the disk: 32768 - 8192 = 24576
    // sectors, as info shows below. Logical partitions are numbered from 5, since 1 to 4 belong to
    // the table in the first sector.
    makeDisk(16 << 20, "start=2048, size=4096, type=83\nstart=8192, type=5\n"
                       "start=10240, size=20000, type=6\n");
    formatAndFill(disk(), logical);
    // Only one of the three entries is a FAT partition, so it opens without a number and must read
    // the same when it is chosen as 5.
    expectReadLikeThePeers({disk()}, at(disk(), logical), "auto");
    expectReadLikeThePeers({disk(), "--partition", "5"}, at(disk(), logical), "five");

    const std::vector<std::string> lines = splitLines(runCli({"info", disk()}).out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "partition 1: 0x83, start 2048, sectors 4096, 2.0 MB");
    EXPECT_EQ(lines[1], "partition 2: 0x05, start 8192, sectors 24576, 12 MB");
    EXPECT_EQ(lines[2], "partition 5: 0x06, start 10240, sectors 20000, 9.8 MB, \"LOGICAL\"");

    // A partition that exists with another type and a number that does not exist get different
    // messages. The second one lists the numbers there are.
    CommandResult linux = runCli({"list", disk(), "--partition", "1"});
    EXPECT_EQ(linux.exitCode, 1);
    EXPECT_EQ(linux.err,
              "kestrine-cli: partition 1 of " + disk() + " is not a FAT partition (type 0x83)\n");
    CommandResult missing = runCli({"list", disk(), "--partition", "6"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "kestrine-cli: " + disk() + " has no partition 6 (it has 1, 2, 5)\n");
}

TEST_F(HardDisk, BareFat32VolumeOpensWithoutATable) {
    const PeerVolume bare{0, 0, 80000, 32, "BARE"};
    std::ofstream(disk(), std::ios::binary).close();
    // The file is exactly as large as the volume, and formatAndFill leaves out --offset because
    // the start is 0.
    std::filesystem::resize_file(disk(), bare.sectors * kSector);
    formatAndFill(disk(), bare);
    expectReadLikeThePeers({disk()}, disk(), "bare");
    // A partition number for an image without a table is an error and is not quietly ignored, even
    // though the volume would open without it.
    CommandResult chosen = runCli({"list", disk(), "--partition", "1"});
    EXPECT_EQ(chosen.exitCode, 1);
    EXPECT_EQ(chosen.err,
              "kestrine-cli: " + disk() + " has no partition table; open it without --partition\n");
}

TEST_F(HardDisk, FixedVhdReadsAsTheRawDisk) {
    if (!haveProgram("qemu-img"))
        GTEST_SKIP() << "qemu-img missing";
    const PeerVolume volume{1, 63, 40000, 16, "INVHD"};
    makeDisk(24 << 20, "start=63, size=40000, type=6\n");
    formatAndFill(disk(), volume);
    const std::string vhd = (dir / "disk.vhd").string();
    // "vpc" is qemu's name for the VHD format. With the fixed subformat the file is the raw disk
    // followed by a footer, so every offset in it stays the same.
    CommandResult converted = runCommand(
        {"qemu-img", "convert", "-f", "raw", "-O", "vpc", "-o", "subformat=fixed", disk(), vhd});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    // The CLI reads the VHD while mdir and mcopy read the raw disk it came from, so both must show
    // the same files.
    expectReadLikeThePeers({vhd}, at(disk(), volume), "vhd");
    EXPECT_EQ(splitLines(runCli({"info", vhd}).out).at(0), "vhd: fixed");
}

struct RefusedRow {
    const char* name;
    std::vector<std::string> qemuOptions; // after -O
    const char* format;                   // as the message names it
};

// Takes its helpers and its SetUp from HardDisk, and only the target format from the row.
class HardDiskRefused : public HardDisk, public testing::WithParamInterface<RefusedRow> {};

TEST_P(HardDiskRefused, FormatNamedWithTheWayToARawImage) {
    if (!haveProgram("qemu-img"))
        GTEST_SKIP() << "qemu-img missing";
    // The partition is never formatted. The refusal has to come from the container format, before
    // any volume is looked at.
    makeDisk(8 << 20, "start=2048, size=8192, type=1\n");
    const std::string converted = (dir / "disk.other").string();
    std::vector<std::string> argv = {"qemu-img", "convert", "-f", "raw", "-O"};
    // A row may bring more than the format's name: the dynamic VHD passes "vpc", "-o" and
    // "subformat=dynamic".
    argv.insert(argv.end(), GetParam().qemuOptions.begin(), GetParam().qemuOptions.end());
    argv.insert(argv.end(), {disk(), converted});
    CommandResult made = runCommand(argv);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string before = fileText(converted);
    // Reading and editing commands must give the same message, and add must leave the file as it
    // was.
    for (const char* command : {"list", "info", "add"}) {
        std::vector<std::string> run = {command, converted};
        if (std::string_view(command) == "add")
            run.push_back((dir / "in/README.TXT").string());
        CommandResult result = runCli(run);
        EXPECT_EQ(result.exitCode, 1) << command;
        EXPECT_EQ(result.err,
                  "kestrine-cli: " + converted + " is " + GetParam().format +
                      ", which Kestrine does not read" +
                      (std::string_view(GetParam().format).find("VHD") != std::string_view::npos
                           ? " (it reads fixed VHDs)"
                           : "") +
                      "; make a raw image of it with: qemu-img convert -O raw " + converted + " " +
                      (dir / "disk-raw.img").string() + "\n")
            << command;
    }
    // disk.img, the raw disk the test started from, is not offered as the copy.
    EXPECT_TRUE(fileText(converted) == before);
}

// The text in each row must match the CLI's message word for word. Only the last one contains
// "VHD", so only there does the test expect the hint that fixed VHDs are read.
INSTANTIATE_TEST_SUITE_P(
    Formats, HardDiskRefused,
    testing::Values(RefusedRow{"qcow2", {"qcow2"}, "a qcow2 image"},
                    RefusedRow{"vmdk", {"vmdk"}, "a VMDK image"},
                    RefusedRow{"vdi", {"vdi"}, "a VirtualBox VDI image"},
                    RefusedRow{"dynamic_vhd", {"vpc", "-o", "subformat=dynamic"}, "a dynamic VHD"}),
    RowName());

TEST_F(HardDisk, EditingCommandsChangeOnlyTheirPartition) {
    // FAT12, so that only the partition table makes it a hard-disk volume: it
    // is held in memory like a floppy and written back sector by sector.
    const PeerVolume volume{1, 2048, 8192, 12, "SMALL"};
    makeDisk(8 << 20, "start=2048, size=8192, type=1\n");
    formatAndFill(disk(), volume);
    const std::string before = fileText(disk());
    const std::string file = (dir / "in/README.TXT").string();
    dir.writeFile("in/NEW.TXT", "new\n");
    // The order counts: rm deletes the file that add brought in, and defrag comes last, when the
    // earlier edits have left their traces. No --partition is needed, as the disk has a single
    // one.
    const std::vector<std::vector<std::string>> edits = {
        {"add", disk(), (dir / "in/NEW.TXT").string()},
        {"mkdir", disk(), "NEWDIR"},
        {"rename", disk(), "README.TXT", "OTHER.TXT"},
        {"rm", disk(), "NEW.TXT"},
        {"label", disk(), "OTHER"},
        {"boot", disk(), "--oem", "OTHER"},
        {"defrag", disk(), "--force"},
    };
    for (const auto& edit : edits) {
        CommandResult result = runCli(edit);
        EXPECT_EQ(result.exitCode, 0) << edit[0] << ": " << result.err;
    }
    const std::string after = fileText(disk());
    ASSERT_EQ(after.size(), before.size());
    // The partition takes bytes 1048576 up to, but not including, 5242880. Everything in front of
    // it and behind it must be the same as before the seven edits.
    const size_t start = 2048 * kSector;
    const size_t end = start + 8192 * kSector;
    EXPECT_TRUE(after.compare(0, start, before, 0, start) == 0) << "the MBR or the gap changed";
    EXPECT_TRUE(after.compare(end, std::string::npos, before, end, std::string::npos) == 0)
        << "bytes after the partition changed";
    // The result is read with mdir and not with the CLI, so a volume that only the CLI itself
    // could still read would fail.
    const std::vector<std::string> tree = mtoolsTree(at(disk(), volume));
    EXPECT_NE(std::find(tree.begin(), tree.end(), "OTHER.TXT"), tree.end());
    EXPECT_NE(std::find(tree.begin(), tree.end(), "NEWDIR/"), tree.end());
    EXPECT_EQ(std::find(tree.begin(), tree.end(), "NEW.TXT"), tree.end());
    EXPECT_EQ(runCli({"check", disk()}).exitCode, 0);

    // A floppy format cannot hold a hard-disk volume.
    for (const auto& edit : std::vector<std::vector<std::string>>{
             {"convert", disk(), "--format", "1440"},
             {"convert", disk(), "--format", "1440", "-o", (dir / "copy.img").string()}}) {
        // Tried once in place and once with -o. Both must fail with the same reason, and the
        // second must not leave a file behind.
        CommandResult result = runCli(edit);
        EXPECT_EQ(result.exitCode, 1) << edit[0];
        EXPECT_NE(result.err.find("cannot be converted to a floppy format"), std::string::npos)
            << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "copy.img"));
}

struct PartitionUsageRow {
    const char* name;
    const char* value;
};

class PartitionUsage : public testing::TestWithParam<PartitionUsageRow> {};

// Exit code 2 stands for wrong usage, unlike the 1 of a command that failed. The test makes no
// disk.img, so the message has to come from reading the arguments and not from opening an image.
TEST_P(PartitionUsage, IsWrongUsage) {
    for (const char* command : {"list", "info", "check", "extract"}) {
        std::vector<std::string> args = {command, "disk.img", "--partition", GetParam().value};
        // extract also gets a destination, which leaves the partition number as the only thing
        // wrong with the command.
        if (std::string_view(command) == "extract")
            args.insert(args.end(), {"--to", "out"});
        CommandResult result = runCli(args);
        EXPECT_EQ(result.exitCode, 2) << command << ": " << result.err;
        EXPECT_NE(result.err.find("is not a partition number"), std::string::npos)
            << command << ": " << result.err;
    }
}

// "0" is a number, but partitions count from 1. "1x" would get through a parser that stops at the
// first character that is not a digit.
INSTANTIATE_TEST_SUITE_P(Values, PartitionUsage,
                         testing::Values(PartitionUsageRow{"zero", "0"},
                                         PartitionUsageRow{"word", "first"},
                                         PartitionUsageRow{"number_and_text", "1x"}),
                         RowName());

} // namespace
} // namespace kestrine::test
