// New hard-disk images: the sizes people type, the layout mkfs.fat would give
// the same volume, the table and boot sectors of the disk, the VHD footer, and
// the file made without writing its gigabytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "engine/fat/boot_sector.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/disk_layout.h"
#include "engine/hard_disk_creation.h"
#include "engine/hard_disk_layout.h"
#include "engine/image_opening.h"
#include "engine/media/little_endian.h"
#include "engine/media/master_boot_record.h"
#include "engine/media/vhd_footer.h"
#include "support/row_name.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

using test::u16;
using test::u8;

// Sizes here are binary units: one kMiB is 2048 sectors of 512 bytes. The 64-bit type keeps
// products such as 4096 * 1024 * kMiB, which is 2^42, from overflowing.
constexpr uint64_t kMiB = 1024 * 1024;

// One typed size and its expected value. Because 0 marks a refusal, a row cannot expect an
// accepted size of zero; the text "0" is itself a refused input.
struct SizeRow {
    const char* name;
    const char* text;
    uint64_t bytes; // 0: refused
};

class ParseDiskSize : public testing::TestWithParam<SizeRow> {};

TEST_P(ParseDiskSize, ReadsNumbersWithBinaryUnits) {
    // 7 is a value that no row expects, so finding it again after a refusal proves that the output
    // was left untouched.
    uint64_t bytes = 7;
    std::u16string message;
    const bool parsed = parseDiskSize(u16(GetParam().text), bytes, message);
    if (GetParam().bytes == 0) {
        EXPECT_FALSE(parsed);
        EXPECT_EQ(bytes, 7u);
        // The refusal quotes the text exactly as typed, including a leading space or nothing at
        // all for the empty row.
        EXPECT_EQ(u8(message), std::string("Not a size: ") + GetParam().text +
                                   " (use a number with K, M, G or T)");
    } else {
        EXPECT_TRUE(parsed) << u8(message);
        EXPECT_EQ(bytes, GetParam().bytes);
    }
}

// A fraction must come to whole bytes: 0.25M is 262,144 bytes and passes, while 1.5 without a unit
// would be one and a half bytes and is refused. The overflow row is about 10^17 times 2^30, far
// above the 2^64 that the result can hold, and must be refused rather than wrapped to a small
// size.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ParseDiskSize,
    testing::Values(
        SizeRow{"megabytes", "64M", 64 * kMiB}, SizeRow{"gigabytes", "2G", 2048 * kMiB},
        SizeRow{"fraction", "1.5G", 1536 * kMiB}, SizeRow{"kilobytes", "512K", 512 * 1024},
        SizeRow{"lower_case_unit", "20m", 20 * kMiB}, SizeRow{"terabyte", "1T", 1024 * 1024 * kMiB},
        SizeRow{"quarter", "0.25M", 256 * 1024}, SizeRow{"plain_bytes", "100000000", 100000000},
        SizeRow{"empty", "", 0}, SizeRow{"unit_only", "M", 0}, SizeRow{"other_unit", "12X", 0},
        SizeRow{"fraction_of_bytes", "1.5", 0}, SizeRow{"negative", "-1M", 0},
        SizeRow{"zero", "0", 0}, SizeRow{"two_points", "1..5G", 0}, SizeRow{"comma", "1,5G", 0},
        SizeRow{"space", " 64M", 0}, SizeRow{"point_without_fraction", "2.G", 0},
        SizeRow{"overflow", "99999999999999999G", 0}),
    test::RowName());

// One volume size and FAT type (0: by size), as mkfs.fat is asked for it.
struct LayoutRow {
    const char* name;
    // Counted in 512-byte sectors, so 40960 is 20 MB.
    uint32_t sectors;
    unsigned fatType;
};

bool haveMkfs() {
    return test::haveProgram("mkfs.fat");
}

class LayoutLikeMkfs : public testing::TestWithParam<LayoutRow> {};

