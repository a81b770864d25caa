// The cheap look at a volume that names the partitions of a disk: its FAT type,
// size and label from the boot sector and root directory alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/fat/volume_summary.h"
#include "engine/media/image_file.h"
#include "support/row_name.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

using test::runCommand;

// megabytes both sizes the image and gives the expected byte count. fatType is only compared with
// the result, so it has to agree with the -F in mkfsOptions.
struct SummaryRow {
    const char* name;
    std::vector<std::string> mkfsOptions;
    uint64_t megabytes;
    unsigned fatType;
    bool labelEntry; // mlabel writes a root label entry besides mkfs.fat's
    std::u16string label;
};

class VolumeSummaryTest : public testing::TestWithParam<SummaryRow> {};

TEST_P(VolumeSummaryTest, ReportsTypeSizeAndLabel) {
    const SummaryRow& row = GetParam();
    if (!test::haveProgram("mkfs.fat") || !test::haveProgram("mlabel"))
        GTEST_SKIP() << "mkfs.fat or mlabel is not installed";
    test::TempDir dir;
    const auto path = dir / "volume.img";
    // resize_file fails on a path that does not exist, so an empty file comes first. The shift
    // turns megabytes into bytes: 40 becomes 41,943,040, and mkfs.fat takes the volume size from
    // that length.
    std::ofstream(path).close();
    std::filesystem::resize_file(path, row.megabytes << 20);
    std::vector<std::string> mkfs = {"mkfs.fat"};
    mkfs.insert(mkfs.end(), row.mkfsOptions.begin(), row.mkfsOptions.end());
    mkfs.push_back(path.string());
    ASSERT_EQ(runCommand(mkfs).exitCode, 0);
    if (row.labelEntry) {
        // The variable turns off mtools' own geometry checks, which could otherwise reject the
        // image.
        ASSERT_EQ(
            runCommand({"mlabel", "-i", path.string(), "::Entry"}, {}, {"MTOOLS_SKIP_CHECK=1"})
                .exitCode,
            0);
    }

    std::u16string message;
    auto file = ImageFile::open(dir.u16("volume.img"), message);
    ASSERT_TRUE(file) << test::u8(message);
    // There is no partition table here: the volume starts at byte 0 and fills the file, so
    // totalBytes can be compared with the file size.
    VolumeWindow window(file, 0, file->size());
    VolumeSummary summary;
    ASSERT_TRUE(readVolumeSummary(window, summary, message)) << test::u8(message);
    EXPECT_EQ(summary.fatType, row.fatType);
    EXPECT_EQ(summary.totalBytes, row.megabytes << 20);
    EXPECT_EQ(test::u8(summary.label), test::u8(row.label));
}

// FAT32 needs at least 65,525 clusters. With one 512-byte sector per cluster, 40 MB is 81,920
// sectors, and two FATs of about 640 sectors each still leave some 80,600 clusters. In the
// unlabelled row mkfs.fat fills the boot sector's label field with NO NAME, which must come back
// as an empty label.
INSTANTIATE_TEST_SUITE_P(
    Volumes, VolumeSummaryTest,
    testing::Values(
        SummaryRow{
            "fat12_boot_sector_label", {"-F", "12", "-n", "FLOPPY"}, 1, 12, false, u"FLOPPY"},
        SummaryRow{
            "fat16_boot_sector_label", {"-F", "16", "-n", "SIXTEEN"}, 16, 16, false, u"SIXTEEN"},
        SummaryRow{"fat16_root_entry_wins", {"-F", "16", "-n", "SIXTEEN"}, 16, 16, true, u"ENTRY"},
        SummaryRow{"fat32_boot_sector_label",
                   {"-F", "32", "-S", "512", "-s", "1", "-n", "THIRTYTWO"},
                   40,
                   32,
                   false,
                   u"THIRTYTWO"},
        SummaryRow{"fat32_root_entry_wins",
                   {"-F", "32", "-S", "512", "-s", "1", "-n", "THIRTYTWO"},
                   40,
                   32,
                   true,
                   u"ENTRY"},
        SummaryRow{"fat32_no_label", {"-F", "32", "-S", "512", "-s", "1"}, 40, 32, false, u""}),
    test::RowName());

struct DamageRow {
    const char* name;
    size_t offset; // into the boot sector
    uint32_t value;
    // Bytes of value to write, at most 4, the size of the buffer they are taken from.
    unsigned width;
    std::string message; // after the image's path
};

class VolumeSummaryRefuses : public testing::TestWithParam<DamageRow> {};

TEST_P(VolumeSummaryRefuses, ADamagedFat32Volume) {
    if (!test::haveProgram("mkfs.fat"))
        GTEST_SKIP() << "mkfs.fat is not installed";
    const DamageRow& row = GetParam();
    test::TempDir dir;
    const auto path = dir / "volume.img";
    std::ofstream(path).close();
    std::filesystem::resize_file(path, 40 << 20);
    ASSERT_EQ(runCommand({"mkfs.fat", "-F", "32", "-S", "512", "-s", "1", path.string()}).exitCode,
              0);
    // Opening for both in and out keeps the formatted contents; out alone would truncate the
    // image.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(row.offset));
    // Least significant byte first, as FAT stores its fields: 0x0FFFFFF0 goes out as F0 FF FF 0F,
    // and 0x0200 with width 2 as 00 02.
    const char bytes[4] = {char(row.value), char(row.value >> 8), char(row.value >> 16),
                           char(row.value >> 24)};
    file.write(bytes, std::streamsize(row.width));
    file.close();

    std::u16string message;
    auto image = ImageFile::open(dir.u16("volume.img"), message);
    ASSERT_TRUE(image);
    VolumeSummary summary;
    EXPECT_FALSE(readVolumeSummary(VolumeWindow(image, 0, image->size()), summary, message));
    EXPECT_EQ(test::u8(message), path.string() + row.message);
}

// The version keeps its major number in the high byte, so 0x0200 reads as 2.0. 0x0FFFFFF0 is
// cluster 268,435,440, far beyond the roughly 80,600 this volume has.
INSTANTIATE_TEST_SUITE_P(
    Damage, VolumeSummaryRefuses,
    testing::Values(DamageRow{"version_2_0", 42, 0x0200, 2,
                              " uses an unsupported disk layout (FAT32 version 2.0)"},
                    DamageRow{"root_cluster_past_the_end", 44, 0x0FFFFFF0, 4,
                              " uses an unsupported disk layout (root directory at cluster "
                              "268435440, outside the data area)"}),
    test::RowName());

} // namespace
} // namespace kestrine
