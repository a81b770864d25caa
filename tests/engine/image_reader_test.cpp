// Reading images: every refusal in the order the tests run, what is skipped,
// where the label comes from, the depth limit, and save-then-load.
#include <gtest/gtest.h>

#include <functional>

#include "engine/fat/boot_sector.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "engine/fat/short_names.h"
#include "engine/image_opening.h"
#include "support/entry_tree.h"
#include "support/raw_image.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

using test::rawFile;
using test::rawFolder;
using test::RawImage;
using test::rawLabel;
using test::u16;
using test::u8;

// Nothing is read from this path when bytes are handed to loadFromBytes directly. It only has to
// turn up again in the refusals that name the image.
const std::u16string kPath = u"/images/disk.img";

// A 1.44 MB image holding one file whose chain the row shapes.
RawImage imageWithFile(uint16_t firstCluster, uint32_t size) {
    // The file's FAT entries are left for the row to set with setFat or chain. In this format a
    // cluster is one 512-byte sector, so a size of 10 needs one cluster and 1000 or 1024 needs
    // two.
    RawImage raw("1440");
    raw.rootEntry(0, rawFile("DATA    BIN", firstCluster, size));
    return raw;
}

// Folders nested `levels` deep below the root, each in its own cluster.
RawImage nestedFolders(unsigned levels) {
    // Level n sits in cluster n + 1, because clusters are numbered from 2. With three levels, D1,
    // D2 and D3 take clusters 2, 3 and 4.
    RawImage raw("1440");
    raw.rootEntry(0, rawFolder("D1", 2));
    for (unsigned level = 1; level <= levels; ++level) {
        uint32_t cluster = level + 1;
        raw.chain({cluster});
        raw.clusterEntry(cluster, 0, rawFolder(".", uint16_t(cluster)));
        // By FAT convention a parent link to the root is written as cluster 0, so D1 gets 0 and
        // D2, in cluster 3, gets 2.
        raw.clusterEntry(cluster, 1, rawFolder("..", uint16_t(level == 1 ? 0 : cluster - 1)));
        // The deepest folder gets only its two dot entries, so it must load as an empty folder and
        // ends the walk down the tree.
        if (level < levels)
            raw.clusterEntry(cluster, 2,
                             rawFolder("D" + std::to_string(level + 1), uint16_t(cluster + 1)));
    }
    return raw;
}

// One damaged image and the exact message it must give. The name becomes part of the test's name,
// so it must be unique in the list and use only letters, digits and underscores.
struct RefusalRow {
    const char* name;
    // The image is made only when the test body runs. The lambdas return by value, so a chain of
    // setters on a temporary RawImage still hands back a whole object and not a reference to one
    // already destroyed.
    std::function<RawImage()> build;
    std::u16string message;
};

class ReaderRefuses : public testing::TestWithParam<RefusalRow> {};

// The whole message is compared, so a row fails as well when the image is refused for another
// reason than the one it names.
TEST_P(ReaderRefuses, WithTheFirstFailingTestsMessage) {
    RawImage raw = GetParam().build();
    DiskImage image;
    std::u16string message;
    EXPECT_FALSE(loadFromBytes(image, raw.bytes(), kPath, message));
    EXPECT_EQ(message, GetParam().message);
}

// For refusals that start with the image's path. The messages that begin with "The image is
// damaged" carry no path, so their rows give the text as it is.
std::u16string withPath(std::u16string_view rest) {
    return kPath + std::u16string(rest);
}

