// new --size: hard-disk images that the peers take as their own. fsck.fat
// finds the volume clean, sfdisk shows the partition, mcopy writes a file
// through IMAGE@@OFFSET that mdir and our own list then show; a fixed VHD as
// qemu-img reads it; and the sizes and types that make no disk.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/cli_harness.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

// Creates hard-disk images with `new --size` and has other programs confirm them before
// kestrine-cli reads them back. For each row of the first table the path runs from the file size
// through the partition table and the bare volume to a file that mcopy writes and our own commands
// then find. The volume is located by its start sector times the sector size, for mtools and dd
// alike. The later tests cover the VHD form as QEMU sees it, refused options, an existing file and
// a label that is too long.
constexpr uint64_t kSector = 512;

struct NewDiskRow {
    const char* name;
    std::vector<std::string> options; // after `new IMAGE`
    const char* file;                 // the image's name
    // Size of the disk itself; the 512 bytes that a fixed VHD adds at its end are not counted.
    uint64_t diskBytes;
    // Also decides the byte offset handed to mtools and dd, so it must agree with the --align
    // option of the row.
    uint64_t start;   // sector of the volume; 0 for a bare one
    // An empty string also turns the partition check off.
    const char* type; // sfdisk's type, "" for a bare volume
    unsigned fatBits;
    std::string label; // as info shows it
};

void PrintTo(const NewDiskRow& row, std::ostream* out) {
    *out << row.name;
}

class NewHardDisk : public testing::TestWithParam<NewDiskRow> {
protected:
    // The note is written on the host before each test, for mcopy to carry into the image.
    void SetUp() override {
        if (!havePeerTools() || !haveProgram("sfdisk"))
            GTEST_SKIP() << "mkfs.fat, fsck.fat, mcopy, mdir or sfdisk missing";
        dir.writeFile("note.txt", "a file from mcopy\n");
    }

    std::string image() const { return (dir / GetParam().file).string(); }
    // The mtools form for a volume inside a larger file, with the offset in bytes: sector 63 gives
    // @@32256, sector 2048 gives @@1048576 and a bare volume @@0.
    std::string at() const { return image() + "@@" + std::to_string(GetParam().start * kSector); }

    TempDir dir;
};

