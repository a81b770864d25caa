// The geometry table, a blank volume, the label and the space counts.
#include <gtest/gtest.h>

#include <ctime>

#include "engine/fat/boot_sector.h"
#include "engine/fat/disk_image.h"
#include "support/entry_tree.h"
#include "support/raw_image.h"
#include "support/row_name.h"

namespace kestrine {
namespace {

using test::addFileEntry;
using test::addFolderEntry;

// Expected values for one table row. The fields up to heads are stored in the format; those from
// imageBytes on are what its methods derive from them.
struct FormatRow {
    const char* name;
    std::u16string_view key;
    std::u16string_view description;
    uint16_t totalSectors;
    uint8_t sectorsPerCluster;
    uint16_t rootEntries;
    uint8_t media;
    uint16_t sectorsPerFat;
    uint16_t sectorsPerTrack;
    uint16_t heads;
    uint64_t imageBytes;
    uint32_t dataClusters;
    uint32_t clusterBytes;
    uint32_t rootStart;
    uint32_t dataStart;
};

// The index pairs each expectation with a position in the table, so moving a row fails the test
// even if its values are right.
class FormatTable : public testing::TestWithParam<std::pair<size_t, FormatRow>> {};

TEST_P(FormatTable, RowHoldsTheGeometryAndItsDerivedValues) {
    const auto& [index, row] = GetParam();
    const DiskFormat& format = diskFormats().at(index);
    EXPECT_EQ(format.key, row.key);
    EXPECT_EQ(format.description, row.description);
    EXPECT_EQ(format.totalSectors, row.totalSectors);
    EXPECT_EQ(format.sectorsPerCluster, row.sectorsPerCluster);
    EXPECT_EQ(format.rootEntries, row.rootEntries);
    EXPECT_EQ(format.media, row.media);
    EXPECT_EQ(format.sectorsPerFat, row.sectorsPerFat);
    EXPECT_EQ(format.sectorsPerTrack, row.sectorsPerTrack);
    EXPECT_EQ(format.heads, row.heads);
    EXPECT_EQ(format.imageBytes(), row.imageBytes);
    EXPECT_EQ(format.dataClusters(), row.dataClusters);
    EXPECT_EQ(format.clusterBytes(), row.clusterBytes);
    EXPECT_EQ(format.rootStartSector(), row.rootStart);
    EXPECT_EQ(format.dataStartSector(), row.dataStart);
    // Looking the key up must give this very row, which also shows that no earlier row has the
    // same key.
    EXPECT_EQ(findFormat(row.key), &format);
}

// The derived numbers can be followed by hand. For 720: 1 reserved sector and two FATs of 3 put
// the root at sector 7; 112 entries of 32 bytes take 7 sectors, so data starts at 14; (1440 - 14)
// / 2 gives 713 clusters. The parameter is a pair, so the test name is taken from its second half.
INSTANTIATE_TEST_SUITE_P(
    Geometries, FormatTable,
    testing::Values(
        std::pair<size_t, FormatRow>{0,
                                     {"hd_1440", u"1440", u"1.44 MB  3.5\" HD", 2880, 1, 224, 0xF0,
                                      9, 18, 2, 1474560, 2847, 512, 19, 33}},
        std::pair<size_t, FormatRow>{1,
                                     {"dd_720", u"720", u"720 KB   3.5\" DD", 1440, 2, 112, 0xF9, 3,
                                      9, 2, 737280, 713, 1024, 7, 14}},
        std::pair<size_t, FormatRow>{2,
                                     {"hd_1200", u"1200", u"1.2 MB   5.25\" HD", 2400, 1, 224, 0xF9,
                                      7, 15, 2, 1228800, 2371, 512, 15, 29}},
        std::pair<size_t, FormatRow>{3,
                                     {"dd_360", u"360", u"360 KB   5.25\" DD", 720, 2, 112, 0xFD, 2,
                                      9, 2, 368640, 354, 1024, 5, 12}},
        std::pair<size_t, FormatRow>{4,
                                     {"ed_2880", u"2880", u"2.88 MB  3.5\" ED", 5760, 2, 240, 0xF0,
                                      9, 36, 2, 2949120, 2863, 1024, 19, 34}},
        std::pair<size_t, FormatRow>{5,
                                     {"ss_160", u"160", u"160 KB   5.25\" SS", 320, 1, 64, 0xFE, 1,
                                      8, 1, 163840, 313, 512, 3, 7}},
        std::pair<size_t, FormatRow>{6,
                                     {"ss_180", u"180", u"180 KB   5.25\" SS", 360, 1, 64, 0xFC, 2,
                                      9, 1, 184320, 351, 512, 5, 9}},
        std::pair<size_t, FormatRow>{7,
                                     {"dd_320", u"320", u"320 KB   5.25\" DD", 640, 2, 112, 0xFF, 1,
                                      8, 2, 327680, 315, 1024, 3, 10}},
        std::pair<size_t, FormatRow>{8,
                                     {"dmf_1680", u"1680", u"1.68 MB  3.5\" DMF", 3360, 4, 16, 0xF0,
                                      3, 21, 2, 1720320, 838, 2048, 7, 8}}),
    [](const auto& row) { return std::string(row.param.second.name); });

// Keys match whole and exactly: neither a piece of a description nor a longer text that begins
// with a key is accepted. The key that custom layouts carry is not in the table either.
TEST(FindFormat, UnknownKeysGiveNoRow) {
    EXPECT_EQ(findFormat(u"1.44"), nullptr);
    EXPECT_EQ(findFormat(u""), nullptr);
    EXPECT_EQ(findFormat(u"14400"), nullptr);
    EXPECT_EQ(findFormat(u"custom"), nullptr);
    EXPECT_EQ(findFormat(u"DMF"), nullptr);
    EXPECT_EQ(&defaultFormat(), findFormat(u"1440"));
    EXPECT_EQ(&defaultFormat(), &diskFormats()[0]);
}

// The serial an image made at this moment would get, from local time. tm counts years from 1900
// and months from 0, hence the two additions.
uint32_t serialNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return serialFromTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec);
}

