// Moving a volume into another layout: a refusal changes nothing, a success
// leaves an image that saves in the new layout with our own boot program.
#include <gtest/gtest.h>

#include "engine/fat/boot_sector.h"
#include "engine/fat/conversion.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/disk_layout.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "support/entry_tree.h"
#include "support/raw_image.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

using test::u8;

// A 1.44 MB image with four reserved sectors holding a loader's later stages
// and a boot sector that is not ours, with one small file.
test::RawImage foreignImage() {
    // The reserved count keeps this layout out of the format table, so the loaded image carries
    // its own copy of the geometry instead of pointing at a row.
    test::RawGeometry g{"custom", 2880, 1, 224, 0xF0, 9, 18, 2};
    g.reservedSectors = 4;
    test::RawImage raw(g);
    raw.putText(3, "LOADER  ");
    raw.put8(0, 0xEB).put8(1, 0x3C).put8(2, 0x90).put8(62, 0xFA);
    // The pattern fills sectors 1 to 3, directly behind the boot sector, and is what the last
    // check of this file looks for.
    const auto loader = test::patternBytes(3 * 512, 9);
    std::copy(loader.begin(), loader.end(), raw.bytes().begin() + 512);
    raw.chain({2});
    raw.rootEntry(0, test::rawFile("HELLO   TXT", 2, 100));
    raw.writeCluster(2, test::patternBytes(100, 1));
    return raw;
}

// Copies of whatever a conversion might touch, taken by value so that later changes in the image
// cannot reach them.
struct Snapshot {
    // Pointer and contents are both kept: for a custom layout the pointer leads into the image
    // itself, so the geometry could change while the address stays the same.
    const DiskFormat* format;
    DiskFormat layout;
    std::array<uint8_t, kSectorBytes> bootSector;
    bool ownBootSector;
    std::string tree;
    std::vector<uint32_t> clusters;

    // Needs at least one entry in the root, since at(0) throws on an empty one. Here that entry is
    // HELLO.TXT, loaded before any file is added.
    static Snapshot of(const DiskImage& image) {
        return {image.format,
                *image.format,
                image.bootSector,
                image.ownBootSector,
                test::dumpTree(image.root),
                image.root.children.at(0)->clusters};
    }
    // Uses EXPECT throughout, so one run reports every part that changed and not just the first.
    void expectSame(const DiskImage& image) const {
        EXPECT_EQ(image.format, format);
        EXPECT_TRUE(image.format->sameLayout(layout));
        EXPECT_EQ(image.bootSector, bootSector);
        EXPECT_EQ(image.ownBootSector, ownBootSector);
        EXPECT_EQ(test::dumpTree(image.root), tree);
        EXPECT_EQ(image.root.children.at(0)->clusters, clusters);
    }
};

TEST(ConvertImage, ARefusalLeavesTheImageAsItWas) {
    // The first case has 21 root entries (HELLO.TXT and 20 files) for 16 places. The second needs
    // 1 + 340 clusters of 512 bytes where 313 exist: 28 too many, and 28 * 512 bytes is 14.0 KB.
    struct Case {
        const char* what;
        const char16_t* key;
        size_t files;   // of 1 KB each, besides HELLO.TXT
        size_t bigFile; // bytes
        const char* message;
    } cases[] = {
        {"root of 16 entries", u"1680", 20, 0, "The root directory is full (16 entries maximum)"},
        {"data past 160 KB", u"160", 0, 170 * 1024,
         "The files do not fit on a 160 KB disk: 28 more cluster(s) needed (14.0 KB over)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskImage image;
        std::u16string message;
        const test::RawImage raw = foreignImage();
        ASSERT_TRUE(loadFromBytes(image, raw.bytes(), u"in.img", message)) << u8(message);
        for (size_t i = 0; i < c.files; ++i)
            test::addFileEntry(image.root, u"F" + std::u16string(1, char16_t(u'A' + i)) + u".BIN",
                               size_t(1024));
        if (c.bigFile)
            test::addFileEntry(image.root, u"BIG.BIN", c.bigFile);
        // Taken after the files are added, so the tree that has to survive the refusal includes
        // them.
        const Snapshot before = Snapshot::of(image);
        EXPECT_FALSE(convertImage(image, *findFormat(c.key), message));
        EXPECT_EQ(u8(message), c.message);
        before.expectSame(image);
    }
}

TEST(ConvertImage, TheNewLayoutGetsOurBootProgramAndNoneOfTheOldReservedSectors) {
    DiskImage image;
    std::u16string message;
    const test::RawImage raw = foreignImage();
    ASSERT_TRUE(loadFromBytes(image, raw.bytes(), u"in.img", message)) << u8(message);
    const uint32_t serial = image.serial;
    // A copy, not a reference: the conversion moves image.format to another layout, and the old
    // one is needed again below.
    const DiskFormat old = *image.format;
    ASSERT_TRUE(convertImage(image, *findFormat(u"720"), message)) << u8(message);
    EXPECT_EQ(image.format, findFormat(u"720"));
    EXPECT_TRUE(image.ownBootSector);
    EXPECT_EQ(image.serial, serial);
    EXPECT_EQ(u8(image.oemName), "LOADER");
    EXPECT_TRUE(image.root.children.at(0)->clusters.empty()) << "the old placement is forgotten";

    test::TempDir dir;
    ASSERT_TRUE(writeImageFile(image, dir.u16("out.img"), message)) << u8(message);
    const auto written = test::readWholeFile(dir / "out.img");
    // 1440 sectors of 512 bytes. With a single reserved sector the first FAT begins at byte 512,
    // and its first byte is the media byte of the 720 KB layout.
    ASSERT_EQ(written.size(), 737280u);
    EXPECT_EQ(written[512], 0xF9) << "sector 1 is the first FAT, not the old loader";

    // Back in a layout with four reserved sectors (as Undo does), the loader
    // bytes come back with it.
    image.setFormat(old);
    ASSERT_TRUE(writeImageFile(image, dir.u16("back.img"), message)) << u8(message);
    const auto back = test::readWholeFile(dir / "back.img");
    // Bytes 512 to 2047 are reserved sectors 1 to 3. They match only if the image held on to them
    // through the conversion and the save in between.
    EXPECT_TRUE(std::equal(back.begin() + 512, back.begin() + 2048, raw.bytes().begin() + 512));
}

} // namespace
} // namespace kestrine
