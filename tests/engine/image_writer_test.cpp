// Laying out images: sector 0, both FATs, directories, cluster order, the two
// layout failures and the atomic save.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "engine/image_opening.h"
#include "support/entry_tree.h"
#include "support/host_faults.h"
#include "support/raw_image.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;
using test::addFileEntry;
using test::addFolderEntry;
using test::rawFatEntry;
using test::rawGet16;
using test::rawGet32;
using test::rawText;

// Where things lie in a written image, computed here rather than by the engine.
struct Layout {
    // Holds a reference and not a copy, so the DiskFormat passed in must outlive the Layout and
    // must not change while offsets are being taken.
    explicit Layout(const DiskFormat& f) : format(f) {}
    size_t sector() const { return format.bytesPerSector; }
    size_t fat1() const { return sector(); }
    // Byte offsets count sector 0 first, then the FAT copies. A 1.44 MB disk with 9 sectors per
    // FAT has its second FAT at 512 * 10 = 5120 and its root directory at 512 * 19 = 9728.
    size_t fat2() const { return sector() * (1 + format.sectorsPerFat); }
    size_t root() const { return sector() * (1 + 2u * format.sectorsPerFat); }
    // Data clusters are numbered from 2, so c must be at least 2 or the unsigned subtraction
    // wraps. The root directory is rounded up to whole sectors: 224 entries take 14, which puts
    // cluster 2 of a 1.44 MB disk at sector 1 + 18 + 14 = 33.
    size_t cluster(uint32_t c) const {
        return sector() * (1 + 2u * format.sectorsPerFat +
                           (format.rootEntries * 32u + sector() - 1) / sector() +
                           (c - 2) * format.sectorsPerCluster);
    }
    const DiskFormat& format;
};

// For images that are meant to fit. The check is EXPECT_TRUE because gtest's fatal assertions
// cannot be used in a function that returns a value, so a failed layout is reported and the test
// goes on.
std::vector<uint8_t> layOut(const DiskImage& image) {
    std::vector<uint8_t> bytes;
    std::u16string message;
    EXPECT_TRUE(layoutImage(image, bytes, message)) << test::u8(message);
    return bytes;
}

// Checks the half-open range from `from` up to but not including `to`. An empty range passes,
// which some callers below rely on.
bool allZero(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    return std::all_of(bytes.begin() + ptrdiff_t(from), bytes.begin() + ptrdiff_t(to),
                       [](uint8_t b) { return b == 0; });
}

// The parameter is an index into diskFormats(), not a format key.
class BlankImageLayout : public testing::TestWithParam<size_t> {};

TEST_P(BlankImageLayout, HasBootSectorTwoFatsAndZeros) {
    DiskImage image;
    image.resetBlank(diskFormats().at(GetParam()), u"");
    // Four different bytes, so a serial written in the wrong byte order would not read back as the
    // same number.
    image.serial = 0x01020304;
    const DiskFormat& f = *image.format;
    Layout at(f);
    auto bytes = layOut(image);

    // Fatal, because the checks that follow index into the buffer at fixed offsets.
    ASSERT_EQ(bytes.size(), f.imageBytes());
    // The numbers are byte offsets of the FAT boot sector fields, with multi-byte values stored
    // low byte first. Comparing them with the format row proves that the row reached the sector.
    EXPECT_EQ(rawGet16(bytes, 11), f.bytesPerSector);
    EXPECT_EQ(bytes[13], f.sectorsPerCluster);
    EXPECT_EQ(rawGet16(bytes, 17), f.rootEntries);
    EXPECT_EQ(rawGet16(bytes, 19), f.totalSectors);
    EXPECT_EQ(bytes[21], f.media);
    EXPECT_EQ(rawGet16(bytes, 22), f.sectorsPerFat);
    EXPECT_EQ(rawGet16(bytes, 24), f.sectorsPerTrack);
    EXPECT_EQ(rawGet32(bytes, 39), 0x01020304u);
    // A disk with no label still fills the 11-byte label field, with this conventional text padded
    // by spaces.
    EXPECT_EQ(rawText(bytes, 43, 11), "NO NAME    ");
    EXPECT_EQ(rawText(bytes, 54, 8), "FAT12   ");
    EXPECT_EQ(rawText(bytes, 3, 8), "FAT12IMG");
    EXPECT_EQ(rawGet16(bytes, 510), 0xAA55);
    // The bytes between the header fields and the closing signature come from the image's own
    // bootSector and must pass through the writer unchanged. The end, 510, is exclusive because
    // the signature starts there.
    EXPECT_TRUE(std::equal(image.bootSector.begin() + 62, image.bootSector.begin() + 510,
                           bytes.begin() + 62));
    // The first two 12-bit entries are reserved: 0xF00 plus the media byte, then 0xFFF. Packed
    // together they give the media byte followed by two 0xFF bytes; the zeros after them mark free
    // clusters.
    for (size_t fat : {at.fat1(), at.fat2()}) {
        EXPECT_EQ(bytes[fat], f.media);
        EXPECT_EQ(bytes[fat + 1], 0xFF);
        EXPECT_EQ(bytes[fat + 2], 0xFF);
        EXPECT_TRUE(allZero(bytes, fat + 3, fat + at.sector() * f.sectorsPerFat));
    }
    // With 512-byte sectors this range is empty and passes; it has something to check when sector
    // 0 is larger than that.
    EXPECT_TRUE(allZero(bytes, 512, at.fat1()));
    EXPECT_TRUE(allZero(bytes, at.root(), bytes.size()));
}