// Rows with two defects fix which test comes first: 3 sectors per cluster in a shortened file is
// reported as truncation. 1000000 bytes / 512 is 1953.1, so the message counts 1953 whole sectors.
// The normal 1440 layout has 2880 - 1 - 2 x 9 - 14 = 2847 clusters, numbered 2 to 2848, which
// makes 2849 the first one past the end. With 2 sectors per FAT the count grows to 2880 - 1 - 4 -
// 14 = 2861. When the 16-bit total at offset 19 is zero, the 32-bit one at offset 32 counts
// instead.
INSTANTIATE_TEST_SUITE_P(
    DamagedImages, ReaderRefuses,
    testing::Values(
        RefusalRow{"too_small", [] { return RawImage("1440").resize(16895); },
                   withPath(u" is too small to be a floppy image")},
        RefusalRow{"too_small_wins_over_a_bad_boot_sector",
                   [] { return RawImage("1440").put16(11, 0).resize(16895); },
                   withPath(u" is too small to be a floppy image")},
        RefusalRow{"sector_size_not_a_power_of_two",
                   [] { return RawImage("1440").put16(11, 1000); },
                   withPath(u" is not a FAT floppy image")},
        RefusalRow{"sector_size_below_512", [] { return RawImage("1440").put16(11, 256); },
                   withPath(u" is not a FAT floppy image")},
        RefusalRow{"sector_size_above_4096", [] { return RawImage("1440").put16(11, 8192); },
                   withPath(u" is not a FAT floppy image")},
        RefusalRow{"zero_sectors_per_cluster", [] { return RawImage("1440").put8(13, 0); },
                   withPath(u" is not a FAT floppy image")},
        RefusalRow{"zero_fats", [] { return RawImage("1440").put8(16, 0); },
                   withPath(u" is not a FAT floppy image")},
        RefusalRow{"zero_sectors_per_fat", [] { return RawImage("1440").put16(22, 0); },
                   withPath(u" is not a FAT floppy image")},
        RefusalRow{"zero_total_sectors", [] { return RawImage("1440").put16(19, 0); },
                   withPath(u" is not a FAT floppy image")},
        RefusalRow{"zero_reserved_sectors", [] { return RawImage("1440").put16(14, 0); },
                   withPath(u" is not a FAT floppy image")},
        RefusalRow{"bad_boot_sector_wins_over_truncation",
                   [] { return RawImage("1440").put16(11, 256).resize(1000000); },
                   withPath(u" is not a FAT floppy image")},
        RefusalRow{"truncated", [] { return RawImage("1440").resize(1000000); },
                   withPath(u" is truncated: the boot sector describes 2880 sectors but the "
                            u"file holds 1953")},
        RefusalRow{"truncation_wins_over_an_unsupported_layout",
                   [] { return RawImage("1440").put8(13, 3).resize(1000000); },
                   withPath(u" is truncated: the boot sector describes 2880 sectors but the "
                            u"file holds 1953")},
        RefusalRow{"wide_total_past_the_file",
                   [] { return RawImage("1440").put16(19, 0).put32(32, 100000); },
                   withPath(u" is truncated: the boot sector describes 100000 sectors but the "
                            u"file holds 2880")},
        RefusalRow{"zero_wide_total_sectors",
                   [] { return RawImage("1440").put16(19, 0).put32(32, 0); },
                   withPath(u" is not a FAT floppy image")},
        RefusalRow{"sectors_per_cluster_not_a_power_of_two",
                   [] { return RawImage("1440").put8(13, 3); },
                   withPath(u" uses an unsupported disk layout (3 sectors per cluster)")},
        RefusalRow{"sectors_per_cluster_above_64", [] { return RawImage("1440").put8(13, 128); },
                   withPath(u" uses an unsupported disk layout (128 sectors per cluster)")},
        RefusalRow{"three_fats", [] { return RawImage("1440").put8(16, 3); },
                   withPath(u" uses an unsupported disk layout (3 FATs)")},
        RefusalRow{"cluster_size_wins_over_fat_count",
                   [] { return RawImage("1440").put8(13, 6).put8(16, 255); },
                   withPath(u" uses an unsupported disk layout (6 sectors per cluster)")},
        RefusalRow{"zero_root_entries", [] { return RawImage("720").put16(17, 0); },
                   withPath(u" uses an unsupported disk layout (0 root entries)")},
        RefusalRow{"root_entries_not_a_multiple_of_16",
                   [] { return RawImage("720").put16(17, 100); },
                   withPath(u" uses an unsupported disk layout (100 root entries)")},
        RefusalRow{"fat_size_beyond_the_file", [] { return RawImage("1440").put16(22, 5000); },
                   withPath(u" is not a FAT floppy image")},
        RefusalRow{"largest_fat_size", [] { return RawImage("1440").put16(22, 0xFFFF); },
                   withPath(u" is not a FAT floppy image")},
        RefusalRow{"root_fills_the_disk", [] { return RawImage("360").put16(17, 65520); },
                   withPath(u" is not a FAT floppy image")},
        RefusalRow{"no_room_for_one_cluster",
                   // 720 sectors: 1 + 2 x 2 + 706 before the data leaves 9, less than
                   // one cluster of 16.
                   [] { return RawImage("360").put8(13, 16).put16(17, 11296); },
                   withPath(u" is not a FAT floppy image")},
        // Past 4,084 clusters a volume is FAT16, whose entries take 2 bytes each.
        RefusalRow{"fat16_cluster_count_with_a_fat12_sized_fat",
                   [] {
                       // 10000 sectors less 1 reserved, 2 x 12 for the FATs and 14 for the root
                       // directory leave 9961 clusters. With the two unused leading entries, a FAT
                       // of 2-byte entries needs 9963 x 2 = 19926 bytes, while 12 sectors hold
                       // 6144.
                       return RawImage(test::RawGeometry{"big", 10000, 1, 224, 0xF0, 12, 18, 2});
                   },
                   withPath(u" uses an unsupported disk layout (12 sector(s) per FAT, too few for "
                            u"9961 clusters)")},
        RefusalRow{"fat_too_small_for_the_clusters", [] { return RawImage("1440").put16(22, 2); },
                   withPath(u" uses an unsupported disk layout (2 sector(s) per FAT, too few for "
                            u"2861 clusters)")},
        RefusalRow{"first_cluster_one", [] { return imageWithFile(1, 10); },
                   u"The image is damaged: a cluster chain ends badly"},
        RefusalRow{"link_to_cluster_one", [] { return imageWithFile(2, 1000).setFat(2, 1); },
                   u"The image is damaged: a cluster chain ends badly"},
        RefusalRow{"link_to_bad_cluster_mark", [] { return imageWithFile(2, 10).setFat(2, 0xFF7); },
                   u"The image is damaged: a cluster chain ends badly"},
        RefusalRow{"link_to_reserved_value", [] { return imageWithFile(2, 10).setFat(2, 0xFF0); },
                   u"The image is damaged: a cluster chain ends badly"},
        RefusalRow{"link_past_the_last_cluster",
                   [] { return imageWithFile(2, 10).setFat(2, 2849); },
                   u"The image is damaged: cluster 2849 is past the end of the disk"},
        RefusalRow{"first_cluster_past_the_end", [] { return imageWithFile(0xFEF, 10); },
                   u"The image is damaged: cluster 4079 is past the end of the disk"},
        RefusalRow{"chain_loops",
                   [] {
                       // Clusters 5 and 6 already hold the full 1024 bytes, so the data is never
                       // short. Only following the link from 6 back to 5 shows the loop.
                       RawImage raw = imageWithFile(5, 1024);
                       raw.setFat(5, 6).setFat(6, 5);
                       return raw;
                   },
                   u"The image is damaged: a file's cluster chain loops"},
        RefusalRow{"chain_loops_beyond_what_the_size_needs",
                   [] {
                       // Ten bytes need cluster 5 alone, and the loop 6, 7, 6 never returns to the
                       // first cluster. A reader that stopped once it had enough data, or compared
                       // links with the start only, would miss it.
                       RawImage raw = imageWithFile(5, 10);
                       raw.setFat(5, 6).setFat(6, 7).setFat(7, 6);
                       return raw;
                   },
                   u"The image is damaged: a file's cluster chain loops"},
        RefusalRow{"folder_chain_loops",
                   [] {
                       // The folder's single cluster links to itself. A folder's extent comes from
                       // its chain and not from a size, so without loop detection the reading
                       // would have no end. The message speaks of a file here too.
                       RawImage raw("1440");
                       raw.rootEntry(0, rawFolder("SUB", 2)).setFat(2, 2);
                       return raw;
                   },
                   u"The image is damaged: a file's cluster chain loops"},
        RefusalRow{"data_without_clusters", [] { return imageWithFile(0, 100); },
                   u"The image is damaged: a file's data runs past the end of the disk"},
        RefusalRow{"chain_shorter_than_size", [] { return imageWithFile(2, 1000).chain({2}); },
                   u"The image is damaged: a file's data runs past the end of the disk"},
        RefusalRow{"chain_ended_by_zero_too_early",
                   [] { return imageWithFile(2, 1000).setFat(2, 0); },
                   u"The image is damaged: a file's data runs past the end of the disk"},
        RefusalRow{"damage_in_a_subfolder",
                   [] {
                       // The root directory and the folder's own chain are sound. The refusal has
                       // to come from the file inside, which starts at cluster 3 whose link is the
                       // invalid value 1.
                       RawImage raw("1440");
                       raw.rootEntry(0, rawFolder("SUB", 2)).chain({2});
                       raw.clusterEntry(2, 0, rawFile("BAD     BIN", 3, 10)).setFat(3, 1);
                       return raw;
                   },
                   u"The image is damaged: a cluster chain ends badly"}),
    test::RowName());

