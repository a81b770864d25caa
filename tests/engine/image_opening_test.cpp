// Opening whole image files: which volume the automatic choice and
// --partition pick on disks of several partitions, and what each refusal says.
#include <gtest/gtest.h>

#include <functional>

#include "engine/fat/disk_image.h"
#include "engine/image_opening.h"
#include "engine/media/image_file.h"
#include "support/raw_disk.h"
#include "support/raw_image.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

using test::RawDisk;
using test::RawImage;
using test::u8;

// 720 sectors of 512 bytes are 368640 bytes, or 360 KB.
constexpr uint32_t kVolume = 720; // sectors of a 360 KB volume

// The label goes into the first root slot and an empty file into the second. A label is not an
// entry of the tree, so an opened volume shows exactly one child, which the test below counts on.
std::vector<uint8_t> volume(const std::string& label) {
    RawImage raw("360");
    raw.rootEntry(0, test::rawLabel(label));
    raw.rootEntry(1, test::rawFile("README  TXT", 0, 0));
    return raw.bytes();
}

// A Linux partition, then FAT partitions labelled ONE and TWO.
RawDisk twoFatPartitions() {
    RawDisk disk(100 + 2 * kVolume);
    // Entries give type, first sector, length and optionally the active flag. ONE fills sectors
    // 100 to 819 and TWO 820 to 1539, the last of the 1540 sectors. TWO has type 0x11, the hidden
    // form of 0x01, and must still count as FAT.
    disk.table(0, {{0x83, 1, 99}, {0x01, 100, kVolume, true}, {0x11, 100 + kVolume, kVolume}});
    // The table counts in sectors but put takes byte offsets, hence the factor of 512.
    disk.put(100 * 512, volume("ONE")).put((100 + kVolume) * 512, volume("TWO"));
    return disk;
}

// A Linux partition and an extended one whose only logical partition is FAT.
RawDisk logicalFatPartition() {
    RawDisk disk(102 + kVolume);
    disk.table(0, {{0x83, 1, 99}, {0x0F, 100, 2 + kVolume}});
    // This second table sits in the first sector of the extended partition, and its start is
    // relative to that sector: 100 + 2 = 102, where the volume is written. Logical partitions are
    // numbered from 5 even when primary slots are free.
    disk.table(100, {{0x01, 2, kVolume}});
    disk.put(102 * 512, volume("LOGICAL"));
    return disk;
}

// Rows are filled by position, so the order of the fields matters. Those after the message have
// defaults, which lets a refusal row stop at its message.
struct OpeningRow {
    const char* name;
    // Kept as a function so that the image is built when its test runs, not when the rows are
    // registered.
    std::function<std::vector<uint8_t>()> build;
    unsigned partition;
    // Either the message, with PATH for the file's path, or the volume opened.
    std::string message;
    std::string label = {};
    unsigned openedPartition = 0;
    bool vhd = false;
    const char* notice = "";
};

class Opening : public testing::TestWithParam<OpeningRow> {};

TEST_P(Opening, ChoosesTheVolumeOrSaysWhyNot) {
    const OpeningRow& row = GetParam();
    test::TempDir dir;
    const auto path = dir.writeFile("disk.img", row.build());
    std::u16string message;
    const auto file = ImageFile::open(dir.u16("disk.img"), message);
    // Opening the file must succeed even for rows that end in a refusal: the choice of volume, and
    // the message about it, come from openVolume.
    ASSERT_TRUE(file) << u8(message);
    DiskImage image;
    image.setLabel(u"BEFORE");
    std::vector<std::u16string> notices;
    const bool opened = openVolume(image, file, row.partition, notices, message);
    if (!row.message.empty()) {
        std::string expected = row.message;
        // The temporary path is known only at run time, so the placeholder is filled in here. It
        // can stand at the start of a message or in the middle, as in "partition 1 of PATH".
        for (size_t at; (at = expected.find("PATH")) != std::string::npos;)
            expected.replace(at, 4, path.string());
        EXPECT_FALSE(opened);
        EXPECT_EQ(u8(message), expected);
        EXPECT_EQ(u8(image.label), "BEFORE"); // all or nothing
        return;
    }
    ASSERT_TRUE(opened) << u8(message);
    EXPECT_EQ(u8(image.label), row.label);
    EXPECT_EQ(image.origin.partition, row.openedPartition);
    // Partition 0 means that the volume was not found through a partition table.
    EXPECT_EQ(image.origin.partitioned, row.openedPartition != 0);
    EXPECT_EQ(image.origin.vhd, row.vhd);
    // Any volume on a partitioned disk or in a VHD waits for hard-disk editing.
    EXPECT_EQ(image.hardDiskVolume, row.openedPartition != 0 || row.vhd);
    ASSERT_EQ(image.root.children.size(), 1u);
    // An empty notice means that there must be none; otherwise exactly one is expected, and only
    // part of its text is compared.
    if (*row.notice == 0) {
        EXPECT_TRUE(notices.empty());
    } else {
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(u8(notices[0]).find(row.notice), std::string::npos) << u8(notices[0]);
    }
}