// One test per row of diskFormats(), so a new row is covered without a change here.
INSTANTIATE_TEST_SUITE_P(Geometries, BlankImageLayout,
                         testing::Range<size_t>(0, diskFormats().size()), [](const auto& row) {
                             // gtest accepts letters, digits and underscores in a test name. The
                             // key is copied unit by unit into a narrow string, which suits plain
                             // ASCII keys such as 360.
                             auto key = diskFormats()[row.param].key;
                             return "fmt_" + std::string(key.begin(), key.end());
                         });

// The label is given in lower case to show that both places on disk get it upper-cased and padded
// to 11 bytes.
TEST(WriterLabel, IsTheOnlyRootEntryAndFillsTheBootSector) {
    DiskImage image;
    image.setLabel(u"data");
    image.labelDate = test::dosDate(2020, 5, 6);
    image.labelTime = test::dosTime(7, 8, 10);
    Layout at(*image.format);
    auto bytes = layOut(image);
    size_t e = at.root();
    EXPECT_EQ(rawText(bytes, e, 11), "DATA       ");
    // 0x08 is the volume label attribute. The label entry carries a modification stamp but no
    // creation stamp, and its first cluster is 0 because it owns no data.
    EXPECT_EQ(bytes[e + 11], 0x08);
    EXPECT_EQ(rawGet16(bytes, e + 14), 0);
    EXPECT_EQ(rawGet16(bytes, e + 16), 0);
    EXPECT_EQ(rawGet16(bytes, e + 22), image.labelTime);
    EXPECT_EQ(rawGet16(bytes, e + 24), image.labelDate);
    EXPECT_EQ(rawGet16(bytes, e + 26), 0);
    // A zero first byte ends a FAT directory.
    EXPECT_EQ(bytes[e + 32], 0) << "nothing after the label";
    EXPECT_EQ(rawText(bytes, 43, 11), "DATA       ");
}