// The check is not fatal, so the caller carries on after a failed load with the image it passed
// in. Callers that index into the tree should first assert the number of children if a failure
// must not crash the run.
void loadInto(DiskImage& image, const RawImage& raw) {
    std::u16string message;
    EXPECT_TRUE(loadFromBytes(image, raw.bytes(), kPath, message)) << u8(message);
}

// Returns a value, which rules out the ASSERT macros here, since they need a function returning
// void. After a failed load the list comes from the default image.
std::vector<std::string> rootNames(const RawImage& raw) {
    DiskImage image;
    std::u16string message;
    EXPECT_TRUE(loadFromBytes(image, raw.bytes(), kPath, message)) << u8(message);
    return test::childNames(image.root);
}

// Folders may be created 32 deep; what other tools nest deeper still opens.
TEST(ReaderAccepts, FoldersNestedDeeperThanTheyMayBeCreated) {
    // 32 is the creation limit itself, 33 the first depth past it, and 500 lies far enough beyond
    // to expose any small fixed bound in the reader.
    for (unsigned levels : {32u, 33u, 500u}) {
        RawImage raw = nestedFolders(levels);
        DiskImage image;
        std::u16string message;
        ASSERT_TRUE(loadFromBytes(image, raw.bytes(), kPath, message)) << u8(message);
        const DiskEntry* e = &image.root;
        unsigned depth = 0;
        // Each folder holds at most one real child, so following the first child reaches the
        // bottom. Had the dot entries been kept, the first child would be "." and the walk would
        // go wrong.
        while (!e->children.empty()) {
            e = e->children[0].get();
            ++depth;
        }
        EXPECT_EQ(depth, levels);
        // The first seven characters cover two whole names with their separators. The last
        // backslash is there because each of the tested depths has a third level.
        EXPECT_EQ(imagePath(*e).substr(0, 7), u"\\D1\\D2\\");
    }
}

