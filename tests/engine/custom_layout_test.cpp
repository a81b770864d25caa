// Layouts outside the table: any consistent FAT12 floppy layout loads, carries
// its own geometry and is written back in it.
#include <gtest/gtest.h>

#include "engine/fat/disk_image.h"
#include "engine/fat/disk_layout.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "engine/image_opening.h"
#include "support/entry_tree.h"
#include "support/raw_image.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

using test::RawGeometry;
using test::RawImage;
using test::u8;

// Takes its arguments in another order than RawGeometry: the media byte comes last here but before
// the FAT size there. Sectors per track and heads stay at 18 and 2 for each row.
RawGeometry geometry(uint32_t total, uint8_t perCluster, uint16_t root, uint16_t perFat,
                     uint16_t reserved = 1, uint8_t fats = 2, uint32_t hidden = 0,
                     uint8_t media = 0xF0) {
    RawGeometry g{"custom", total, perCluster, root, media, perFat, 18, 2};
    g.reservedSectors = reserved;
    g.fatCount = fats;
    g.hiddenSectors = hidden;
    return g;
}

// One layout under test; the name becomes the suffix of the test's name.
struct CustomRow {
    const char* name;
    RawGeometry geometry;
};

class CustomLayout : public testing::TestWithParam<CustomRow> {};

// A raw image of the row holding HELLO.TXT (two clusters) and an empty folder.
RawImage sampleImage(const RawGeometry& g) {
    // Sets up HELLO.TXT in clusters 2 and 3 and the folder in cluster 4. The file is ten bytes
    // longer than a cluster, so reading it back right means following the chain from 2 to 3,
    // whatever the cluster size.
    RawImage raw(g);
    raw.chain({2, 3}).chain({4});
    raw.rootEntry(0, test::rawFile("HELLO   TXT", 2, g.clusterBytes() + 10));
    raw.rootEntry(1, test::rawFolder("SUB", 4));
    raw.writeCluster(2, test::patternBytes(g.clusterBytes(), 1));
    raw.writeCluster(3, test::patternBytes(10, 2));
    // A folder's cluster starts with an entry for itself and one for its parent. The parent is
    // given as cluster 0, which is how FAT refers to the root.
    raw.clusterEntry(4, 0, test::rawFolder(".", 4));
    raw.clusterEntry(4, 1, test::rawFolder("..", 0));
    // What a loader keeps in the reserved sectors after the boot sector.
    const auto loader = test::patternBytes((g.reservedSectors - 1) * 512u, 7);
    // With one reserved sector the pattern is empty and nothing is copied; with four it fills
    // bytes 512 to 2047.
    std::copy(loader.begin(), loader.end(), raw.bytes().begin() + 512);
    return raw;
}

TEST_P(CustomLayout, LoadsWithItsOwnGeometry) {
    const RawGeometry& g = GetParam().geometry;
    RawImage raw = sampleImage(g);
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(loadFromBytes(image, raw.bytes(), u"custom.img", message)) << u8(message);
    const DiskFormat& f = *image.format;
    // The address shows that the format is the image's own copy and not a table row.
    EXPECT_EQ(&f, &image.customFormat);
    EXPECT_EQ(f.key, u"custom");
    EXPECT_EQ(f.totalSectors, g.totalSectors);
    EXPECT_EQ(f.sectorsPerCluster, g.sectorsPerCluster);
    EXPECT_EQ(f.rootEntries, g.rootEntries);
    EXPECT_EQ(f.sectorsPerFat, g.sectorsPerFat);
    EXPECT_EQ(f.reservedSectors, g.reservedSectors);
    EXPECT_EQ(f.fatCount, g.fatCount);
    EXPECT_EQ(f.hiddenSectors, g.hiddenSectors);
    EXPECT_EQ(f.media, g.media);
    // The cluster count is derived, not stored, so this checks that both sides work it out alike
    // from the same fields.
    EXPECT_EQ(f.dataClusters(), g.clusterCount());
    ASSERT_EQ(test::childNames(image.root), (std::vector<std::string>{"HELLO.TXT", "SUB"}));
    // Two patterns with different seeds: swapped or repeated clusters would not pass for the right
    // content.
    std::vector<uint8_t> expected = test::patternBytes(g.clusterBytes(), 1);
    const auto tail = test::patternBytes(10, 2);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(image.root.children[0]->data, expected);
}