TEST(WriterEntries, FileEmptyFileAndEmptyFolder) {
    DiskImage image;
    const uint16_t date = test::dosDate(2001, 2, 3), time = test::dosTime(4, 5, 6);
    addFileEntry(image.root, u"A.TXT", 100, date, time);
    addFileEntry(image.root, u"B.TXT", 0, date, time);
    addFolderEntry(image.root, u"SUB", test::dosDate(2002, 3, 4), test::dosTime(5, 6, 8));
    Layout at(*image.format);
    auto bytes = layOut(image);

    // Entries are 32 bytes each and follow the order in which the children were added; with no
    // label set, the first file is at the very start of the root.
    size_t a = at.root(), b = a + 32, sub = b + 32;
    EXPECT_EQ(rawText(bytes, a, 11), "A       TXT");
    EXPECT_EQ(bytes[a + 11], 0x00);
    // The creation stamp at 14 and 16 repeats the modification stamp at 22 and 24 for an entry
    // that was not read from a disk.
    EXPECT_EQ(rawGet16(bytes, a + 14), time);
    EXPECT_EQ(rawGet16(bytes, a + 16), date);
    EXPECT_EQ(rawGet16(bytes, a + 22), time);
    EXPECT_EQ(rawGet16(bytes, a + 24), date);
    EXPECT_EQ(rawGet16(bytes, a + 26), 2);
    EXPECT_EQ(rawGet32(bytes, a + 28), 100u);
    // 100 bytes fit in one 512-byte cluster, so the chain ends at once with the end mark 0xFFF.
    EXPECT_EQ(rawFatEntry(bytes, at.fat1(), 2), 0xFFF);
    EXPECT_TRUE(std::equal(image.root.children[0]->data.begin(), image.root.children[0]->data.end(),
                           bytes.begin() + ptrdiff_t(at.cluster(2))));
    // The slack, bytes 100 to 511 of the cluster, has to be zero and not stale memory.
    EXPECT_TRUE(allZero(bytes, at.cluster(2) + 100, at.cluster(3)));

    EXPECT_EQ(rawText(bytes, b, 11), "B       TXT");
    // An empty file owns no cluster and records 0 as its first one, which is why SUB below gets
    // cluster 3 and not 4.
    EXPECT_EQ(rawGet16(bytes, b + 26), 0);
    EXPECT_EQ(rawGet32(bytes, b + 28), 0u);

    EXPECT_EQ(rawText(bytes, sub, 11), "SUB        ");
    EXPECT_EQ(bytes[sub + 11], 0x10);
    EXPECT_EQ(rawGet16(bytes, sub + 26), 3);
    // Directories record a size of 0 even though they occupy clusters; their length comes from the
    // FAT chain.
    EXPECT_EQ(rawGet32(bytes, sub + 28), 0u);
    EXPECT_EQ(rawFatEntry(bytes, at.fat1(), 3), 0xFFF);
    // Cluster 4 must still be free: just the file and the folder took space.
    EXPECT_EQ(rawFatEntry(bytes, at.fat1(), 4), 0);

    // Even an empty folder needs a cluster, since it holds the entries for itself and its parent.
    size_t dot = at.cluster(3), dotdot = dot + 32;
    EXPECT_EQ(rawText(bytes, dot, 11), ".          ");
    EXPECT_EQ(bytes[dot + 11], 0x10);
    EXPECT_EQ(rawGet16(bytes, dot + 26), 3);
    EXPECT_EQ(rawText(bytes, dotdot, 11), "..         ");
    EXPECT_EQ(bytes[dotdot + 11], 0x10);
    // The parent of a top-level folder is the root, which has no cluster number and is written as
    // 0.
    EXPECT_EQ(rawGet16(bytes, dotdot + 26), 0);
    for (size_t d : {dot, dotdot}) {
        EXPECT_EQ(rawGet16(bytes, d + 22), test::dosTime(5, 6, 8)) << "the folder's own stamp";
        EXPECT_EQ(rawGet16(bytes, d + 24), test::dosDate(2002, 3, 4));
    }
    EXPECT_TRUE(allZero(bytes, dotdot + 32, at.cluster(4)));
    EXPECT_TRUE(std::equal(bytes.begin() + ptrdiff_t(at.fat1()),
                           bytes.begin() + ptrdiff_t(at.fat2()),
                           bytes.begin() + ptrdiff_t(at.fat2())))
        << "both FAT copies are identical";
}

// 1025 bytes need three clusters, the last holding a single byte, so the chain is 2, 3, 4.
TEST(WriterFat, PacksTwelveBitEntriesOfAMultiClusterChain) {
    DiskImage image;
    addFileEntry(image.root, u"BIG.BIN", 1025);
    Layout at(*image.format);
    auto bytes = layOut(image);
    // Two 12-bit entries share three bytes. Entries 2 and 3 hold 0x003 and 0x004, packed as 03 40
    // 00; entry 4 is 0xFFF and entry 5 is free, packed as FF 0F 00.
    const uint8_t expected[] = {0xF0, 0xFF, 0xFF, 0x03, 0x40, 0x00, 0xFF, 0x0F, 0x00};
    EXPECT_TRUE(
        std::equal(std::begin(expected), std::end(expected), bytes.begin() + ptrdiff_t(at.fat1())));
    EXPECT_TRUE(allZero(bytes, at.cluster(4) + 1, at.cluster(5))) << "slack after the file";
    EXPECT_EQ(bytes[at.cluster(4)], image.root.children[0]->data[1024]);
}