TEST(ReaderAccepts, EmptyFilesAndFoldersWhateverTheirCluster) {
    RawImage raw("1440");
    // With size 0 the start cluster must not be followed: the FAT entry of 1234 is never set up
    // here, yet the file has to load as empty.
    raw.rootEntry(0, rawFile("EMPTY   TXT", 1234, 0));
    // Cluster 0 on a folder means that it has no cluster. It must give an empty folder, not a
    // second reading of the root directory.
    raw.rootEntry(1, rawFolder("NOCLUS", 0));
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(loadFromBytes(image, raw.bytes(), kPath, message)) << u8(message);
    ASSERT_EQ(image.root.children.size(), 2u);
    EXPECT_TRUE(image.root.children[0]->data.empty());
    EXPECT_TRUE(image.root.children[1]->isFolder);
    EXPECT_TRUE(image.root.children[1]->children.empty());
}

TEST(ReaderAccepts, ChainEndedByZeroOrLongerThanNeeded) {
    RawImage raw("1440");
    // 512 bytes fill exactly one cluster, so the data is complete when the zero link is met. The
    // same link under a 1000-byte file is refused, because a second cluster would still be needed.
    raw.rootEntry(0, rawFile("ZERO    BIN", 2, 512)).setFat(2, 0);
    // Three clusters are chained for 10 bytes. The surplus is tolerated and the data is cut to the
    // size in the entry.
    raw.rootEntry(1, rawFile("LONG    BIN", 3, 10)).chain({3, 4, 5});
    auto data = test::patternBytes(512, 9);
    raw.writeCluster(2, data);
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(loadFromBytes(image, raw.bytes(), kPath, message)) << u8(message);
    EXPECT_EQ(image.root.children[0]->data, data);
    EXPECT_EQ(image.root.children[1]->data.size(), 10u);
}

TEST(ReaderAccepts, FileDataAcrossScatteredClusters) {
    RawImage raw("720");
    auto data = test::patternBytes(2500, 4);
    // The 720 format has clusters of 1024 bytes, so 2500 bytes split into 1024 + 1024 + 452. The
    // chain goes back from 9 to 3 before jumping to 20, so reading clusters in numerical or
    // adjacent order gives wrong data.
    raw.rootEntry(0, rawFile("SCATTER BIN", 9, 2500)).chain({9, 3, 20});
    raw.writeCluster(9, {data.begin(), data.begin() + 1024});
    raw.writeCluster(3, {data.begin() + 1024, data.begin() + 2048});
    raw.writeCluster(20, {data.begin() + 2048, data.end()});
    DiskImage image;
    loadInto(image, raw);
    EXPECT_EQ(image.format, findFormat(u"720"));
    EXPECT_EQ(image.root.children[0]->data, data);
}

// A folder's second cluster either follows its first (read in place) or lies
// elsewhere (gathered): both must read as one directory.
TEST(ReaderAccepts, MultiClusterFolderAndItsDotEntriesSkipped) {
    // Cluster 8 follows the folder's first cluster, 7, directly. Cluster 4 lies before it, which
    // forces a jump backwards.
    for (uint32_t second : {4u, 8u}) {
        SCOPED_TRACE(second);
        RawImage raw("1440");
        raw.rootEntry(0, rawFolder("SUB", 7)).chain({7, second});
        raw.clusterEntry(7, 0, rawFolder(".", 7));
        raw.clusterEntry(7, 1, rawFolder("..", 0));
        std::vector<std::string> expected;
        for (int i = 0; i < 20; ++i) {
            std::string name = "F" + std::to_string(i);
            // Entries 16..21 of the directory lie in its second cluster.
            size_t index = size_t(i) + 2;
            // A 512-byte cluster holds 16 entries of 32 bytes. The dot entries take two, so F0 to
            // F13 fill the first cluster, and F14, with index 16, becomes entry 0 of the second.
            if (index < 16)
                raw.clusterEntry(7, index, rawFile(name, 0, 0));
            else
                raw.clusterEntry(second, index - 16, rawFile(name, 0, 0));
            expected.push_back(name);
        }
        DiskImage image;
        loadInto(image, raw);
        ASSERT_EQ(image.root.children.size(), 1u);
        const DiskEntry& sub = *image.root.children[0];
        EXPECT_EQ(test::childNames(sub), expected);
        EXPECT_EQ(sub.children[5]->parent, &sub);
        // The parent must be the root inside the caller's own image. A tree built around another
        // root and then moved in would leave this pointer at the old one.
        EXPECT_EQ(sub.parent, &image.root);
    }
}