// mkfs.fat itself decides what is expected: its boot sector for a file of the
// volume's size gives the type, cluster size, reserved sectors and root size.
TEST_P(LayoutLikeMkfs, ChoosesTypeClusterAndReservedSectorsAsMkfsDoes) {
    // The expected values come from running the program, so without it there is nothing to compare
    // with and the test is skipped, not failed.
    if (!haveMkfs())
        GTEST_SKIP() << "mkfs.fat missing";
    const LayoutRow& row = GetParam();
    test::TempDir dir;
    const std::filesystem::path file = dir / "volume.img";
    // Resizing needs a file that exists, so an empty one is made first. Growing it writes no data,
    // which keeps the 9 GB row cheap on a file system with sparse files.
    std::ofstream(file).close();
    std::filesystem::resize_file(file, uint64_t(row.sectors) * 512);
    std::vector<std::string> mkfs = {"mkfs.fat"};
    // Without -F, mkfs.fat picks the FAT type by size, which is what a fatType of 0 asks of our
    // function too.
    if (row.fatType != 0)
        mkfs.insert(mkfs.end(), {"-F", std::to_string(row.fatType)});
    mkfs.push_back(file.string());
    const test::CommandResult made = test::runCommand(mkfs);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::vector<uint8_t> sector(512);
    std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(sector.data()), 512);
    // The peer's sector goes through our own decoder, so both sides are compared as the same
    // DiskFormat fields.
    const DiskFormat peer = layoutFromBootSector(sector);

    DiskFormat ours{};
    std::u16string message;
    // A failure here has to end the test, since the comparisons below would otherwise read a
    // layout that was never filled in.
    ASSERT_TRUE(fatLayoutForVolume(row.sectors, row.fatType, 16, ours, message)) << u8(message);
    std::u16string reason;
    // The layout must also pass the engine's own check: agreeing with mkfs.fat is of no use if the
    // reader would then refuse the volume.
    EXPECT_EQ(checkLayout(ours, reason), LayoutFault::None) << u8(reason);
    EXPECT_EQ(ours.fatType(), peer.fatType());
    EXPECT_EQ(ours.sectorsPerCluster, peer.sectorsPerCluster);
    EXPECT_EQ(ours.reservedSectors, peer.reservedSectors);
    EXPECT_EQ(ours.rootEntries, peer.rootEntries);
    EXPECT_EQ(ours.media, peer.media);
    // mkfs.fat cuts its volume to whole tracks, so its FATs may be a cluster smaller.
    EXPECT_LE(ours.sectorsPerFat - peer.sectorsPerFat, ours.sectorsPerCluster);
}

// Rows with type 0 test the choice by size, going up from 2 MB (4096 sectors) to 9 GB (18,874,368
// sectors). The forced rows ask for a type that the size alone would not give, such as FAT12 on
// 100 MB, where the clusters must grow to keep their count within the type's limit.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LayoutLikeMkfs,
    testing::Values(LayoutRow{"fat12_2mb", 4096, 0}, LayoutRow{"fat12_6mb", 12288, 0},
                    LayoutRow{"fat16_20mb", 40960, 0}, LayoutRow{"fat16_64mb", 131072, 0},
                    LayoutRow{"fat16_200mb", 409600, 0}, LayoutRow{"fat16_300mb", 614400, 0},
                    LayoutRow{"fat32_600mb", 1228800, 0}, LayoutRow{"fat32_1gb", 2097152, 0},
                    LayoutRow{"fat32_9gb", 18874368, 0}, LayoutRow{"fat12_forced_20mb", 40960, 12},
                    LayoutRow{"fat12_forced_100mb", 204800, 12},
                    LayoutRow{"fat16_forced_600mb", 1228800, 16},
                    LayoutRow{"fat32_forced_200mb", 409600, 32},
                    LayoutRow{"fat32_forced_300mb", 614400, 32}),
    test::RowName());

// A size that the requested type cannot hold, with the full message, which names both the size
// asked for and the range allowed.
struct RefusedLayoutRow {
    const char* name;
    uint32_t sectors;
    unsigned fatType;
    const char* message;
};

class RefusedLayout : public testing::TestWithParam<RefusedLayoutRow> {};

TEST_P(RefusedLayout, SaysWhichSizesTheTypeHolds) {
    DiskFormat layout{};
    std::u16string message;
    EXPECT_FALSE(fatLayoutForVolume(GetParam().sectors, GetParam().fatType, 16, layout, message));
    EXPECT_EQ(u8(message), GetParam().message);
}