// A folder's children all get their clusters before any subfolder's contents do. Here that gives
// DIR1 2, C.TXT 3, X.TXT 4, DIR2 5 and Y.TXT 6; going straight down into DIR1 would have given
// C.TXT the last one.
TEST(WriterOrder, ChildrenGetClustersBeforeTheirSubfolders) {
    DiskImage image;
    DiskEntry& dir1 = addFolderEntry(image.root, u"DIR1");
    addFileEntry(dir1, u"X.TXT", 1);
    DiskEntry& dir2 = addFolderEntry(dir1, u"DIR2");
    addFileEntry(dir2, u"Y.TXT", 1);
    addFileEntry(image.root, u"C.TXT", 1);
    Layout at(*image.format);
    auto bytes = layOut(image);

    auto firstCluster = [&](size_t entry) { return rawGet16(bytes, entry + 26); };
    EXPECT_EQ(firstCluster(at.root()), 2) << "DIR1";
    EXPECT_EQ(firstCluster(at.root() + 32), 3) << "C.TXT";
    // The first child of a subfolder is at offset 64, after the two 32-byte dot entries.
    EXPECT_EQ(rawText(bytes, at.cluster(2) + 64, 11), "X       TXT");
    EXPECT_EQ(firstCluster(at.cluster(2) + 64), 4) << "X.TXT";
    EXPECT_EQ(rawText(bytes, at.cluster(2) + 96, 11), "DIR2       ");
    EXPECT_EQ(firstCluster(at.cluster(2) + 96), 5) << "DIR2";
    EXPECT_EQ(firstCluster(at.cluster(5)), 5) << "DIR2 .";
    EXPECT_EQ(firstCluster(at.cluster(5) + 32), 2) << "DIR2 .. is DIR1";
    EXPECT_EQ(firstCluster(at.cluster(5) + 64), 6) << "Y.TXT";
    // Each of the five items fits in one cluster, so each chain is a lone end mark.
    for (uint32_t c = 2; c <= 6; ++c)
        EXPECT_EQ(rawFatEntry(bytes, at.fat1(), c), 0xFFF) << c;
    EXPECT_EQ(rawFatEntry(bytes, at.fat1(), 7), 0);
}

// A 512-byte cluster holds 16 entries and the dot entries take two, so 14 children are the most
// that fit in one cluster.
struct DirRow {
    const char* name;
    size_t children;
    uint32_t dirClusters;
};

class WriterDirectorySize : public testing::TestWithParam<DirRow> {};

TEST_P(WriterDirectorySize, FollowsTheNumberOfChildren) {
    DiskImage image;
    DiskEntry& sub = addFolderEntry(image.root, u"SUB");
    // The files are empty and own no clusters, so the folder's chain is the one thing in the FAT.
    // Names run from FA upwards, one letter per child.
    for (size_t i = 0; i < GetParam().children; ++i)
        addFileEntry(sub, u"F" + std::u16string(1, char16_t(u'A' + i)), 0);
    Layout at(*image.format);
    auto bytes = layOut(image);
    uint32_t clusters = 0;
    // Follows the folder's chain from cluster 2 to the end mark, counting clusters: with 15
    // children it goes 2, 3, 0xFFF.
    for (uint32_t c = 2; c != 0xFFF; c = rawFatEntry(bytes, at.fat1(), c))
        ++clusters;
    EXPECT_EQ(clusters, GetParam().dirClusters);
    // The dot entries have indexes 0 and 1, so the last child has index children + 1. For 15
    // children that is byte 512, the start of the second cluster, which is adjacent on disk.
    size_t lastEntry = at.cluster(2) + 32 * (GetParam().children + 1);
    EXPECT_EQ(rawText(bytes, lastEntry, 2),
              "F" + std::string(1, char('A' + GetParam().children - 1)));
    // Empty for 14 children, which fill their cluster exactly; for 15 it covers the 480 bytes left
    // in the second cluster.
    EXPECT_TRUE(allZero(bytes, lastEntry + 32, at.cluster(2 + clusters)));
}