std::vector<OpeningRow> openingRows() {
    std::vector<OpeningRow> rows;
    rows.push_back({"floppy_opens_as_today", [] { return volume("FLOPPY"); }, 0, "", "FLOPPY"});
    rows.push_back({"floppy_has_no_partition_to_choose", [] { return volume("FLOPPY"); }, 1,
                    "PATH has no partition table; open it without --partition"});
    // The two floppy messages depend on length: 1000 bytes are too few to be judged as an image,
    // while 64 KB of zeros are enough and fail for lack of a FAT volume.
    rows.push_back({"small_file_keeps_the_floppy_message",
                    [] { return std::vector<uint8_t>(1000, 0); }, 0,
                    "PATH is too small to be a floppy image"});
    rows.push_back({"zeros_keep_the_floppy_message",
                    [] { return std::vector<uint8_t>(64 * 1024, 0); }, 0,
                    "PATH is not a FAT floppy image"});
    // Partition 0 asks for the automatic choice. The result is 2, not 1, because the Linux
    // partition keeps its number although it is passed over.
    rows.push_back({"only_fat_partition_opens_by_itself",
                    [] {
                        RawDisk disk(100 + kVolume);
                        disk.table(0, {{0x83, 1, 99}, {0x01, 100, kVolume}});
                        return disk.put(100 * 512, volume("ONLY")).bytes();
                    },
                    0, "", "ONLY", 2});
    // With two candidates the automatic choice picks neither; the message lists both with the
    // numbers to use.
    rows.push_back({"several_fat_partitions_are_named", [] { return twoFatPartitions().bytes(); },
                    0,
                    "PATH holds 2 FAT partitions (2: FAT12 360 KB \"ONE\", 3: FAT12 360 KB "
                    "\"TWO\"); choose one with --partition N"});
    rows.push_back(
        {"chosen_primary_partition", [] { return twoFatPartitions().bytes(); }, 3, "", "TWO", 3});
    rows.push_back({"chosen_logical_partition", [] { return logicalFatPartition().bytes(); }, 5, "",
                    "LOGICAL", 5});
    rows.push_back({"only_logical_fat_partition_opens_by_itself",
                    [] { return logicalFatPartition().bytes(); }, 0, "", "LOGICAL", 5});
    rows.push_back({"missing_partition", [] { return twoFatPartitions().bytes(); }, 4,
                    "PATH has no partition 4 (it has 1, 2, 3)"});
    rows.push_back({"partition_that_is_not_fat", [] { return twoFatPartitions().bytes(); }, 1,
                    "partition 1 of PATH is not a FAT partition (type 0x83)"});
    rows.push_back({"extended_partition", [] { return logicalFatPartition().bytes(); }, 2,
                    "partition 2 of PATH is an extended partition, which holds partition 5"});
    // 1024 sectors of 512 bytes make the 512 KB in the message. The extended partition's own table
    // sector is left as zeros, so there is no logical partition to list.
    rows.push_back({"disk_without_fat_partitions",
                    [] {
                        RawDisk disk(4096);
                        disk.table(0, {{0x83, 2048, 1024}, {0x05, 3072, 1024}});
                        return disk.bytes();
                    },
                    0,
                    "PATH holds no FAT volume: partition 1 is 0x83 (512 KB); partition 2 is 0x05 "
                    "(512 KB), an extended partition"});
    // The partition claims 4 * 720 = 2880 sectors from sector 100, so it would end at 2980, but
    // the disk has only 820. It is refused although a valid volume starts at sector 100.
    rows.push_back({"only_fat_partition_past_the_end",
                    [] {
                        RawDisk disk(100 + kVolume);
                        disk.table(0, {{0x06, 100, 4 * kVolume}});
                        return disk.put(100 * 512, volume("CUT")).bytes();
                    },
                    0,
                    "partition 1 of PATH cannot be opened: it ends past the end of the file (at "
                    "sector 2980 of 820)"});
    // The partition lies within the disk and has a FAT type, but its sectors are zeros. The type
    // alone makes it the automatic choice; the refusal comes from looking at the volume.
    rows.push_back({"fat_partition_without_a_volume",
                    [] {
                        RawDisk disk(100 + kVolume);
                        disk.table(0, {{0x01, 100, kVolume}});
                        return disk.bytes();
                    },
                    0, "partition 1 of PATH is not a FAT floppy image"});
    rows.push_back({"volume_beside_a_broken_chain",
                    [] {
                        RawDisk disk = logicalFatPartition();
                        // The table is rewritten with a link to a further one. Links count from
                        // the start of the extended partition, so offset 0 means 100 + 0 = 100,
                        // the very table being read. The loop ends the chain with a notice, and
                        // the partition found before it still opens.
                        disk.table(100, {{0x01, 2, kVolume}, {0x05, 0, 10}});
                        return disk.bytes();
                    },
                    5, "", "LOGICAL", 5, false, "loops back at sector 100"});
    // The floppy volume starts at sector 0 and the footer follows the disk's data, so no partition
    // is involved. The VHD flag alone makes it a hard-disk volume.
    rows.push_back({"fixed_vhd_of_a_floppy",
                    [] {
                        RawDisk disk(kVolume);
                        disk.put(0, volume("INVHD"));
                        return disk.appendVhdFooter(2).bytes();
                    },
                    0, "", "INVHD", 0, true});
    rows.push_back({"fixed_vhd_of_a_partitioned_disk",
                    [] { return twoFatPartitions().appendVhdFooter(2).bytes(); }, 2, "", "ONE", 2,
                    true});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Disks, Opening, testing::ValuesIn(openingRows()), test::RowName());