TEST_P(NewHardDisk, IsTakenByThePeersAndReadBack) {
    const NewDiskRow& row = GetParam();
    std::vector<std::string> args = {"new", image()};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const CommandResult made = runCli(args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, "");
    EXPECT_EQ(made.err, "");
    // Looks for capitals only, which is how the one VHD row of this table spells its extension; a
    // row with ".vhd" would be measured without the footer.
    const bool vhd = std::string(row.file).find(".VHD") != std::string::npos;
    EXPECT_EQ(std::filesystem::file_size(image()), row.diskBytes + (vhd ? 512 : 0));

    if (row.type[0] != '\0') {
        const CommandResult table = runCommand({"sfdisk", "-d", image()});
        ASSERT_EQ(table.exitCode, 0) << table.err;
        // sfdisk right-aligns the number in 12 columns: ten blanks before 63, eight before 2048. A
        // start of three or five digits would fit neither string.
        const std::string entry =
            "start=" + std::string(row.start < 100 ? "          " : "        ") +
            std::to_string(row.start) + ", size=";
        EXPECT_NE(table.out.find(entry), std::string::npos) << table.out;
        EXPECT_NE(table.out.find(std::string("type=") + row.type + ", bootable"), std::string::npos)
            << table.out;
    }

    // The volume alone, as fsck.fat checks it; its holes stay holes.
    const std::string volume = (dir / "copied-volume.img").string();
    // From the first sector of the volume to the end of the disk. As diskBytes leaves out the
    // footer of a VHD, the footer is not copied either. For 20 MB at sector 63 this is 20971520 -
    // 32256 = 20939264.
    const uint64_t volumeBytes = row.diskBytes - row.start * kSector;
    // The two iflag values make skip and count mean bytes; without them they would count blocks of
    // 1 MB and sector 63 could not be reached.
    const CommandResult copied =
        runCommand({"dd", "if=" + image(), "of=" + volume, "bs=1M", "iflag=skip_bytes,count_bytes",
                    "skip=" + std::to_string(row.start * kSector),
                    "count=" + std::to_string(volumeBytes), "conv=sparse", "status=none"});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    // Checks a copy made before mcopy writes, so the verdict is on the volume exactly as `new`
    // left it.
    const CommandResult fsck = checkWithFsck(volume);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
    EXPECT_TRUE(fsckProblems(fsck).empty()) << fsck.out;

    // This has to come before the list and extract steps, which look for the file it writes.
    EXPECT_EQ(runMtools({"mcopy", "-i", at(), (dir / "note.txt").string(), "::/NOTE.TXT"}).exitCode,
              0);
    EXPECT_EQ(mtoolsTree(at()), std::vector<std::string>({"NOTE.TXT"}));
    // Our own commands get the plain image path without an offset and have to find the volume
    // through the partition table themselves.
    const CommandResult listed = runCli({"list", image()});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("NOTE.TXT"), std::string::npos) << listed.out;
    const CommandResult extracted =
        runCli({"extract", image(), "NOTE.TXT", "--to", (dir / "out").string()});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(fileText(dir / "out" / "NOTE.TXT"), "a file from mcopy\n");
    const CommandResult checked = runCli({"check", image()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;

    const CommandResult info = runCli({"info", image(), "--json"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    // Searches the JSON as text, with one blank after the colon. For a row without a label the
    // closing quote makes this a test for an empty label, not for any label.
    EXPECT_NE(info.out.find("\"label\": \"" + row.label + "\""), std::string::npos) << info.out;
    const std::string format = "FAT" + std::to_string(row.fatBits);
    EXPECT_NE(info.out.find("\"format\": \"" + format + "\""), std::string::npos) << info.out;
    const CommandResult boot = runCli({"boot", image()});
    EXPECT_NE(boot.out.find("Non-system disk"), std::string::npos) << boot.out << boot.err;
}

// Without --fat the size decides: 4 MB gives FAT12, 64 MB FAT16 and 600 MB FAT32. Partition type 4
// is for FAT16 volumes below 65536 sectors and type 6 for larger ones: 32 MB is 65536 sectors,
// less the 63 before the volume makes 65473, hence type 4. An alignment of 1M is 1048576 / 512 =
// sector 2048.
INSTANTIATE_TEST_SUITE_P(
    Disks, NewHardDisk,
    testing::Values(
        NewDiskRow{"fat16_20mb",
                   {"--size", "20M", "--fat", "16", "--label", "Small"},
                   "disk.img",
                   20 << 20,
                   63,
                   "4",
                   16,
                   "SMALL"},
        NewDiskRow{"default_64mb", {"--size", "64M"}, "disk.img", 64 << 20, 63, "6", 16, ""},
        NewDiskRow{"fat32_600mb_at_1m",
                   {"--size", "600M", "--align", "1M", "--label", "BIG"},
                   "disk.img",
                   600ull << 20,
                   2048,
                   "c",
                   32,
                   "BIG"},
        NewDiskRow{"bare_40mb",
                   {"--size", "40M", "--no-partition"},
                   "volume.img",
                   40 << 20,
                   0,
                   "",
                   16,
                   ""},
        NewDiskRow{"fat12_4mb", {"--size", "4M"}, "small.img", 4 << 20, 63, "1", 12, ""},
        NewDiskRow{"vhd_upper_case", {"--size", "32M"}, "disk.VHD", 32 << 20, 63, "4", 16, ""}),
    RowName());

// Has no SetUp, since most of these tests need no peer tool; the one that uses qemu-img skips
// itself.
class NewHardDiskFile : public testing::Test {
protected:
    std::string image(const char* name = "disk.img") const { return (dir / name).string(); }
    TempDir dir;
};

TEST_F(NewHardDiskFile, VhdIsReadByQemuAsFixedDiskOfTheSize) {
    if (!haveProgram("qemu-img"))
        GTEST_SKIP() << "qemu-img missing";
    const std::string vhd = image("disk.vhd");
    ASSERT_EQ(runCli({"new", vhd, "--size", "20M"}).exitCode, 0);
    const CommandResult info = runCommand({"qemu-img", "info", "-f", "vpc", "--output=json", vhd});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // 20 x 1048576, so QEMU too leaves the footer out of the size of the disk.
    EXPECT_NE(info.out.find("\"virtual-size\": 20971520"), std::string::npos) << info.out;
    // The disk inside reads back byte for byte as the raw disk. (A fixed VHD
    // has no header, so QEMU takes it for raw unless told.)
    const CommandResult raw =
        runCommand({"qemu-img", "convert", "-f", "vpc", "-O", "raw", vhd, image("raw.img")});
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    const std::string whole = fileText(vhd);
    // Everything but the 512-byte footer must match. EXPECT_TRUE on the comparison keeps a failure
    // from printing two strings of 20 MB.
    EXPECT_TRUE(fileText(image("raw.img")) == whole.substr(0, whole.size() - 512));
}

struct RefusedNewRow {
    const char* name;
    std::vector<std::string> options;
    // 1 when the options are understood but no such disk can be made, 2 when the options
    // themselves are wrong.
    int exitCode;
    const char* error; // after "kestrine-cli: "
};

void PrintTo(const RefusedNewRow& row, std::ostream* out) {
    *out << row.name;
}

class RefusedNewHardDisk : public testing::TestWithParam<RefusedNewRow> {};

// Needs no peer tools. The empty folder at the end shows that neither the image nor a partial or
// temporary file is left behind.
TEST_P(RefusedNewHardDisk, ExitsWithTheReasonAndMakesNoFile) {
    TempDir dir;
    std::vector<std::string> args = {"new", (dir / "disk.img").string()};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const CommandResult result = runCli(args);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    // Looks for a part of the message, so a row may give just the option at fault, or stop before
    // numbers it does not want to fix, as the FAT12 row does after "it holds".
    EXPECT_NE(result.err.find(GetParam().error), std::string::npos) << result.err;
    EXPECT_TRUE(folderListing(dir.path()).empty());
}

// The first three rows have valid options and fail on the size; the rest fail on the command line,
// among them --fat without --size and --size together with --format.
INSTANTIATE_TEST_SUITE_P(
    Options, RefusedNewHardDisk,
    testing::Values(
        RefusedNewRow{"too_small", {"--size", "100K"}, 1, "A disk image must be at least 1.0 MB"},
        RefusedNewRow{"fat32_too_small",
                      {"--size", "20M", "--fat", "32"},
                      1,
                      "A FAT32 volume cannot be 20 MB (it holds 33 MB to 2.0 TB)"},
        RefusedNewRow{"fat12_too_large",
                      {"--size", "200M", "--fat", "12"},
                      1,
                      "A FAT12 volume cannot be 200 MB (it holds "},
        RefusedNewRow{"not_a_size",
                      {"--size", "lots"},
                      2,
                      "Not a size: lots (use a number with K, M, G or T)"},
        RefusedNewRow{"fat_type", {"--size", "20M", "--fat", "8"}, 2, "--fat"},
        RefusedNewRow{"alignment", {"--size", "20M", "--align", "4K"}, 2, "--align"},
        RefusedNewRow{"fat_without_size", {"--fat", "16"}, 2, "--size"},
        RefusedNewRow{"size_with_format", {"--size", "20M", "--format", "1440"}, 2, "--format"}),
    RowName());

// The same command runs twice and only --force differs. After the refusal the old content must be
// intact; after the forced run the folder must hold just the image, so no helper file stays beside
// it.
TEST_F(NewHardDiskFile, ExistingFileIsKeptWithoutForceAndReplacedWithIt) {
    const std::filesystem::path existing = dir.writeFile("disk.img", "keep me");
    const CommandResult refused = runCli({"new", image(), "--size", "8M"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "kestrine-cli: " + image() + " already exists\n");
    EXPECT_EQ(fileText(existing), "keep me");
    const CommandResult forced = runCli({"new", image(), "--size", "8M", "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(std::filesystem::file_size(existing), 8u << 20);
    EXPECT_EQ(folderListing(dir.path()), std::vector<std::string>({"disk.img"}));
}

TEST_F(NewHardDiskFile, LongLabelIsCutWithANotice) {
    const CommandResult made =
        runCli({"new", image(), "--size", "8M", "--label", "A very long label"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    // "A very long" is 11 characters with its two blanks, so the cut falls right before the third
    // blank.
    EXPECT_EQ(made.err,
              "kestrine-cli: The label holds at most 11 characters; stored as A VERY LONG\n");
    EXPECT_EQ(runCli({"label", image()}).out, "A VERY LONG\n");
}

} // namespace
} // namespace kestrine::test