// The sizes in the messages follow from the sectors: 40960 * 512 is 20 MB, below FAT32's 33 MB,
// and 409600 * 512 is 200 MB, above FAT12's 128 MB. 4,194,304 sectors are exactly 2 GB. The FAT16
// limit lies slightly lower but rounds to the same figure, so that message shows 2.0 GB twice.
INSTANTIATE_TEST_SUITE_P(
    Volumes, RefusedLayout,
    testing::Values(RefusedLayoutRow{"fat32_too_small", 40960, 32,
                                     "A FAT32 volume cannot be 20 MB (it holds 33 MB to 2.0 TB)"},
                    RefusedLayoutRow{"fat16_too_small", 8192, 16,
                                     "A FAT16 volume cannot be 4.0 MB (it holds 8.0 MB to 2.0 GB)"},
                    // 64 KB clusters would take it; our reader, like most, stops at 32 KB.
                    RefusedLayoutRow{"fat16_too_large", 4194304, 16,
                                     "A FAT16 volume cannot be 2.0 GB (it holds 8.0 MB to 2.0 GB)"},
                    RefusedLayoutRow{"fat12_too_large", 409600, 12,
                                     "A FAT12 volume cannot be 200 MB (it holds 20 KB to 128 MB)"}),
    test::RowName());

struct ChsRow {
    const char* name;
    uint32_t sector;
    uint16_t heads;
    // In the order a partition entry stores them: the head, then the sector in the low six bits
    // with cylinder bits 8 and 9 above it, then the low eight bits of the cylinder.
    std::array<uint8_t, 3> chs;
};

class ChsAddress : public testing::TestWithParam<ChsRow> {};

TEST_P(ChsAddress, PacksHeadSectorAndCylinder) {
    // All rows use 63 sectors per track. Sectors count from 1 within a track, while heads and
    // cylinders count from 0.
    EXPECT_EQ(chsAddress(GetParam().sector, GetParam().heads, 63), GetParam().chs);
}

// Sector 131071 is track 2080 with 31 left over, so its sector number is 32; 2080 tracks over 16
// heads give cylinder 130, head 0. Cylinder 300 is 256 + 44, so its ninth bit appears as 0x40 in
// the second byte and 44 in the third. Cylinder 1024 does not fit in ten bits, so the address
// stays at the highest one, head 254, sector 63, cylinder 1023, instead of wrapping to 0.
INSTANTIATE_TEST_SUITE_P(
    Sectors, ChsAddress,
    testing::Values(ChsRow{"dos_start", 63, 16, {1, 1, 0}},
                    ChsRow{"one_mib_start", 2048, 255, {32, 33, 0}},
                    ChsRow{"last_of_64mb", 131071, 16, {0, 32, 130}},
                    ChsRow{"cylinder_above_255", 16 * 63 * 300, 16, {0, 1 | 0x40, 44}},
                    ChsRow{"beyond_cylinder_1023", 1024u * 255 * 63, 255, {254, 0xFF, 0xFF}}),
    test::RowName());

// What a created disk holds, read back through the engine's own readers.
class CreatedDisk : public testing::Test {
protected:
    std::u16string path(const char* name) const { return dir.u16(name); }

    // Reads count bytes at a byte offset of the raw file, bypassing the engine. Bytes past the end
    // of the file stay zero, because the vector starts zeroed and a short read is not reported.
    std::vector<uint8_t> bytesAt(const char* name, uint64_t offset, size_t count) const {
        std::ifstream in(dir / name, std::ios::binary);
        in.seekg(std::streamoff(offset));
        std::vector<uint8_t> bytes(count);
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count));
        return bytes;
    }

    // Each test gets a new fixture and with it a new folder, so tests can reuse names like
    // disk.img without meeting each other's files.
    test::TempDir dir;
};