TEST(ReaderSkips, DeletedLongNameAndEverythingAfterTheEndMark) {
    RawImage raw("1440");
    // Long-name entries stand in reverse order before their short entry. 0x42 is part 2 with the
    // bit 0x40 that marks the last part, and 0x01 is part 1.
    raw.rootEntry(0, test::rawLongNameEntry(0x42));
    raw.rootEntry(1, test::rawLongNameEntry(0x01));
    // The short entry which the two parts above belong to. It must be kept under its short name.
    raw.rootEntry(2, rawFile("LONGFI~1TXT", 0, 0));
    // A first byte of 0xE5 marks a deleted entry. The literal is split because the E that follows
    // is a hex digit and would otherwise be taken into the escape.
    raw.rootEntry(3, rawFile("\xE5"
                             "ELETEDTXT",
                             0, 0));
    raw.rootEntry(4, rawFile("KEPT    TXT", 0, 0));
    // The first byte, zero, marks the end of the directory. The length is given explicitly because
    // a plain C string would stop at that byte and come out empty.
    raw.rootEntry(5, rawFile(std::string("\0IDDEN  TXT", 11), 0, 0));
    // A perfectly good entry, placed after the end mark to show that reading stops there and does
    // not merely skip one slot.
    raw.rootEntry(6, rawFile("AFTER   TXT", 0, 0));
    EXPECT_EQ(rootNames(raw), (std::vector<std::string>{"LONGFI~1.TXT", "KEPT.TXT"}));
}

TEST(ReaderSkips, AttributeBitsOtherThanFolder) {
    RawImage raw("1440");
    auto entry = rawFile("FLAGS   TXT", 2, 3);
    // Read-only, hidden and system are three of the four bits that together mark a long-name
    // entry. Without the volume-label bit this is still an ordinary file, so testing for some of
    // the bits would lose it.
    entry.attributes = test::kRawReadOnly | test::kRawHidden | test::kRawSystem | test::kRawArchive;
    raw.rootEntry(0, entry).chain({2}).writeCluster(2, {'a', 'b', 'c'});
    DiskImage image;
    loadInto(image, raw);
    ASSERT_EQ(image.root.children.size(), 1u);
    EXPECT_FALSE(image.root.children[0]->isFolder);
    EXPECT_EQ(image.root.children[0]->data, std::vector<uint8_t>({'a', 'b', 'c'}));
}

struct NameRow {
    const char* name;
    std::string field; // 11 bytes
    std::u16string shortName;
};

class DecodeShortName : public testing::TestWithParam<NameRow> {};

TEST_P(DecodeShortName, ReadsBaseAndExtensionWithoutTheirTrailingSpaces) {
    // Each row's field must be exactly 11 bytes, spaces included: the copy takes the whole string,
    // and the array has room for no more.
    std::array<uint8_t, 11> field{};
    std::copy(GetParam().field.begin(), GetParam().field.end(), field.begin());
    EXPECT_EQ(decodeShortName(std::span<const uint8_t, 11>(field)), GetParam().shortName);
}

// Spaces are dropped only at the end of the base and of the extension, and the dot appears only
// when an extension remains. A first byte of 0x05 stands for 0xE5, which would otherwise mean a
// deleted entry. Other high bytes become the character with the same code, so 0x80 reads as
// U+0080. The 0x05 literal is split since A, B and C are hex digits.
INSTANTIATE_TEST_SUITE_P(
    Fields, DecodeShortName,
    testing::Values(NameRow{"name_and_extension", "README  TXT", u"README.TXT"},
                    NameRow{"no_extension", "FOO        ", u"FOO"},
                    NameRow{"inner_space_is_part_of_the_base", "MY FILE TXT", u"MY FILE.TXT"},
                    NameRow{"inner_space_is_part_of_the_extension", "A       B C", u"A.B C"},
                    NameRow{"trailing_spaces_only_pad", "SP ACE  TX ", u"SP ACE.TX"},
                    NameRow{"escaped_e5",
                            "\x05"
                            "ABC    TXT",
                            u"\u00e5ABC.TXT"},
                    NameRow{"high_bytes_same_code", "\x80\xFF      \xE9  ", u"\u0080\u00ff.\u00e9"},
                    NameRow{"lower_case_kept", "readme  txt", u"readme.txt"}),
    test::RowName());

// The shape function alters a fresh 1440 image in place before it is loaded. Date and time are raw
// 16-bit DOS stamps and must be 0 when the label comes from the boot sector, which stores none for
// it.
struct LabelRow {
    const char* name;
    std::function<void(RawImage&)> shape;
    std::u16string label;
    uint16_t date;
    uint16_t time;
};