INSTANTIATE_TEST_SUITE_P(Folders, WriterDirectorySize,
                         testing::Values(DirRow{"fourteen_children_one_cluster", 14, 1},
                                         DirRow{"fifteen_children_two_clusters", 15, 2}),
                         test::RowName());

// Empty files keep data space out of it, so the 224-entry root is the limit being met.
TEST(WriterFailures, RootFullCountsTheLabelEntry) {
    DiskImage image;
    for (int i = 0; i < 224; ++i)
        addFileEntry(image.root, u"F" + test::u16(std::to_string(i)), 0);
    std::vector<uint8_t> bytes;
    std::u16string message;
    EXPECT_TRUE(layoutImage(image, bytes, message)) << test::u8(message);

    image.setLabel(u"FULL");
    EXPECT_FALSE(layoutImage(image, bytes, message));
    EXPECT_EQ(message, u"The root directory is full: 225 entries needed, 224 available");
}

TEST(WriterFailures, DiskFullWhenADirectoryGrowsByACluster) {
    DiskImage image;
    // With the dot entries, 14 files fill SUB's single cluster, so one more child forces a second.
    DiskEntry& sub = addFolderEntry(image.root, u"SUB");
    for (int i = 0; i < 14; ++i)
        addFileEntry(sub, u"E" + test::u16(std::to_string(i)), 0);
    // SUB takes one cluster; leave exactly one more free.
    addFileEntry(image.root, u"FILLER", size_t(2847 - 2) * 512);
    std::vector<uint8_t> bytes;
    std::u16string message;
    ASSERT_TRUE(layoutImage(image, bytes, message)) << test::u8(message);

    // The file needs one cluster and SUB grows by one: 2845 + 2 + 1 = 2848 against 2847. If the
    // directory's growth were not counted, this would seem to fit.
    addFileEntry(sub, u"LAST.BIN", 512);
    EXPECT_FALSE(layoutImage(image, bytes, message));
    EXPECT_EQ(message, u"The disk is full: 1 more cluster(s) needed (0.5 KB over)");
}

// The 360 KB format has 354 clusters of 1 KB. A.BIN takes 350, so B.BIN reaches 360 and is 6 over;
// counting C.BIN as well would have reported 106.
TEST(WriterFailures, DiskFullNamesTheFirstAllocationThatDoesNotFit) {
    DiskImage image;
    image.resetBlank(*findFormat(u"360"), u"");
    addFileEntry(image.root, u"A.BIN", 350 * 1024);
    addFileEntry(image.root, u"B.BIN", 10 * 1024);
    addFileEntry(image.root, u"C.BIN", 100 * 1024);
    std::vector<uint8_t> bytes;
    std::u16string message;
    EXPECT_FALSE(layoutImage(image, bytes, message));
    EXPECT_EQ(message, u"The disk is full: 6 more cluster(s) needed (6.0 KB over)");
}

TEST(WriterFailures, FailedLayoutLeavesTheTargetFileAlone) {
    test::TempDir dir;
    dir.writeFile("disk.img", "previous contents");
    DiskImage image;
    image.resetBlank(*findFormat(u"360"), u"");
    addFileEntry(image.root, u"HUGE.BIN", 400 * 1024);
    std::u16string message;
    EXPECT_FALSE(writeImageFile(image, dir.u16("disk.img"), message));
    // rfind with position 0 tests for a prefix, leaving the amount in the message open.
    EXPECT_EQ(message.rfind(u"The disk is full", 0), 0u) << test::u8(message);
    EXPECT_EQ(test::readWholeFile(dir / "disk.img"),
              std::vector<uint8_t>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'c', 'o', 'n', 't',
                                    'e', 'n', 't', 's'}));
}

class AtomicSave : public testing::TestWithParam<HostOperation> {};