TEST_F(CreatedDisk, Fat16DiskHasActivePartitionAtSector63AndOurBootCode) {
    HardDiskOptions options;
    options.sizeBytes = 64 * kMiB;
    options.label = u"Data";
    std::u16string message;
    ASSERT_TRUE(createHardDiskImage(path("disk.img"), options, message)) << u8(message);
    EXPECT_EQ(std::filesystem::file_size(dir / "disk.img"), 64 * kMiB);

    const std::vector<uint8_t> mbr = bytesAt("disk.img", 0, 512);
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(mbr[511], 0xAA);
    // In mbr::kPartitionTable the name before :: is not looked up among variables, so the local
    // vector called mbr does not hide it. The span covers the first of four 16-byte slots.
    const std::span<const uint8_t> entry = std::span(mbr).subspan(mbr::kPartitionTable, 16);
    EXPECT_EQ(entry[0], 0x80);
    EXPECT_EQ(entry[4], 0x06);
    // Bytes 8 to 11 hold the start sector and 12 to 15 the length. The partition takes the whole
    // rest of the disk: 131072 sectors less the 63 before it.
    EXPECT_EQ(le32(entry, 8), 63u);
    EXPECT_EQ(le32(entry, 12), 131072u - 63);
    // 16 heads: the first sector is 0/1/1, the last cylinder 130, head 0, sector 32.
    EXPECT_EQ(entry[1], 1);
    EXPECT_EQ(entry[2], 1);
    EXPECT_EQ(entry[3], 0);
    EXPECT_EQ(entry[5], 0);
    EXPECT_EQ(entry[6], 32);
    EXPECT_EQ(entry[7], 130);
    // The three other slots are empty.
    EXPECT_TRUE(std::all_of(mbr.begin() + 0x1CE, mbr.begin() + 510, [](uint8_t b) { return !b; }));

    DiskImage image;
    ASSERT_TRUE(load(image, path("disk.img"), message)) << u8(message);
    EXPECT_EQ(image.format->fatType(), 16u);
    // The volume's own record of the sectors before it has to match the start in the partition
    // table, as boot code uses it to find the volume on the disk.
    EXPECT_EQ(image.format->hiddenSectors, 63u);
    EXPECT_EQ(image.format->heads, 16u);
    EXPECT_EQ(image.format->sectorsPerTrack, 63u);
    // The label was given as "Data"; FAT labels are stored in upper case.
    EXPECT_EQ(u8(image.label), "DATA");
    EXPECT_TRUE(isOwnBootProgram(image.bootSector));
    EXPECT_EQ(u8(image.bootText), "Non-system disk\r\nPress any key to reboot\r\n");
    // The partition's boot sector lies at byte 63 * 512 = 32256. Its label field is 11 bytes from
    // offset 43, padded with spaces, and byte 36 is the BIOS drive number, 0x80 for the first hard
    // disk.
    const std::vector<uint8_t> boot = bytesAt("disk.img", 63 * 512, 512);
    EXPECT_EQ(std::string(boot.begin() + 43, boot.begin() + 54), "DATA       ");
    EXPECT_EQ(boot[36], 0x80);
}