class ReaderLabel : public testing::TestWithParam<LabelRow> {};

TEST_P(ReaderLabel, ComesFromTheRootOrTheBootSector) {
    RawImage raw("1440");
    GetParam().shape(raw);
    DiskImage image;
    loadInto(image, raw);
    EXPECT_EQ(image.label, GetParam().label);
    EXPECT_EQ(image.labelDate, GetParam().date);
    EXPECT_EQ(image.labelTime, GetParam().time);
}

constexpr uint16_t kLabelDate = test::dosDate(2010, 10, 10);
// DOS times count seconds in steps of two, so the value needs even seconds to be represented
// exactly.
constexpr uint16_t kLabelTime = test::dosTime(10, 10, 10);

// Offset 43 is the 11-byte label field of the boot sector, where the text "NO NAME" padded with
// spaces means that there is no label.
INSTANTIATE_TEST_SUITE_P(
    Images, ReaderLabel,
    testing::Values(
        LabelRow{"root_entry",
                 [](RawImage& r) { r.rootEntry(0, rawLabel("MY DISK", kLabelDate, kLabelTime)); },
                 u"MY DISK", kLabelDate, kLabelTime},
        LabelRow{"no_name_in_boot_sector", [](RawImage& r) { r.putText(43, "NO NAME    "); }, u"",
                 0, 0},
        LabelRow{"boot_sector_fallback_upper_cased",
                 [](RawImage& r) { r.putText(43, "data disk  "); }, u"DATA DISK", 0, 0},
        LabelRow{"blank_root_entry_falls_back",
                 [](RawImage& r) {
                     // A label of spaces counts as absent, and its stamps go with it: the expected
                     // date and time are 0 although this entry carries both.
                     r.rootEntry(0, rawLabel("           ", kLabelDate, kLabelTime));
                     r.putText(43, "BOOT LABEL ");
                 },
                 u"BOOT LABEL", 0, 0},
        LabelRow{"later_root_entry_wins",
                 [](RawImage& r) {
                     // The stamps of 1 differ from those of the second entry, so a reader that
                     // took the name from one entry and the stamps from the other would be caught.
                     r.rootEntry(0, rawLabel("FIRST", 1, 1));
                     r.rootEntry(1, rawLabel("SECOND", kLabelDate, kLabelTime));
                 },
                 u"SECOND", kLabelDate, kLabelTime},
        LabelRow{"root_entry_not_escaped",
                 [](RawImage& r) {
                     // In a file name 0x05 would be read as 0xE5, but a label keeps the byte as it
                     // is. The literal is split because A, B and E would be taken as hex digits.
                     r.rootEntry(0, rawLabel("\x05"
                                             "ABEL",
                                             kLabelDate, kLabelTime));
                 },
                 u"\x05"
                 u"ABEL",
                 kLabelDate, kLabelTime},
        LabelRow{"label_in_a_subfolder_ignored",
                 [](RawImage& r) {
                     // A label entry counts only in the root directory. The folder itself is
                     // sound, so the image loads and the label stays empty.
                     r.rootEntry(0, rawFolder("SUB", 2)).chain({2});
                     r.clusterEntry(2, 0, rawLabel("INNER", kLabelDate, kLabelTime));
                 },
                 u"", 0, 0},
        LabelRow{"long_name_entry_is_not_a_label",
                 [](RawImage& r) { r.rootEntry(0, test::rawLongNameEntry(0x41)); }, u"", 0, 0}),
    test::RowName());

TEST(ReaderLoad, ReplacesTheWholeImageAndKeepsTheReadBootSector) {
    RawImage raw("360");
    // Sets the OEM name at offset 3 and the serial number at 39, and clears the signature at 510.
    // The load must succeed without that signature.
    raw.putText(3, "MSDOS5.0").put32(39, 0xDEADBEEF).put16(510, 0);
    // The boot text is 7 + 2 + 10 = 19 characters long, so the byte at 88 + 19 is the zero that
    // ends it. A change of the text has to change this offset too.
    raw.putText(88, "Boot me\r\nIf you can").put8(88 + 19, 0);
    raw.resize(raw.bytes().size() + 1000); // extra bytes after the disk are ignored
    DiskImage image;
    // The label and the file give the image old content, so the empty label and tree expected
    // below prove replacement and not just a fresh start.
    image.setLabel(u"OLD");
    test::addFileEntry(image.root, u"OLD.TXT", 5);
    std::u16string message = u"kept";
    ASSERT_TRUE(loadFromBytes(image, raw.bytes(), kPath, message));
    // A successful load leaves the caller's message alone, so callers must go by the return value
    // and not by whether the message is empty.
    EXPECT_EQ(message, u"kept");
    EXPECT_EQ(image.format, findFormat(u"360"));
    EXPECT_TRUE(image.root.children.empty());
    EXPECT_TRUE(image.label.empty());
    EXPECT_EQ(image.serial, 0xDEADBEEFu);
    EXPECT_EQ(image.oemName, u"MSDOS5.0");
    EXPECT_EQ(image.bootText, u"Boot me\r\nIf you can");
    EXPECT_FALSE(image.ownBootSector);
    // The range compared is the length of the stored boot sector, so the bytes after it in the raw
    // image play no part.
    EXPECT_TRUE(std::equal(image.bootSector.begin(), image.bootSector.end(), raw.bytes().begin()));
    EXPECT_TRUE(image.root.isFolder);
    EXPECT_EQ(image.root.parent, nullptr);
}