// Whichever host operation fails, the save must report it, keep the old image and clean up after
// itself.
TEST_P(AtomicSave, FailedWriteLeavesThePreviousImageByteForByte) {
    test::TempDir dir;
    DiskImage old;
    addFileEntry(old.root, u"OLD.TXT", 3000);
    std::u16string message;
    ASSERT_TRUE(writeImageFile(old, dir.u16("disk.img"), message)) << test::u8(message);
    auto before = test::readWholeFile(dir / "disk.img");

    DiskImage fresh;
    addFileEntry(fresh.root, u"NEW.TXT", 5000);
    {
        // The inner block limits the fault to this one save, so reading the results back runs
        // without it.
        test::ScopedHostFault fault(test::failOn(GetParam()));
        EXPECT_FALSE(writeImageFile(fresh, dir.u16("disk.img"), message));
    }
    // Either wording is accepted because the failing step differs by row. Both name the target
    // path, which is what the user knows, and not a temporary one.
    EXPECT_TRUE(message == u"Cannot create " + dir.u16("disk.img") + u": Input/output error" ||
                message == u"Cannot write " + dir.u16("disk.img") + u": Input/output error")
        << test::u8(message);
    EXPECT_EQ(test::readWholeFile(dir / "disk.img"), before);
    // Counts what is in the directory: the old image must be the sole item.
    size_t items =
        size_t(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
    EXPECT_EQ(items, 1u) << "no temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P(Faults, AtomicSave,
                         testing::Values(HostOperation::Create, HostOperation::Write,
                                         HostOperation::Rename),
                         [](const auto& row) {
                             return row.param == HostOperation::Create ? std::string("create_fails")
                                    : row.param == HostOperation::Write
                                        ? std::string("write_fails")
                                        : std::string("rename_fails");
                         });

// A sector with the extended signature (as RawImage makes them) holds the label
// in both places after a save, as fsck.fat and mlabel expect; everything else
// stays as read, odd values included, and so does the FAT's first entry.
TEST(WriterBootSector, SectorReadFromAFileKeepsItsOwnBytes) {
    test::TempDir dir;
    test::RawImage raw("720");
    raw.putText(3, "MSDOS5.0").putText(43, "OLD LABEL  ").putText(62, "foreign boot code here!");
    raw.put16(24, 99).put8(21, 0x12).put16(510, 0).putText(54, "FAT16   ");
    // A premise of the test: byte 38 must hold the extended signature for the label and serial
    // fields to count as present.
    ASSERT_EQ(raw.bytes()[38], 0x29);
    raw.save(dir / "in.img");
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(load(image, dir.u16("in.img"), message)) << test::u8(message);
    image.setLabel(u"NEW LABEL");
    image.serial = 0xA1B2C3D4;
    auto bytes = layOut(image);

    EXPECT_EQ(rawText(bytes, 3, 8), "MSDOS5.0");
    EXPECT_EQ(rawText(bytes, 43, 11), "NEW LABEL  ") << "both places agree";
    EXPECT_EQ(rawText(bytes, 62, 23), "foreign boot code here!");
    // Sectors per track and media byte of no row: the image carries its own
    // layout and the save keeps it.
    EXPECT_TRUE(image.format->isCustom());
    EXPECT_EQ(rawGet16(bytes, 24), 99);
    EXPECT_EQ(bytes[21], 0x12);
    // Compared with the byte as read and not with 0x12, since the media byte was changed in sector
    // 0 alone.
    EXPECT_EQ(bytes[Layout(*image.format).fat1()], raw.bytes()[Layout(*image.format).fat1()]);
    EXPECT_EQ(rawText(bytes, 54, 8), "FAT16   ") << "only what the edit changed is written";
    EXPECT_EQ(bytes[38], 0x29);
    EXPECT_EQ(rawGet32(bytes, 39), 0xA1B2C3D4u);
    // The missing end signature is kept as read too, not replaced by 0xAA55.
    EXPECT_EQ(rawGet16(bytes, 510), 0);
    Layout at(*image.format);
    EXPECT_EQ(rawText(bytes, at.root(), 11), "NEW LABEL  ") << "the new label lives in the root";
}

// Without 0x29 at byte 38, the bytes at 43 may belong to boot code, so a new label must not be
// written over them.
TEST(WriterBootSector, SectorWithoutTheExtendedSignatureKeepsItsLabelBytes) {
    test::TempDir dir;
    test::RawImage raw("1440");
    raw.put8(38, 0).putText(43, "BOOT CODE!!");
    raw.save(dir / "in.img");
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(load(image, dir.u16("in.img"), message)) << test::u8(message);
    image.setLabel(u"NEW LABEL");
    auto bytes = layOut(image);
    EXPECT_EQ(rawText(bytes, 43, 11), "BOOT CODE!!");
}

} // namespace
} // namespace kestrine