TEST_F(CreatedDisk, Fat32DiskAtOneMibKeepsFsInfoAndBackupBootSector) {
    HardDiskOptions options;
    options.sizeBytes = 600 * kMiB;
    options.alignment = HardDiskOptions::Alignment::MiB;
    std::u16string message;
    ASSERT_TRUE(createHardDiskImage(path("disk.img"), options, message)) << u8(message);

    const std::vector<uint8_t> mbr = bytesAt("disk.img", 0, 512);
    // 0x0C is the partition type for FAT32 addressed by sector number. The start at sector 2048 is
    // exactly 1 MiB.
    EXPECT_EQ(mbr[mbr::kPartitionTable + 4], 0x0C);
    EXPECT_EQ(le32(mbr, mbr::kPartitionTable + 8), 2048u);
    // The partition's byte offset, 1,048,576. It is the base for each sector that the test reads
    // inside the volume.
    const uint64_t volume = 2048 * 512;
    const std::vector<uint8_t> boot = bytesAt("disk.img", volume, 512);
    const DiskFormat layout = layoutFromBootSector(boot);
    std::u16string reason;
    EXPECT_EQ(checkLayout(layout, reason), LayoutFault::None) << u8(reason);
    EXPECT_EQ(layout.fatType(), 32u);
    EXPECT_EQ(layout.sectorsPerCluster, 8);
    EXPECT_EQ(layout.reservedSectors, 32);
    EXPECT_EQ(layout.heads, 255);
    EXPECT_EQ(layout.hiddenSectors, 2048u);
    EXPECT_EQ(layout.totalSectors, 600u * 2048 - 2048);
    // With no label given, the 11-byte field reads NO NAME, and the 8-byte type name follows it,
    // together 19 bytes from offset 71.
    EXPECT_EQ(std::string(boot.begin() + 71, boot.begin() + 90), "NO NAME    FAT32   ");
    // The copy at sector 6 must match byte for byte, or a repair from it would change the volume.
    EXPECT_EQ(bytesAt("disk.img", volume + 6 * 512, 512), boot);

    const std::vector<uint8_t> info = bytesAt("disk.img", volume + 512, 512);
    EXPECT_EQ(le32(info, 0), 0x41615252u);
    EXPECT_EQ(le32(info, 484), 0x61417272u);
    // The root directory occupies one cluster, so one fewer than the total is free. It sits in
    // cluster 2, the first there is, which makes 3 the next free one.
    EXPECT_EQ(le32(info, 488), layout.dataClusters() - 1);
    EXPECT_EQ(le32(info, 492), 3u);
    EXPECT_EQ(le32(info, 508), 0xAA550000u);
    EXPECT_EQ(bytesAt("disk.img", volume + 7 * 512, 512), info);
    // Both FATs start with the media entry, the end mark and the root's cluster.
    for (uint32_t copy = 0; copy < 2; ++copy) {
        // Each FAT32 entry is four bytes, so these 16 bytes are the entries 0 to 3. Entry 3 has to
        // be free to agree with the FSInfo hint above.
        const std::vector<uint8_t> fat =
            bytesAt("disk.img", volume + layout.fatStartSector(copy) * 512, 16);
        EXPECT_EQ(le32(fat, 0), 0x0FFFFFF8u);
        EXPECT_EQ(le32(fat, 4), 0x0FFFFFFFu);
        EXPECT_EQ(le32(fat, 8), 0x0FFFFFF8u);
        EXPECT_EQ(le32(fat, 12), 0u);
    }
    // The boot program functions are given a BootSector here, so the bytes read from the file are
    // copied into one first.
    BootSector sector{};
    std::copy(boot.begin(), boot.end(), sector.begin());
    EXPECT_TRUE(isOwnBootProgram(sector));
    EXPECT_EQ(u8(extractBootText(sector, boot::kFat32BootProgram)),
              "Non-system disk\r\nPress any key to reboot\r\n");
}

TEST_F(CreatedDisk, BareVolumeHasNoTableAndNoHiddenSectors) {
    HardDiskOptions options;
    options.sizeBytes = 40 * kMiB;
    options.partitioned = false;
    std::u16string message;
    ASSERT_TRUE(createHardDiskImage(path("volume.img"), options, message)) << u8(message);
    DiskImage image;
    ASSERT_TRUE(load(image, path("volume.img"), message)) << u8(message);
    // The volume's own boot sector is sector 0.
    const std::vector<uint8_t> first = bytesAt("volume.img", 0, 3);
    // A jump of 0x3C from offset 2 lands on byte 62, just behind the FAT16 boot sector fields. A
    // partition table's sector in this place would not begin like this.
    EXPECT_EQ(first, std::vector<uint8_t>({0xEB, 0x3C, 0x90}));
    EXPECT_EQ(image.format->hiddenSectors, 0u);
    // All 81,920 sectors belong to the volume, as no partition table takes space in front of it.
    EXPECT_EQ(image.format->totalSectors, 40u * 2048);
    EXPECT_EQ(image.format->fatType(), 16u);
}

TEST_F(CreatedDisk, LargeDiskIsWrittenSparse) {
    HardDiskOptions options;
    options.sizeBytes = 2048 * kMiB;
    std::u16string message;
    ASSERT_TRUE(createHardDiskImage(path("big.img"), options, message)) << u8(message);
    // st_size is the length that a reader sees, while st_blocks counts the 512-byte units really
    // allocated. Their difference shows the holes, so the temporary folder must be on a file
    // system that supports them.
    struct stat info {};
    ASSERT_EQ(::stat((dir / "big.img").c_str(), &info), 0);
    EXPECT_EQ(uint64_t(info.st_size), 2048 * kMiB);
    // Only the boot sectors and the heads of the FATs were written.
    EXPECT_LT(uint64_t(info.st_blocks) * 512, 4 * kMiB);
}