TEST(ReaderLoad, FailureLeavesThePreviousImageExactly) {
    DiskImage image;
    image.setLabel(u"KEEP ME");
    test::addFileEntry(test::addFolderEntry(image.root, u"DIR"), u"F.TXT", 10);
    // An arbitrary mark in the boot sector. A failed load that rebuilt or overwrote the sector
    // would wipe it out.
    image.bootSector[100] = 0x42;
    std::string before = test::dumpTree(image.root);
    auto labelDate = image.labelDate;
    auto serial = image.serial;

    // The boot sector and the root directory are valid, and the bad link shows only when the
    // file's chain is followed. The load thus fails late, when a reader writing straight into the
    // image would already have changed it.
    RawImage raw = imageWithFile(2, 1000).setFat(2, 1);
    std::u16string message;
    EXPECT_FALSE(loadFromBytes(image, raw.bytes(), kPath, message));
    EXPECT_EQ(test::dumpTree(image.root), before);
    EXPECT_EQ(image.label, u"KEEP ME");
    EXPECT_EQ(image.labelDate, labelDate);
    EXPECT_EQ(image.serial, serial);
    EXPECT_EQ(image.bootSector[100], 0x42);
    // An image that was never successfully loaded counts its boot sector as its own. The failed
    // load must not switch this to the state of a loaded image.
    EXPECT_TRUE(image.ownBootSector);
    EXPECT_EQ(image.format, findFormat(u"1440"));
}

// Uses load, which reads from the host's disk, in place of loadFromBytes. Both a host error and a
// refusal by the reader must arrive with the real file's path.
TEST(ReaderLoad, HostReadFailuresPassThrough) {
    test::TempDir dir;
    DiskImage image;
    std::u16string message;
    EXPECT_FALSE(load(image, dir.u16("missing.img"), message));
    EXPECT_EQ(message, u"Cannot open " + dir.u16("missing.img") + u": No such file or directory");
    RawImage("1440").resize(16895).save(dir / "small.img");
    EXPECT_FALSE(load(image, dir.u16("small.img"), message));
    EXPECT_EQ(message, dir.u16("small.img") + u" is too small to be a floppy image");
}

// A tree with something of every kind: nested folders, empty and multi-cluster
// files, odd names and distinct stamps.
void fillSampleTree(DiskImage& image) {
    using test::addFileEntry;
    using test::addFolderEntry;
    // 23:59:58 is the last time of day a DOS stamp can hold, with seconds counted in twos.
    uint16_t date = test::dosDate(1999, 12, 31), time = test::dosTime(23, 59, 58);
    addFileEntry(image.root, u"README.TXT", 700, date, time);
    addFileEntry(image.root, u"EMPTY", 0, test::dosDate(2000, 1, 1), 0);
    DiskEntry& docs = addFolderEntry(image.root, u"DOCS", test::dosDate(2005, 6, 7), 0x1234);
    // 5000 bytes span several clusters, ten of them where a cluster is 512 bytes, so the writer
    // has to build a real chain.
    addFileEntry(docs, u"BIG.BIN", 5000, 0x3456, 0x789A);
    addFileEntry(docs, u"$~!.()", 3);
    DiskEntry& deep = addFolderEntry(addFolderEntry(docs, u"A"), u"B");
    // The first character has code 0xE5, the mark of a deleted entry. It survives only if the
    // writer stores 0x05 in its place and the reader turns it back.
    addFileEntry(deep, u"\u00e5SCAPED.DAT", 1);
    // Twenty files and two dot entries make 22 x 32 = 704 bytes of directory, more than one
    // 512-byte cluster. The sizes run from 0 to 1900 bytes. The whole tree has to fit on each
    // format in diskFormats(), since the round trip saves it to all of them.
    for (int i = 0; i < 20; ++i)
        addFileEntry(deep, u"N" + test::u16(std::to_string(i)), size_t(i) * 100);
    addFolderEntry(image.root, u"EMPTYDIR");
}

// The parameter is an index into diskFormats(), so a format added to that table is tested without
// a change here.
class SaveThenLoad : public testing::TestWithParam<size_t> {};