TEST(BlankImage, IsAnEmptyHighDensityVolumeWithOurBootSector) {
    // The constructor reads the clock itself, so the serial is taken before and after it. If the
    // second turns over in between, either value is right.
    uint32_t before = serialNow();
    DiskImage image;
    uint32_t after = serialNow();

    EXPECT_EQ(image.format, findFormat(u"1440"));
    EXPECT_TRUE(image.root.children.empty());
    EXPECT_TRUE(image.root.isFolder);
    EXPECT_EQ(image.root.parent, nullptr);
    EXPECT_TRUE(image.root.shortName.empty());
    EXPECT_TRUE(image.label.empty());
    // A volume without a label has no label time either; the stamp appears once setLabel changes
    // something.
    EXPECT_EQ(image.labelDate, 0);
    EXPECT_EQ(image.labelTime, 0);
    EXPECT_EQ(image.oemName, u"FAT12IMG");
    EXPECT_EQ(image.bootText, u"Non-system disk\r\nPress any key to reboot\r\n");
    EXPECT_TRUE(image.ownBootSector);
    EXPECT_TRUE(image.serial == before || image.serial == after) << std::hex << image.serial;
    EXPECT_EQ(image.bootSector[0], 0xEB);
    EXPECT_EQ(image.usedBytes(), 0u);
}

TEST(BlankImage, ResetDropsTheTreeAndRebuildsTheBootSector) {
    DiskImage image;
    addFileEntry(image.root, u"A.TXT", 10);
    image.oemName = u"OTHER";
    image.ownBootSector = false;
    // A filler that differs from the bytes expected below, so a boot sector left as it was would
    // show.
    image.bootSector.fill(0x77);

    image.resetBlank(*findFormat(u"720"), u"");

    EXPECT_EQ(image.format, findFormat(u"720"));
    EXPECT_TRUE(image.root.children.empty());
    EXPECT_EQ(image.oemName, u"FAT12IMG");
    EXPECT_TRUE(image.ownBootSector);
    // The OEM name starts at byte 3, so this is the first letter of FAT12IMG.
    EXPECT_EQ(image.bootSector[3], 'F');
    EXPECT_EQ(image.bootSector[11], 0) << "geometry is stamped only at save";
}