TEST_P(CustomLayout, SavesBackInTheSameLayout) {
    const RawGeometry& g = GetParam().geometry;
    RawImage raw = sampleImage(g);
    test::TempDir dir;
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(loadFromBytes(image, raw.bytes(), u"custom.img", message)) << u8(message);
    // Child 1 is SUB. Adding to it makes the save write a changed tree, so the output cannot
    // simply be the input bytes again.
    test::addFileEntry(*image.root.children[1], u"NEW.BIN", test::patternBytes(3000, 3));
    ASSERT_TRUE(writeImageFile(image, dir.u16("out.img"), message)) << u8(message);

    const std::vector<uint8_t> written = test::readWholeFile(dir / "out.img");
    ASSERT_EQ(written.size(), g.imageBytes());
    // Every geometry field, the hidden sectors and both totals as read.
    EXPECT_TRUE(std::equal(written.begin() + 11, written.begin() + 36, raw.bytes().begin() + 11));
    // An empty range, and so trivially equal, when there is only one reserved sector.
    EXPECT_TRUE(std::equal(written.begin() + 512, written.begin() + g.reservedSectors * 512,
                           raw.bytes().begin() + 512))
        << "the reserved sectors after the boot sector";
    for (unsigned copy = 0; copy < g.fatCount; ++copy) {
        // The FAT copies follow the reserved sectors back to back. With four reserved sectors and
        // 9 per FAT, copy 0 starts at sector 4 and copy 1 at sector 13.
        const size_t fat = size_t(g.reservedSectors + copy * g.sectorsPerFat) * 512;
        EXPECT_EQ(written[fat], g.media) << "FAT copy " << copy;
        // Entry 2 holding 3 is the first link of HELLO.TXT. It has to be the same in each copy,
        // not just in the first.
        EXPECT_EQ(test::rawFatEntry(written, fat, 2), 3) << "FAT copy " << copy;
    }

    // A fresh image, so layout and tree come from the file alone and nothing carries over from the
    // one that wrote it.
    DiskImage again;
    ASSERT_TRUE(load(again, dir.u16("out.img"), message)) << u8(message);
    EXPECT_TRUE(again.format->sameLayout(*image.format));
    EXPECT_EQ(test::dumpTree(again.root), test::dumpTree(image.root));
}

// The rows sit at the edges of what loads. The last has 4123 sectors, less 1 reserved, 24 of FAT
// and 14 of root, which leaves 4084 clusters, the most FAT12 allows. The row of 80000 sectors
// exceeds 65535 and so needs the 32-bit total. The 1440-sector row has 704 clusters, whose 1059
// bytes of FAT would fit in 3 sectors, yet it declares 12.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CustomLayout,
    testing::Values(
        // mkfs.fat -C IMG 2880 keeps the 224 root entries of a 1.44 MB disk.
        CustomRow{"mkfs_2880_with_224_root_entries", geometry(5760, 2, 224, 9)},
        CustomRow{"one_fat", geometry(2880, 1, 224, 9, 1, 1)},
        CustomRow{"one_fat_and_512_root_entries", geometry(2880, 1, 512, 9, 1, 1)},
        CustomRow{"eight_kilobyte_clusters_and_512_root_entries", geometry(2880, 16, 512, 1)},
        CustomRow{"four_reserved_sectors", geometry(2880, 1, 224, 9, 4)},
        CustomRow{"hidden_sectors", geometry(2880, 1, 224, 9, 1, 2, 63, 0xF8)},
        CustomRow{"largest_cluster_size", geometry(2880, 64, 16, 1)},
        CustomRow{"fat_larger_than_needed", geometry(1440, 2, 112, 12)},
        CustomRow{"total_sectors_in_32_bits", geometry(80000, 32, 512, 8)},
        CustomRow{"just_under_4085_clusters", geometry(4084 + 1 + 24 + 14, 1, 224, 12)}),
    test::RowName());