TEST_F(CreatedDisk, VhdEndsWithFixedFooterWithValidChecksum) {
    HardDiskOptions options;
    options.sizeBytes = 20 * kMiB;
    options.vhd = true;
    std::u16string message;
    ASSERT_TRUE(createHardDiskImage(path("disk.vhd"), options, message)) << u8(message);
    EXPECT_EQ(std::filesystem::file_size(dir / "disk.vhd"), 20 * kMiB + 512);
    // The footer is the last sector and comes after the full 20 MB, so it takes nothing from the
    // disk's own space.
    const std::vector<uint8_t> footer = bytesAt("disk.vhd", 20 * kMiB, 512);
    EXPECT_EQ(std::string(footer.begin(), footer.begin() + 8), "conectix");
    // VHD fields are big-endian, unlike the FAT and partition fields that le32 reads, so each
    // earlier byte is shifted up before the next is added.
    auto big = [&](size_t at, size_t width) {
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i)
            value = value << 8 | footer[at + i];
        return value;
    };
    // All ones in the data offset, together with disk type 2 below, mark a fixed disk, which has
    // no further header to look for.
    EXPECT_EQ(big(16, 8), ~uint64_t(0));
    EXPECT_EQ(big(40, 8), 20 * kMiB);
    EXPECT_EQ(big(48, 8), 20 * kMiB);
    EXPECT_EQ(big(60, 4), 2u);
    // The checksum is the inverted sum of the footer's bytes, with its own four bytes at 64 to 67
    // counted as zero.
    uint32_t sum = 0;
    for (size_t i = 0; i < 512; ++i)
        sum += (i >= 64 && i < 68) ? 0 : footer[i];
    EXPECT_EQ(big(64, 4), uint32_t(~sum));
    // 40,960 sectors: 17 sectors per track, 4 heads, as the format defines it.
    EXPECT_EQ(big(56, 2), 602u);
    EXPECT_EQ(footer[58], 4);
    EXPECT_EQ(footer[59], 17);
    // The image must still load with the extra sector at its end.
    DiskImage image;
    ASSERT_TRUE(load(image, path("disk.vhd"), message)) << u8(message);
    EXPECT_EQ(image.format->fatType(), 16u);
}