// A text as typed and the label it should turn into.
struct LabelRow {
    const char* name;
    std::u16string_view text;
    std::u16string_view stored;
};

class SetLabel : public testing::TestWithParam<LabelRow> {};

// Cutting counts characters, spaces included: "my disk label" keeps its first eleven, "my disk
// lab". Letters outside ASCII count towards the eleven but keep their case.
TEST_P(SetLabel, CutsToElevenThenUpperCasesAsciiOnly) {
    DiskImage image;
    image.setLabel(GetParam().text);
    EXPECT_EQ(image.label, GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SetLabel,
    testing::Values(LabelRow{"cut_then_upper", u"my disk label", u"MY DISK LAB"},
                    LabelRow{"accented_letters_stay_lower", u"caf\u00e9 \u00e9t\u00e9",
                             u"CAF\u00e9 \u00e9T\u00e9"},
                    LabelRow{"spaces_kept", u"  a b  ", u"  A B  "},
                    LabelRow{"punctuation_kept", u"a+b=c", u"A+B=C"},
                    LabelRow{"exactly_eleven", u"abcdefghijk", u"ABCDEFGHIJK"},
                    LabelRow{"empty", u"", u""}),
    test::RowName());

// Puts the date above the time in one number, so that a plain comparison follows the order in time
// even across midnight. Both ends are included because DOS times advance in steps of two seconds
// and the three stamps are often equal.
bool isCurrentStamp(uint16_t date, uint16_t time, uint16_t beforeDate, uint16_t beforeTime,
                    uint16_t afterDate, uint16_t afterTime) {
    uint32_t value = uint32_t(date) << 16 | time;
    return value >= (uint32_t(beforeDate) << 16 | beforeTime) &&
           value <= (uint32_t(afterDate) << 16 | afterTime);
}

TEST(SetLabel, TextThatComesOutTheSameKeepsTheStamp) {
    DiskImage image;
    image.setLabel(u"data disk label");
    // Made-up stamps, unlike the current time, so any new stamp would be noticed.
    image.labelDate = 0x1234;
    image.labelTime = 0x5678;
    // The comparison is made on the stored form, after cutting and upper-casing. "Data Disk Lxyz"
    // loses its last three characters and becomes DATA DISK L, the label already there.
    for (std::u16string_view same : {u"DATA DISK L", u"data disk l", u"Data Disk Lxyz"}) {
        image.setLabel(same);
        EXPECT_EQ(image.labelDate, 0x1234);
        EXPECT_EQ(image.labelTime, 0x5678);
    }
}

TEST(SetLabel, ChangedOrClearedLabelGetsTheCurrentTime) {
    // Removing the label counts as a change just as replacing it does.
    for (std::u16string_view next : {u"OTHER", u""}) {
        DiskImage image;
        image.setLabel(u"DATA");
        image.labelDate = 0x1234;
        image.labelTime = 0x5678;
        uint16_t beforeDate = 0, beforeTime = 0, afterDate = 0, afterTime = 0;
        // Reading the clock on both sides of the call gives the range in which the new stamp must
        // lie.
        currentDosDateTime(beforeDate, beforeTime);
        image.setLabel(next);
        currentDosDateTime(afterDate, afterTime);
        EXPECT_EQ(image.label, next);
        EXPECT_TRUE(isCurrentStamp(image.labelDate, image.labelTime, beforeDate, beforeTime,
                                   afterDate, afterTime))
            << std::hex << image.labelDate << " " << image.labelTime;
    }
}

// The parameter is an index into the format table.
class EmptyFolderClusters : public testing::TestWithParam<size_t> {};

TEST_P(EmptyFolderClusters, TakeOneClusterOnEveryGeometry) {
    DiskImage image;
    image.resetBlank(diskFormats().at(GetParam()), u"");
    DiskEntry& sub = addFolderEntry(image.root, u"SUB");
    // An empty folder still stores its two entries for itself and its parent, so it can never take
    // zero clusters.
    EXPECT_EQ(image.folderClusters(sub), 1u);
    EXPECT_EQ(image.usedBytes(), image.format->clusterBytes());
}

INSTANTIATE_TEST_SUITE_P(Geometries, EmptyFolderClusters,
                         testing::Range<size_t>(0, diskFormats().size()), [](const auto& row) {
                             // Copies the 16-bit key into a narrow string character by character,
                             // which works as long as keys are plain ASCII.
                             return "fmt_" + std::string(diskFormats()[row.param].key.begin(),
                                                         diskFormats()[row.param].key.end());
                         });

// What to put in a folder and the clusters it should then take. The empty files take only
// directory entries, while the optional sized file adds data clusters.
struct FolderRow {
    const char* name;
    std::u16string_view format;
    size_t emptyFiles;
    size_t fileBytes; // one more file of this size when not 0
    uint32_t clusters;
};

class FolderClusters : public testing::TestWithParam<FolderRow> {};

TEST_P(FolderClusters, CountDirectoryAndContents) {
    const FolderRow& row = GetParam();
    DiskImage image;
    image.resetBlank(*findFormat(row.format), u"");
    DiskEntry& sub = addFolderEntry(image.root, u"SUB");
    // The letters start over after 26 files, so the larger rows contain repeated names. That does
    // not matter here: the size of a directory depends on how many entries it has.
    for (size_t i = 0; i < row.emptyFiles; ++i)
        addFileEntry(sub, u"F" + std::u16string(1, char16_t(u'A' + i % 26)) + u".TXT", 0);
    if (row.fileBytes)
        addFileEntry(sub, u"DATA.BIN", row.fileBytes);
    EXPECT_EQ(image.folderClusters(sub), row.clusters);
    // SUB is the only entry in the root, so the whole volume uses exactly what the folder does.
    // The root directory has its own fixed area and adds nothing.
    EXPECT_EQ(image.usedBytes(), uint64_t(row.clusters) * image.format->clusterBytes());
}

// Each entry is 32 bytes and two are taken by the folder itself. With 14 children that makes 16
// entries or 512 bytes, one full cluster on 1440; a fifteenth starts a second. On 720 a cluster
// holds 32 entries, so the step comes between 30 and 31 children. A file of 513 bytes takes two
// clusters and its folder one, three together.
INSTANTIATE_TEST_SUITE_P(
    Folders, FolderClusters,
    testing::Values(FolderRow{"fourteen_children_fill_one_cluster", u"1440", 14, 0, 1},
                    FolderRow{"fifteen_children_need_two", u"1440", 15, 0, 2},
                    FolderRow{"thirty_children_on_720_fit_one", u"720", 30, 0, 1},
                    FolderRow{"thirty_one_children_on_720_need_two", u"720", 31, 0, 2},
                    FolderRow{"one_byte_file_below", u"1440", 0, 1, 2},
                    FolderRow{"file_of_513_bytes_below", u"1440", 0, 513, 3},
                    FolderRow{"file_of_1025_bytes_on_360", u"360", 0, 1025, 3}),
    test::RowName());

TEST(FolderClusters, NestedFoldersAddTheirOwn) {
    DiskImage image;
    DiskEntry& outer = addFolderEntry(image.root, u"OUTER");
    DiskEntry& inner = addFolderEntry(outer, u"INNER");
    addFileEntry(inner, u"X.BIN", 1);
    // One cluster for the directory of INNER and one for its single byte of data. OUTER adds its
    // own directory on top, which makes three.
    EXPECT_EQ(image.folderClusters(inner), 2u);
    EXPECT_EQ(image.folderClusters(outer), 3u);
}

TEST(UsedBytes, CountsWholeClustersOfRootFiles) {
    DiskImage image;
    image.resetBlank(*findFormat(u"720"), u"");
    EXPECT_EQ(image.usedBytes(), 0u);
    addFileEntry(image.root, u"EMPTY", 0);
    // An empty file has a directory entry but no cluster.
    EXPECT_EQ(image.usedBytes(), 0u);
    addFileEntry(image.root, u"ONE", 1);
    EXPECT_EQ(image.usedBytes(), 1024u);
    addFileEntry(image.root, u"EXACT", 2048);
    // 2048 bytes fill two clusters of 1024 exactly, with no third one begun: 1024 + 2048 is 3072.
    EXPECT_EQ(image.usedBytes(), 3072u);
    EXPECT_EQ(image.freeBytes(), 713u * 1024u - 3072u);
}

TEST(UsedBytes, FreeSpaceNeverGoesBelowZero) {
    DiskImage image;
    image.resetBlank(*findFormat(u"360"), u"");
    // The volume has 354 clusters of 1 KB, so these 400 KB do not fit. The tree may hold more than
    // the disk can, and a plain unsigned subtraction would wrap round to a huge amount of free
    // space.
    addFileEntry(image.root, u"HUGE", 400 * 1024);
    EXPECT_EQ(image.freeBytes(), 0u);
}

TEST(RootEntriesInUse, CountsTheLabelEntry) {
    DiskImage image;
    addFileEntry(image.root, u"A", 0);
    addFolderEntry(image.root, u"B");
    EXPECT_EQ(image.rootEntriesInUse(), 2u);
    // FAT keeps the volume label as an entry in the root directory, so it uses up one of the
    // limited places there, although it is not among the children.
    image.setLabel(u"X");
    EXPECT_EQ(image.rootEntriesInUse(), 3u);
}

TEST(TallyFiles, CountsFilesAnywhereBelowButNotFolders) {
    DiskImage image;
    addFileEntry(image.root, u"A", 10);
    DiskEntry& sub = addFolderEntry(image.root, u"SUB");
    addFileEntry(sub, u"B", 0);
    addFileEntry(addFolderEntry(sub, u"DEEP"), u"C", 5);
    // Starting from values other than zero shows that the totals are added to: 1 + 3 files and 100
    // + 10 + 0 + 5 bytes. SUB and DEEP are passed through but not counted.
    uint64_t count = 1, bytes = 100; // the caller initialises; we only add
    tallyFiles(image.root, count, bytes);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(bytes, 115u);
}

TEST(ImagePath, JoinsNamesWithBackslashes) {
    DiskImage image;
    // The root is a lone backslash, yet paths below it must not begin with two.
    EXPECT_EQ(imagePath(image.root), u"\\");
    DiskEntry& b = addFolderEntry(image.root, u"B");
    DiskEntry& a = addFolderEntry(b, u"A");
    // The path is built by following parent links upwards, so it depends on each entry being
    // linked to its folder.
    DiskEntry& foo = addFileEntry(a, u"FOO.TXT", 0);
    EXPECT_EQ(imagePath(foo), u"\\B\\A\\FOO.TXT");
    EXPECT_EQ(imagePath(b), u"\\B");
}

TEST(FixParents, RelinksEveryLevel) {
    DiskEntry root;
    root.isFolder = true;
    DiskEntry& sub = addFolderEntry(root, u"SUB");
    DiskEntry& file = addFileEntry(sub, u"F", 0);
    // Breaks the links on two levels, so that repairing just the direct children of the root would
    // not be enough.
    sub.parent = nullptr;
    file.parent = nullptr;
    fixParents(root);
    EXPECT_EQ(sub.parent, &root);
    EXPECT_EQ(file.parent, &sub);
}

TEST(CurrentDosDateTime, MatchesTheLocalClock) {
    // Read before the call under test, so the guard below has to rule out only a change of day
    // that comes after it.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    uint16_t date = 0, time = 0;
    currentDosDateTime(date, time);
    // Only the date is compared, and only when the day cannot have turned over.
    if (local.tm_hour == 23 && local.tm_min == 59)
        GTEST_SKIP() << "too close to midnight";
    EXPECT_EQ(date, test::dosDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
}

TEST(NameComparison, FoldsOnlyAsciiLetters) {
    EXPECT_TRUE(sameNameIgnoringCase(u"readme.txt", u"README.TXT"));
    // An accented letter and its capital count as different names, in line with setLabel, which
    // leaves such letters alone.
    EXPECT_FALSE(sameNameIgnoringCase(u"\u00e9", u"\u00c9"));
    EXPECT_FALSE(sameNameIgnoringCase(u"A", u"AB"));
    // The bracket comes right after Z in ASCII, so a letter range that reached one too far would
    // alter it.
    EXPECT_EQ(foldAscii(u'['), u'[');
}

} // namespace
} // namespace kestrine