TEST(OpeningListsPartitions, WithTheTypeAndLabelOfEachFatVolume) {
    test::TempDir dir;
    dir.writeFile("disk.img", twoFatPartitions().bytes());
    std::u16string message;
    const auto file = ImageFile::open(dir.u16("disk.img"), message);
    ASSERT_TRUE(file);
    DiskImage image;
    std::vector<std::u16string> notices;
    // Partition 2 is chosen, yet the list must describe all three partitions, including the one
    // that was not opened.
    ASSERT_TRUE(openVolume(image, file, 2, notices, message)) << u8(message);
    const auto& listed = image.origin.partitions;
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].partition.type, 0x83);
    // A FAT type of 0 with an empty label marks a partition that is not FAT.
    EXPECT_EQ(listed[0].fatType, 0u);
    EXPECT_EQ(u8(listed[0].label), "");
    EXPECT_TRUE(listed[1].partition.active);
    EXPECT_EQ(listed[1].fatType, 12u);
    EXPECT_EQ(u8(listed[1].label), "ONE");
    EXPECT_EQ(listed[2].fatType, 12u);
    EXPECT_EQ(u8(listed[2].label), "TWO");
}

TEST(DiskSizes, ReadAsPeopleWriteThem) {
    EXPECT_EQ(u8(formatDiskSize(0)), "0 bytes");
    EXPECT_EQ(u8(formatDiskSize(1023)), "1023 bytes");
    EXPECT_EQ(u8(formatDiskSize(1536)), "1.5 KB");
    EXPECT_EQ(u8(formatDiskSize(368640)), "360 KB");
    EXPECT_EQ(u8(formatDiskSize(500ull << 20)), "500 MB");
    EXPECT_EQ(u8(formatDiskSize(2ull << 30)), "2.0 GB");
    // 1048575 bytes are 1023.999 KB, which would round to 1024 KB. The text moves up to the next
    // unit instead and reads 1.0 MB.
    EXPECT_EQ(u8(formatDiskSize((1ull << 20) - 1)), "1.0 MB");
    EXPECT_EQ(u8(partitionTypeText(0x0C)), "0x0C");
}

} // namespace
} // namespace kestrine