TEST_F(CreatedDisk, ExistingFileIsNeverReplacedUnlessAsked) {
    const std::filesystem::path existing = dir.writeFile("disk.img", "keep me");
    HardDiskOptions options;
    options.sizeBytes = 8 * kMiB;
    std::u16string message;
    EXPECT_FALSE(createHardDiskImage(path("disk.img"), options, message));
    EXPECT_EQ(u8(message), existing.string() + " already exists");
    // Comparing the contents shows that the refusal came before the file was opened for writing or
    // truncated.
    EXPECT_EQ(test::readWholeFile(existing),
              std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    // The same options and path now succeed, so the flag alone decides.
    options.replaceExisting = true;
    ASSERT_TRUE(createHardDiskImage(path("disk.img"), options, message)) << u8(message);
    EXPECT_EQ(std::filesystem::file_size(existing), 8 * kMiB);
    // Nothing of the work is left beside it.
    EXPECT_EQ(test::folderListing(dir.path()), std::vector<std::string>({"disk.img"}));
}

struct RefusedDiskRow {
    const char* name;
    uint64_t bytes;
    unsigned fatType;
    HardDiskOptions::Alignment alignment;
    const char* message;
};

class RefusedDisk : public testing::TestWithParam<RefusedDiskRow> {};

TEST_P(RefusedDisk, LeavesNoFile) {
    // Each row has its own folder, so the empty listing at the end covers leftover work files as
    // well as disk.img itself.
    test::TempDir dir;
    HardDiskOptions options;
    options.sizeBytes = GetParam().bytes;
    options.fatType = GetParam().fatType;
    options.alignment = GetParam().alignment;
    std::u16string message;
    EXPECT_FALSE(createHardDiskImage(dir.u16("disk.img"), options, message));
    EXPECT_EQ(u8(message), GetParam().message);
    EXPECT_TRUE(test::folderListing(dir.path()).empty());
}

// The minimum grows with the alignment, since a partition that starts at 1 MiB has no room on a 1
// MiB disk. 4096 GB would be 2^33 sectors, more than the table's 32-bit fields can count. In the
// last row the volume is 63 sectors short of 20 MB, which still rounds to 20 MB in the message.
INSTANTIATE_TEST_SUITE_P(
    Options, RefusedDisk,
    testing::Values(
        RefusedDiskRow{"too_small", 512 * 1024, 0, HardDiskOptions::Alignment::Dos,
                       "A disk image must be at least 1.0 MB"},
        RefusedDiskRow{"too_small_for_1m_alignment", kMiB, 0, HardDiskOptions::Alignment::MiB,
                       "A disk image must be at least 2.0 MB"},
        RefusedDiskRow{"not_whole_sectors", kMiB * 4 + 100, 0, HardDiskOptions::Alignment::Dos,
                       "A disk image must be a whole number of 512-byte sectors"},
        RefusedDiskRow{"too_large", 4096ull * 1024 * kMiB, 0, HardDiskOptions::Alignment::Dos,
                       "A disk image can be at most 2.0 TB"},
        RefusedDiskRow{"fat32_too_small", 20 * kMiB, 32, HardDiskOptions::Alignment::Dos,
                       "A FAT32 volume cannot be 20 MB (it holds 33 MB to 2.0 TB)"}),
    test::RowName());

TEST(HardDiskBootText, RebuildsOurProgramOfEachFormOnly) {
    for (const bool fat32 : {false, true}) {
        SCOPED_TRACE(fat32 ? "FAT32" : "FAT16");
        DiskFormat format{};
        // This flag alone tells setHardDiskBootText which of the two forms to look for; the rest
        // of the format stays zero.
        format.fat32Fields = fat32;
        BootSector sector{};
        writeOwnBootProgram(sector, fat32, u"first");
        ASSERT_TRUE(isOwnBootProgram(sector));
        EXPECT_TRUE(setHardDiskBootText(sector, format, u"Second text\r\nline two"));
        EXPECT_TRUE(isOwnBootProgram(sector));
        // The program, and so its text, starts at a different offset in each form, because FAT32's
        // boot sector fields are longer.
        const size_t start = fat32 ? boot::kFat32BootProgram : boot::kBootProgram;
        EXPECT_EQ(u8(extractBootText(sector, start)), "Second text\r\nline two");
        // A text longer than the form holds is cut to it.
        EXPECT_TRUE(setHardDiskBootText(sector, format, std::u16string(500, u'x')));
        EXPECT_EQ(extractBootText(sector, start).size(), bootTextLimit(format));
        // The other form's layout is not taken for ours.
        DiskFormat other = format;
        other.fat32Fields = !fat32;
        // Taken after the long text was written, so the comparison also shows that a refused call
        // leaves the previous text in place.
        const BootSector before = sector;
        EXPECT_FALSE(setHardDiskBootText(sector, other, u"no"));
        EXPECT_EQ(sector, before);
    }
}

TEST(HardDiskBootText, LeavesAForeignProgramAlone) {
    BootSector sector{};
    // A jump of 0x58 from offset 2 lands on byte 90, where FAT32 boot code usually starts. The
    // sector looks plausible up to there, so only the program's bytes can show that it is not
    // ours.
    sector[0] = 0xEB;
    sector[1] = 0x58;
    sector[2] = 0x90;
    for (size_t i = 90; i < 200; ++i)
        sector[i] = uint8_t(i);
    const BootSector before = sector;
    DiskFormat format{};
    format.fat32Fields = true;
    EXPECT_FALSE(isOwnBootProgram(sector));
    EXPECT_FALSE(setHardDiskBootText(sector, format, u"text"));
    EXPECT_EQ(sector, before);
}

} // namespace
} // namespace kestrine
