// A disk that another tool made, in every format row and sector size, comes
// back byte for byte from a save that changes nothing: long names, a deleted
// entry, the label entry, "." and "..", a bad-cluster mark and the FAT's first
// entries included.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/fat/cluster_placement.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "engine/host/host_file_lock.h"
#include "engine/host/host_files.h"
#include "engine/image_opening.h"
#include "support/raw_image.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;

// One disk to test: the command that makes it, one argument per string, and a name that gtest
// appends to the test's name, so names have to be unique and hold letters, digits and underscores
// alone.
struct PeerDisk {
    const char* name;
    std::vector<std::string> make; // "IMG" stands for the image path
};

// gtest finds this through the argument's namespace and prints the row by its name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const PeerDisk& disk, std::ostream* out) {
    *out << disk.name;
}

class UnchangedSave : public testing::TestWithParam<PeerDisk> {};

// An ASSERT leaves this function but not its caller, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop the test as well. args must not be empty, since a failure is
// reported under its first string.
void mtools(const std::vector<std::string>& args) {
    const auto result = test::runCommand(args, {}, {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"});
    ASSERT_EQ(result.exitCode, 0) << args.front() << ": " << result.err;
}

TEST_P(UnchangedSave, GivesBackTheFileByteForByte) {
    if (!test::haveProgram("mkfs.fat") || !test::haveProgram("mformat") ||
        !test::haveProgram("mcopy"))
        GTEST_SKIP() << "dosfstools or mtools missing";
    test::TempDir dir;
    const std::string image = (dir / "disk.img").string();
    std::vector<std::string> make = GetParam().make;
    // The parameter is const and shared, so the path goes into a copy; an argument is replaced
    // only when it is exactly IMG.
    for (std::string& arg : make) {
        if (arg == "IMG")
            arg = image;
    }
    const auto made = test::runCommand(make, {}, {"MTOOLS_SKIP_CHECK=1"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string file = dir.writeFile("file.txt", std::string(3000, 'f')).string();
    // The deletion comes after the second copy, so that copy cannot reuse the first file's
    // directory slots or clusters. With 512-byte clusters each 3000-byte file takes a chain of
    // six.
    ASSERT_NO_FATAL_FAILURE(mtools({"mcopy", "-i", image, file, "::/Gone file.txt"}));
    ASSERT_NO_FATAL_FAILURE(mtools({"mcopy", "-i", image, file, "::/Long File Name.txt"}));
    ASSERT_NO_FATAL_FAILURE(mtools({"mdel", "-i", image, "::/Gone file.txt"}));
    ASSERT_NO_FATAL_FAILURE(mtools({"mmd", "-i", image, "::/Sub Folder"}));
    ASSERT_NO_FATAL_FAILURE(mtools({"mcopy", "-i", image, file, "::/Sub Folder/inner.txt"}));

    // A bad mark on the last cluster, in every FAT copy.
    std::vector<uint8_t> bytes = test::readWholeFile(image);
    // Loaded just for the geometry that the FAT edit below needs; the disk under test is loaded
    // afresh from the edited file.
    DiskImage probe;
    std::u16string message;
    ASSERT_TRUE(loadFromBytes(probe, bytes, u"disk.img", message)) << test::u8(message);
    const DiskFormat& format = *probe.format;
    // Data clusters are numbered from 2, so a disk with 100 of them ends at cluster 101, which is
    // dataClusters() + 1.
    const uint32_t bad = format.dataClusters() + 1;
    for (uint32_t copy = 0; copy < format.fatCount; ++copy) {
        uint8_t* fat = bytes.data() + size_t(format.fatStartSector(copy)) * format.bytesPerSector;
        // A FAT12 entry takes 12 bits, so entry n starts at byte n + n / 2: entry 100 at byte 150,
        // entry 101 in the middle of byte 151. The mark to store is 0xFF7, low bits first.
        const size_t at = bad + bad / 2;
        if (bad % 2 == 0) {
            // An even entry owns its first byte and the low half of the next; the high half
            // belongs to the entry after it and is kept.
            fat[at] = 0xF7;
            fat[at + 1] = uint8_t((fat[at + 1] & 0xF0) | 0x0F);
        } else {
            // An odd entry owns the high half of its first byte, which gets the 7, and the whole
            // next byte; the low half belongs to the entry before it and is kept.
            fat[at] = uint8_t((fat[at] & 0x0F) | 0x70);
            fat[at + 1] = 0xFF;
        }
    }
    // From here on bytes, with the marks in it, is both the file on disk and the reference for the
    // final comparison.
    dir.writeFile("disk.img", std::string(bytes.begin(), bytes.end()));

    DiskImage loaded;
    ASSERT_TRUE(load(loaded, test::u16(image), message)) << test::u8(message);
    EXPECT_EQ(loaded.badClusters, std::vector<uint32_t>{bad});
    // A bad cluster counts as neither free nor used, so the two sums together fall short of the
    // capacity by exactly one cluster.
    EXPECT_EQ(loaded.freeBytes() + loaded.usedBytes() + format.clusterBytes(),
              format.dataCapacityBytes());
    // The save goes to a path that does not exist yet, so matching bytes cannot be leftovers of
    // the file that was loaded.
    const std::u16string saved = test::u16((dir / "saved.img").string());
    ASSERT_TRUE(writeImageFile(loaded, saved, message)) << test::u8(message);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole disks.
    EXPECT_TRUE(test::readWholeFile(dir / "saved.img") == bytes);
}

// The editor saves through the lock it holds and then edits the bytes it wrote:
// a save in either form must hand them on, or the next save rewrites every
// directory (the label entry moved, "." and ".." without their stamps).
TEST(UnchangedSaves, OneAfterAnotherThroughTheLockKeepTheBytes) {
    if (!test::haveProgram("mkfs.fat") || !test::haveProgram("mcopy"))
        GTEST_SKIP() << "dosfstools or mtools missing";
    test::TempDir dir;
    const std::string image = (dir / "disk.img").string();
    const auto made = test::runCommand({"mkfs.fat", "-C", image, "1440", "-n", "PEER"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string file = dir.writeFile("file.txt", "text").string();
    ASSERT_NO_FATAL_FAILURE(mtools({"mmd", "-i", image, "::/Sub Folder"}));
    ASSERT_NO_FATAL_FAILURE(mtools({"mcopy", "-i", image, file, "::/Sub Folder/Long Name.txt"}));
    // Read after the last mtools command and before the first save; both saves are measured
    // against it.
    const std::vector<uint8_t> original = test::readWholeFile(image);

    std::u16string message;
    DiskImage loaded;
    ASSERT_TRUE(load(loaded, test::u16(image), message)) << test::u8(message);
    // The image is loaded once, outside the loop, because a fresh load before the second save
    // would hide anything the first one failed to hand on.
    for (int save = 1; save <= 2; ++save) {
        // As the editor does: the lock is taken for the save alone.
        HostFileLock lock;
        // With a wait of zero the lock must be free at once. It is declared inside the loop, so
        // the first pass's lock object is gone before the second pass asks.
        ASSERT_EQ(lock.acquire(fromHostPath(image), std::chrono::milliseconds(0), message),
                  HostFileLock::Result::Locked)
            << test::u8(message);
        SavedPlacement placement;
        // The write fills placement and rememberPlacement passes it on to the loaded image, so the
        // order is fixed and both must happen before the next save.
        ASSERT_TRUE(writeImageFile(loaded, lock, message, &placement)) << test::u8(message);
        rememberPlacement(loaded, placement);
        EXPECT_TRUE(test::readWholeFile(image) == original) << "save " << save;
    }
}

// mkfs.fat takes -S in bytes while mformat takes a size code, where 3 means 128 << 3 = 1024 bytes.
// Both pc98 rows therefore describe the same size: 77 tracks * 2 heads * 8 sectors = 1232 sectors
// of 1024 bytes, the 1232 KiB given to mkfs.fat.
INSTANTIATE_TEST_SUITE_P(
    Peers, UnchangedSave,
    testing::Values(PeerDisk{"mkfs_1440_label", {"mkfs.fat", "-C", "IMG", "1440", "-n", "PEER"}},
                    PeerDisk{"mkfs_720",
                             {"mkfs.fat", "-C", "IMG", "720", "-F", "12", "-s", "2", "-r", "112",
                              "-M", "0xF9", "-g", "2/9"}},
                    PeerDisk{"mkfs_1200",
                             {"mkfs.fat", "-C", "IMG", "1200", "-F", "12", "-s", "1", "-r", "224",
                              "-M", "0xF9", "-g", "2/15"}},
                    PeerDisk{"mkfs_360",
                             {"mkfs.fat", "-C", "IMG", "360", "-F", "12", "-s", "2", "-r", "112",
                              "-M", "0xFD", "-g", "2/9"}},
                    PeerDisk{"mkfs_2880",
                             {"mkfs.fat", "-C", "IMG", "2880", "-F", "12", "-s", "2", "-r", "240",
                              "-M", "0xF0", "-g", "2/36"}},
                    PeerDisk{"mkfs_dmf",
                             {"mkfs.fat", "-C", "IMG", "1680", "-F", "12", "-s", "4", "-r", "16",
                              "-M", "0xF0", "-g", "2/21"}},
                    PeerDisk{"mkfs_pc98",
                             {"mkfs.fat", "-C", "IMG", "1232", "-S", "1024", "-F", "12", "-s", "1",
                              "-r", "192", "-M", "0xFE", "-g", "2/8", "-n", "PC98"}},
                    PeerDisk{"mkfs_1024_byte_sectors",
                             {"mkfs.fat", "-C", "IMG", "1440", "-S", "1024"}},
                    PeerDisk{"mkfs_2048_byte_sectors",
                             {"mkfs.fat", "-C", "IMG", "1440", "-S", "2048", "-r", "256"}},
                    PeerDisk{"mkfs_4096_byte_sectors",
                             {"mkfs.fat", "-C", "IMG", "2880", "-S", "4096", "-r", "128"}},
                    PeerDisk{"mformat_1440_label",
                             {"mformat", "-C", "-i", "IMG", "-f", "1440", "-v", "M", "::"}},
                    PeerDisk{"mformat_160", {"mformat", "-C", "-i", "IMG", "-f", "160", "::"}},
                    PeerDisk{"mformat_180", {"mformat", "-C", "-i", "IMG", "-f", "180", "::"}},
                    PeerDisk{"mformat_320", {"mformat", "-C", "-i", "IMG", "-f", "320", "::"}},
                    PeerDisk{"mformat_pc98",
                             {"mformat", "-C", "-i", "IMG", "-t", "77", "-h", "2", "-s", "8", "-S",
                              "3", "-c", "1", "-r", "6", "-m", "0xFE", "::"}}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace kestrine