TEST(CustomLayout, ATotalIn32BitsThatWouldFit16IsKeptThere) {
    RawImage raw("1440");
    // A zero in the 16-bit total at offset 19 sends the reader to the 32-bit one at offset 32. The
    // sector count is still that of the 1.44 MB row, so only the place it is stored makes this
    // layout custom.
    raw.put16(19, 0).put32(32, 2880);
    test::TempDir dir;
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(loadFromBytes(image, raw.bytes(), u"wide.img", message)) << u8(message);
    EXPECT_TRUE(image.format->isCustom());
    EXPECT_TRUE(image.format->wideTotalSectors);
    ASSERT_TRUE(writeImageFile(image, dir.u16("out.img"), message)) << u8(message);
    const auto written = test::readWholeFile(dir / "out.img");
    EXPECT_EQ(test::rawGet16(written, 19), 0);
    EXPECT_EQ(test::rawGet32(written, 32), 2880u);
}

TEST(CustomLayout, AnImageOfATableRowGetsTheRowItself) {
    // Compares addresses, not fields: a layout found in the table must not end up as a custom copy
    // that merely looks the same.
    for (const DiskFormat& row : diskFormats()) {
        RawImage raw(test::u8(row.key));
        DiskImage image;
        std::u16string message;
        ASSERT_TRUE(loadFromBytes(image, raw.bytes(), u"row.img", message)) << u8(message);
        EXPECT_EQ(image.format, &row) << u8(row.key);
    }
}

TEST(SetFormat, PointsAtTheRowWithTheSameLayoutOrKeepsACopy) {
    DiskImage image;
    DiskFormat layout = *findFormat(u"720");
    // The key takes no part in the match, so a renamed copy of the 720 row still leads back to
    // that row.
    layout.key = u"anything";
    image.setFormat(layout);
    EXPECT_EQ(image.format, findFormat(u"720"));

    // One differing field is enough to leave the table. The copy then loses the key and
    // description it came with, since they no longer describe it.
    layout.rootEntries = 224;
    image.setFormat(layout);
    EXPECT_EQ(image.format, &image.customFormat);
    EXPECT_EQ(image.format->key, u"custom");
    EXPECT_TRUE(image.format->description.empty());
    EXPECT_EQ(image.format->rootEntries, 224);

    // From its own copy, as a failed conversion puts the old layout back.
    image.setFormat(*image.format);
    EXPECT_EQ(image.format->rootEntries, 224);
    EXPECT_TRUE(image.format->isCustom());
}

TEST(CheckLayout, EveryRowIsConsistent) {
    for (const DiskFormat& row : diskFormats()) {
        std::u16string reason;
        EXPECT_EQ(checkLayout(row, reason), LayoutFault::None) << u8(row.key) << u8(reason);
        // A FAT may be larger than its clusters need but never smaller, or the last clusters would
        // have no entry.
        EXPECT_GE(row.fatBytes(), fatBytesNeeded(row.dataClusters()));
    }
}

TEST(CheckLayout, FatBytesCountTheTwoReservedEntries) {
    // Each entry takes 12 bits and two come before the first cluster, so n clusters need (n + 2) *
    // 1.5 bytes, rounded up. For 2847 that is 4273.5, hence 4274; for 4084 it is exactly 6129.
    EXPECT_EQ(fatBytesNeeded(0), 3u);
    EXPECT_EQ(fatBytesNeeded(1), 5u); // 4.5 bytes, rounded up
    EXPECT_EQ(fatBytesNeeded(2847), 4274u);
    EXPECT_EQ(fatBytesNeeded(4084), 6129u);
}

} // namespace
} // namespace kestrine