TEST_P(SaveThenLoad, GivesTheSameTree) {
    test::TempDir dir;
    DiskImage original;
    original.resetBlank(diskFormats().at(GetParam()), u"");
    original.setLabel(u"round trip");
    // Fixed stamps are set after setLabel, so the values expected below do not depend on what that
    // call does to them.
    original.labelDate = kLabelDate;
    original.labelTime = kLabelTime;
    fillSampleTree(original);
    std::u16string message;
    ASSERT_TRUE(writeImageFile(original, dir.u16("disk.img"), message)) << u8(message);

    DiskImage copy;
    ASSERT_TRUE(load(copy, dir.u16("disk.img"), message)) << u8(message);
    EXPECT_EQ(test::dumpTree(copy.root), test::dumpTree(original.root));
    EXPECT_EQ(copy.format, original.format);
    // The label was set in lower case and must come back in upper case.
    EXPECT_EQ(copy.label, u"ROUND TRIP");
    EXPECT_EQ(copy.labelDate, kLabelDate);
    EXPECT_EQ(copy.labelTime, kLabelTime);
    EXPECT_EQ(copy.serial, original.serial);
    EXPECT_EQ(copy.oemName, u"FAT12IMG");
    EXPECT_EQ(copy.bootText, u"Non-system disk\r\nPress any key to reboot\r\n");
    // Even an image written by this program counts, once loaded, as having a boot sector that was
    // read and not its own.
    EXPECT_FALSE(copy.ownBootSector);

    // A second round from the loaded image writes the very same bytes.
    ASSERT_TRUE(writeImageFile(copy, dir.u16("again.img"), message)) << u8(message);
    // Byte equality covers what the tree comparison cannot see, such as the order of clusters, the
    // padding and the boot sector taken over from the first file.
    EXPECT_EQ(test::readWholeFile(dir / "again.img"), test::readWholeFile(dir / "disk.img"));
}

INSTANTIATE_TEST_SUITE_P(Geometries, SaveThenLoad, testing::Range<size_t>(0, diskFormats().size()),
                         [](const auto& row) {
                             // The format's key is turned into plain characters for the test name,
                             // so "1440" gives "fmt_1440". Keys must therefore be unique and made
                             // of ASCII letters, digits or underscores.
                             auto key = diskFormats()[row.param].key;
                             return "fmt_" + std::string(key.begin(), key.end());
                         });

// A plain test that runs once. The parameterised suite of this name is registered with the prefix
// "Geometries/", so the two do not clash.
TEST(SaveThenLoad, BlankImageComesBackEmpty) {
    test::TempDir dir;
    // Saved as constructed, without resetBlank, so a default image must already be complete enough
    // to write.
    DiskImage original;
    std::u16string message;
    ASSERT_TRUE(writeImageFile(original, dir.u16("blank.img"), message));
    DiskImage copy;
    ASSERT_TRUE(load(copy, dir.u16("blank.img"), message)) << u8(message);
    EXPECT_TRUE(copy.root.children.empty());
    EXPECT_TRUE(copy.label.empty());
    EXPECT_EQ(copy.labelDate, 0);
    EXPECT_EQ(copy.serial, original.serial);
}

struct ClearedLabelRow {
    const char* name;
    // The boot sector holds the old label in both rows. This tells whether the root directory
    // holds it as well.
    bool rootEntry;
};

class ClearedLabel : public testing::TestWithParam<ClearedLabelRow> {};

TEST_P(ClearedLabel, StaysClearedAfterSaveAndReload) {
    test::TempDir dir;
    RawImage raw("1440");
    raw.putText(43, "OLD LABEL  ");
    if (GetParam().rootEntry)
        raw.rootEntry(0, rawLabel("OLD LABEL", kLabelDate, kLabelTime));
    raw.save(dir / "in.img");

    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(load(image, dir.u16("in.img"), message)) << u8(message);
    ASSERT_EQ(image.label, u"OLD LABEL");
    // Clearing has to reach both places. If either kept the old text, the next load would find it
    // again.
    image.setLabel(u"");
    ASSERT_TRUE(writeImageFile(image, dir.u16("out.img"), message)) << u8(message);

    auto written = test::readWholeFile(dir / "out.img");
    // The image keeps the boot sector it was loaded with, so the writer must replace the label
    // field there. Old text left in it would return through the boot-sector fallback.
    EXPECT_EQ(test::rawText(written, 43, 11), "NO NAME    ");
    DiskImage again;
    ASSERT_TRUE(load(again, dir.u16("out.img"), message)) << u8(message);
    EXPECT_EQ(again.label, u"");
}

INSTANTIATE_TEST_SUITE_P(Images, ClearedLabel,
                         testing::Values(ClearedLabelRow{"label_only_in_boot_sector", false},
                                         ClearedLabelRow{"label_in_both_places", true}),
                         test::RowName());

} // namespace
} // namespace kestrine
