// Where a save puts files and folders: kept where they lie when the boot program
// is not ours, laid out afresh when it is, and afresh again after defragment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fat/boot_sector.h"
#include "engine/fat/cluster_placement.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "engine/fat/tree_editing.h"
#include "engine/host/host_files.h"
#include "engine/image_opening.h"
#include "support/entry_tree.h"
#include "support/raw_image.h"
#include "support/row_name.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

using Chains = std::map<std::string, std::vector<uint32_t>>;
using test::RawImage;

// 512-byte clusters, 2847 of them. The disk as another system left it:
//   2 A.TXT | 3-4 free | 5-6 B.TXT | 7 SUB | 8 SUB\C.TXT | 9 free | 10-12 LOADER.SYS
//   | 13 D.TXT | 14 free | 15 D.TXT | 16 and up free
// D.TXT is fragmented, LOADER.SYS is what a boot sector might point at.
const Chains kBaseChains = {{"\\A.TXT", {2}},
                            {"\\B.TXT", {5, 6}},
                            {"\\SUB", {7}},
                            {"\\SUB\\C.TXT", {8}},
                            {"\\LOADER.SYS", {10, 11, 12}},
                            {"\\D.TXT", {13, 15}}};

// Bytes wrap at 256: cluster 2 starts with 62, 69, 76 and cluster 3 with 93. As 31 is odd, two
// clusters hold the same bytes only if their numbers differ by a multiple of 256, so the low
// clusters used here cannot be mistaken for one another.
std::vector<uint8_t> clusterPattern(uint32_t cluster) {
    std::vector<uint8_t> bytes(512);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(cluster * 31 + i * 7);
    return bytes;
}

// Each file's cluster c holds clusterPattern(c), so that contents show where
// they were read from.
RawImage baseImage(bool ownBootProgram, bool oversizedSub = false) {
    RawImage raw("1440");
    if (ownBootProgram) {
        DiskImage ours;
        const BootSector& sector = ours.bootSector;
        // Copies the program and its message, bytes 62 to 509. The jump, the OEM string and the
        // geometry fields stay those of the raw image, and they play no part in recognising our
        // program.
        std::copy(sector.begin() + 62, sector.begin() + 510, raw.bytes().begin() + 62);
    } else {
        // Code and a message the way a boot loader's sector holds them.
        for (size_t i = 62; i < 400; ++i)
            raw.bytes()[i] = uint8_t(0x80 + i % 100);
        raw.putText(400, "Boot error\r\n");
    }
    // Links the clusters in the order given, fills them and returns the directory entry, which the
    // caller still has to place. The list must not be empty because its first element becomes the
    // start cluster, and the size is whole clusters, so no file ends partway through one.
    auto file = [&](const std::string& name, const std::vector<uint32_t>& clusters) {
        raw.chain(clusters);
        for (uint32_t c : clusters)
            raw.writeCluster(c, clusterPattern(c));
        return test::rawFile(name, uint16_t(clusters.front()), uint32_t(clusters.size() * 512));
    };
    // The order of the root entries is also the order of the tree, and a fresh layout numbers its
    // clusters by it.
    raw.rootEntry(0, file("A       TXT", {2}));
    raw.rootEntry(1, file("B       TXT", {5, 6}));
    raw.rootEntry(2, test::rawFolder("SUB", 7));
    raw.rootEntry(3, file("LOADER  SYS", {10, 11, 12}));
    raw.rootEntry(4, file("D       TXT", {13, 15}));
    // The oversized variant links cluster 9 to the folder but puts no entries there, which gives a
    // directory with an unused tail.
    raw.chain(oversizedSub ? std::vector<uint32_t>{7, 9} : std::vector<uint32_t>{7});
    raw.clusterEntry(7, 0, test::rawFolder(".", 7));
    // By FAT convention a parent that is the root directory is written as cluster 0.
    raw.clusterEntry(7, 1, test::rawFolder("..", 0));
    raw.clusterEntry(7, 2, file("C       TXT", {8}));
    return raw;
}

// Adds to the map without clearing it, so callers start with an empty one. Keys are full paths
// such as \SUB\C.TXT, and empty files appear too, with an empty chain.
void collectChains(const DiskEntry& folder, Chains& chains) {
    for (const auto& child : folder.children) {
        chains[test::u8(imagePath(*child))] = child->clusters;
        if (child->isFolder)
            collectChains(*child, chains);
    }
}

// The entry must exist, since the result of the search is dereferenced unchecked. Casting const
// away is valid because the folder itself is passed as changeable.
DiskEntry& child(DiskEntry& folder, std::u16string_view name) {
    return const_cast<DiskEntry&>(*test::findChild(folder, name));
}

// Sizes are whole clusters of 512 bytes, so the number given is also the length of the chain to
// expect.
void addFile(DiskEntry& folder, std::u16string_view name, size_t clusters) {
    test::addFileEntry(folder, name, test::patternBytes(clusters * 512, unsigned(clusters)));
}

// Saves the image to `path`, has fsck.fat (when there) check the file and reads
// it back into `saved`.
void saveCheckAndReload(const DiskImage& image, const std::filesystem::path& path,
                        DiskImage& saved) {
    std::u16string message;
    // ASSERT_TRUE leaves just this helper and not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE; otherwise they would go on with an empty saved image.
    ASSERT_TRUE(writeImageFile(image, test::u16(path.string()), message)) << test::u8(message);
    // Without the program this check is skipped and the test still goes on. The -n option makes it
    // a check that writes nothing, so the file read back next is the one that was saved.
    if (test::haveProgram("fsck.fat")) {
        auto checked = test::runCommand({"fsck.fat", "-n", path.string()});
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    }
    ASSERT_TRUE(load(saved, test::u16(path.string()), message)) << test::u8(message);
}

// A row lists just what differs from kBaseChains; an entry it does not mention must keep its chain
// exactly.
struct PlacementRow {
    const char* name;
    std::function<void(DiskImage&)> edit;
    Chains changed;                    // entries whose chain differs from the base (empty: gone)
    std::vector<uint32_t> freeAgain{}; // clusters of the base that must now be free
    // Handed to baseImage, which then gives SUB the clusters 7 and 9.
    bool oversizedSub = false;
};

class ForeignBootProgram : public testing::TestWithParam<PlacementRow> {};

TEST_P(ForeignBootProgram, KeepsEveryUnchangedEntryWhereItLies) {
    const PlacementRow& row = GetParam();
    test::TempDir dir;
    const auto path = baseImage(false, row.oversizedSub).save(dir / "disk.img");
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(load(image, test::u16(path.string()), message)) << test::u8(message);
    // The premise of the whole test: with our own program the save would lay everything out
    // afresh.
    ASSERT_FALSE(hasOwnBootProgram(image));
    row.edit(image);
    // A new entry may take the slot of a removed one, ahead of older entries.
    const auto sortedTree = [](const DiskEntry& root) {
        std::istringstream dump(test::dumpTree(root));
        std::vector<std::string> lines;
        for (std::string line; std::getline(dump, line);)
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    // Taken from the edited image before saving, so the comparison shows that the save itself lost
    // or altered nothing.
    const std::vector<std::string> expectedTree = sortedTree(image.root);
    DiskImage saved;
    // Saves over the file the image was loaded from.
    ASSERT_NO_FATAL_FAILURE(saveCheckAndReload(image, path, saved));
    EXPECT_EQ(sortedTree(saved.root), expectedTree);

    Chains expected = kBaseChains;
    for (const auto& [name, chain] : row.changed) {
        if (chain.empty())
            expected.erase(name);
        else
            expected[name] = chain;
    }
    Chains actual;
    collectChains(saved.root, actual);
    // An empty chain that no row mentions is accepted, as with the fourteen empty files in one of
    // the rows. A chain with clusters is not added here, so an entry placed unexpectedly still
    // fails the comparison.
    for (const auto& [name, chain] : actual) {
        if (!expected.count(name) && chain.empty())
            expected[name] = {}; // empty files and what the row does not place
    }
    EXPECT_EQ(actual, expected);

    // Kept files still hold the bytes of the clusters they lie on.
    const std::vector<uint8_t> bytes = test::readWholeFile(path);
    // A blank image of the same format, needed just to turn cluster numbers into offsets in the
    // file.
    RawImage layout("1440");
    // SUB is missing from the list because its cluster holds directory entries and not the
    // pattern. Files that were renamed, removed or given another chain are skipped below.
    for (const char* name : {"\\A.TXT", "\\B.TXT", "\\SUB\\C.TXT", "\\LOADER.SYS", "\\D.TXT"}) {
        if (!expected.count(name) || expected[name] != kBaseChains.at(name))
            continue;
        for (uint32_t c : expected[name]) {
            const std::vector<uint8_t> pattern = clusterPattern(c);
            EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(),
                                   bytes.begin() + ptrdiff_t(layout.clusterOffset(c))))
                << name << " cluster " << c;
        }
    }
    // A zero in the FAT marks a free cluster, so leftover links of removed entries would show
    // here.
    for (uint32_t c : row.freeAgain)
        EXPECT_EQ(test::rawFatEntry(bytes, 512, c), 0u) << "cluster " << c;
}

// The free runs at the start are 3-4, 9, 14 and 16 onward. Two clusters fit in 3-4, while three
// have to go to 16. A directory entry takes 32 bytes, so a cluster holds 16; the 17 entries of the
// grown directory need a second one, and its chain 7, 3 shows that the added cluster may have a
// lower number than the first.
INSTANTIATE_TEST_SUITE_P(
    Edits, ForeignBootProgram,
    testing::Values(
        PlacementRow{"nothing", [](DiskImage&) {}, {}},
        PlacementRow{"label", [](DiskImage& image) { image.setLabel(u"BOOTDISK"); }, {}},
        PlacementRow{"serial", [](DiskImage& image) { image.serial = 0x1234ABCD; }, {}},
        PlacementRow{"rename_keeps_the_clusters",
                     [](DiskImage& image) {
                         std::u16string notice;
                         // The lookup goes by the present name, so each entry has to be found
                         // before it is renamed.
                         changeName(image, child(image.root, u"A.TXT"), u"RENAMED.TXT", notice);
                         changeName(image, child(image.root, u"SUB"), u"FOLDER", notice);
                     },
                     {{"\\A.TXT", {}},
                      {"\\RENAMED.TXT", {2}},
                      {"\\SUB", {}},
                      {"\\SUB\\C.TXT", {}},
                      {"\\FOLDER", {7}},
                      {"\\FOLDER\\C.TXT", {8}}}},
        PlacementRow{"new_file_fills_the_lowest_run_that_holds_it",
                     [](DiskImage& image) { addFile(image.root, u"NEW.TXT", 2); },
                     {{"\\NEW.TXT", {3, 4}}}},
        PlacementRow{"new_file_skips_runs_too_short",
                     [](DiskImage& image) { addFile(image.root, u"NEW.TXT", 3); },
                     {{"\\NEW.TXT", {16, 17, 18}}}},
        PlacementRow{"new_files_in_tree_order",
                     [](DiskImage& image) {
                         // Added first but placed last: the root's children come before what lies
                         // in folders. ONE.TXT takes 3, TWO.TXT needs two in a row and goes to 16,
                         // and DEEP.TXT then gets 4.
                         addFile(child(image.root, u"SUB"), u"DEEP.TXT", 1);
                         addFile(image.root, u"ONE.TXT", 1);
                         addFile(image.root, u"TWO.TXT", 2);
                     },
                     {{"\\ONE.TXT", {3}}, {"\\TWO.TXT", {16, 17}}, {"\\SUB\\DEEP.TXT", {4}}}},
        PlacementRow{"new_folder_and_its_file",
                     [](DiskImage& image) {
                         std::u16string message;
                         DiskEntry* folder = createFolder(image, image.root, u"NEWDIR", message);
                         // The new folder takes cluster 3 for its own entries before its file gets
                         // 4. The pointer is used unchecked, so createFolder has to succeed here.
                         addFile(*folder, u"IN.TXT", 1);
                     },
                     {{"\\NEWDIR", {3}}, {"\\NEWDIR\\IN.TXT", {4}}}},
        PlacementRow{"removed_file_frees_its_clusters",
                     [](DiskImage& image) { removeEntry(image, child(image.root, u"B.TXT")); },
                     {{"\\B.TXT", {}}},
                     {5, 6}},
        PlacementRow{"removed_folder_frees_everything_below",
                     [](DiskImage& image) { removeEntry(image, child(image.root, u"SUB")); },
                     {{"\\SUB", {}}, {"\\SUB\\C.TXT", {}}},
                     {7, 8}},
        PlacementRow{"freed_clusters_take_new_data",
                     [](DiskImage& image) {
                         // Removing B.TXT joins its 5-6 to the free 3-4, and the run 3-6 holds
                         // exactly the four clusters of the new file.
                         removeEntry(image, child(image.root, u"B.TXT"));
                         addFile(image.root, u"NEW.TXT", 4);
                     },
                     {{"\\B.TXT", {}}, {"\\NEW.TXT", {3, 4, 5, 6}}}},
        PlacementRow{"grown_file_replaced_by_a_bigger_one",
                     [](DiskImage& image) {
                         // The new D.TXT is a separate entry that merely has the same name, so it
                         // is placed like any new file and does not inherit the chain 13, 15.
                         removeEntry(image, child(image.root, u"D.TXT"));
                         addFile(image.root, u"D.TXT", 4);
                     },
                     // D.TXT's old clusters now start the run 13 and up.
                     {{"\\D.TXT", {13, 14, 15, 16}}}},
        PlacementRow{"grown_directory_gets_an_extra_cluster",
                     [](DiskImage& image) {
                         // 2 + 15 entries need a second cluster; empty files need none.
                         for (int i = 0; i < 14; ++i)
                             test::addFileEntry(child(image.root, u"SUB"),
                                                u"E" + test::u16(std::to_string(i)) + u".TXT",
                                                size_t(0));
                     },
                     {{"\\SUB", {7, 3}}}},
        // An edit does not shrink a directory: its unused tail stays its own.
        PlacementRow{"oversized_directory_keeps_its_tail",
                     [](DiskImage& image) { addFile(image.root, u"NEW.TXT", 1); },
                     {{"\\NEW.TXT", {3}}, {"\\SUB", {7, 9}}},
                     {},
                     true}),
    test::RowName());

TEST(ForeignBootProgram, SpreadsDataOverTheLowestFreeClustersWhenNoRunHoldsIt) {
    test::TempDir dir;
    RawImage raw = baseImage(false);
    std::vector<uint32_t> rest;
    // Cluster numbers begin at 2, so 2847 clusters end at number 2848. Once the filler has taken
    // everything from 16 up, just 3, 4, 9 and 14 are free.
    for (uint32_t c = 16; c < raw.geometry().clusterCount() + 2; ++c)
        rest.push_back(c);
    raw.chain(rest);
    raw.rootEntry(5, test::rawFile("FILLER  BIN", 16, uint32_t(rest.size() * 512)));
    const auto path = raw.save(dir / "full.img");

    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(load(image, test::u16(path.string()), message)) << test::u8(message);
    // Three clusters are free in total but not in one run, so the file is split over the lowest
    // ones, 3, 4 and 9, and 14 remains.
    addFile(image.root, u"NEW.TXT", 3);
    ASSERT_TRUE(writeImageFile(image, test::u16(path.string()), message)) << test::u8(message);
    DiskImage saved;
    ASSERT_TRUE(load(saved, test::u16(path.string()), message)) << test::u8(message);
    EXPECT_EQ(test::findChild(saved.root, u"NEW.TXT")->clusters, (std::vector<uint32_t>{3, 4, 9}));
    EXPECT_EQ(test::dumpTree(saved.root), test::dumpTree(image.root));

    // Two clusters are wanted and one is left, so one is missing: 512 bytes, the 0.5 KB of the
    // message. The file is added to the reloaded image, whose entries carry the chains from the
    // disk.
    addFile(saved.root, u"MORE.TXT", 2);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(layoutImage(saved, bytes, message));
    EXPECT_EQ(test::u8(message), "The disk is full: 1 more cluster(s) needed (0.5 KB over)");
}

TEST(ForeignBootProgram, RememberedPlacementKeepsWhatTheLastSaveWrote) {
    test::TempDir dir;
    const auto path = baseImage(false).save(dir / "disk.img");
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(load(image, test::u16(path.string()), message));
    addFile(image.root, u"NEW.TXT", 2);
    SavedPlacement placement;
    // Saving does not alter the image; the chains it chose come back in placement, and
    // rememberPlacement then enters them in the tree.
    ASSERT_TRUE(writeImageFile(image, test::u16(path.string()), message, &placement));
    rememberPlacement(image, placement);
    EXPECT_EQ(test::findChild(image.root, u"NEW.TXT")->clusters, (std::vector<uint32_t>{3, 4}));

    // A.TXT's cluster 2 now starts a free run of three; NEW.TXT stays all the same.
    removeEntry(image, child(image.root, u"A.TXT"));
    addFile(image.root, u"LATER.TXT", 1);
    ASSERT_TRUE(writeImageFile(image, test::u16(path.string()), message));
    DiskImage saved;
    ASSERT_TRUE(load(saved, test::u16(path.string()), message));
    EXPECT_EQ(test::findChild(saved.root, u"NEW.TXT")->clusters, (std::vector<uint32_t>{3, 4}));
    // Being new, LATER.TXT gets the lowest free cluster, the one A.TXT has just given up.
    EXPECT_EQ(test::findChild(saved.root, u"LATER.TXT")->clusters, (std::vector<uint32_t>{2}));
}

// The fresh layout: root children in order, then each folder's contents.
const Chains kFreshChains = {
    {"\\A.TXT", {2}},     {"\\B.TXT", {3, 4}}, {"\\SUB", {5}},        {"\\LOADER.SYS", {6, 7, 8}},
    {"\\D.TXT", {9, 10}}, {"\\NEW.TXT", {11}}, {"\\SUB\\C.TXT", {12}}};

// Expects the base tree with a one-cluster NEW.TXT added to the root; other edits would not match
// kFreshChains. Both the path through our own program and the one through defragment must end in
// this same layout.
void expectFreshLayout(DiskImage& image, const std::filesystem::path& path) {
    DiskImage saved;
    ASSERT_NO_FATAL_FAILURE(saveCheckAndReload(image, path, saved));
    Chains actual;
    collectChains(saved.root, actual);
    EXPECT_EQ(actual, kFreshChains);
    EXPECT_EQ(test::dumpTree(saved.root), test::dumpTree(image.root));

    // Byte for byte what a new image holding the same tree gets.
    DiskImage fresh;
    // Serial and boot sector are part of the file, so they have to be carried over for the bytes
    // to agree.
    fresh.serial = image.serial;
    fresh.bootSector = image.bootSector;
    // Names, dates and data are copied into new entries, but no cluster chains, so this image has
    // no earlier placement to keep. The loop goes one folder deep, which is enough for SUB; a
    // folder inside it would be added as a file.
    for (const auto& entry : image.root.children) {
        if (entry->isFolder) {
            DiskEntry& folder =
                test::addFolderEntry(fresh.root, entry->shortName, entry->date, entry->time);
            for (const auto& inner : entry->children)
                test::addFileEntry(folder, inner->shortName, inner->data, inner->date, inner->time);
        } else {
            test::addFileEntry(fresh.root, entry->shortName, entry->data, entry->date, entry->time);
        }
    }
    std::vector<uint8_t> expected;
    std::u16string message;
    ASSERT_TRUE(layoutImage(fresh, expected, message));
    // Compared inside EXPECT_TRUE, so a failure does not print the contents of two whole disk
    // images.
    EXPECT_TRUE(test::readWholeFile(path) == expected);
}

TEST(OwnBootProgram, ImageWeMadeIsLaidOutAfreshByteForByte) {
    test::TempDir dir;
    const auto path = baseImage(true).save(dir / "disk.img");
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(load(image, test::u16(path.string()), message)) << test::u8(message);
    // The flag is off after loading even though the program is ours, so the choice of layout has
    // to rest on the sector's bytes.
    EXPECT_FALSE(image.ownBootSector);
    EXPECT_TRUE(hasOwnBootProgram(image));
    // In the fresh layout this file gets cluster 11, after D.TXT and before the contents of SUB,
    // which move to 12.
    addFile(image.root, u"NEW.TXT", 1);
    expectFreshLayout(image, path);
}

TEST(Defragment, LaysAForeignImageOutAfreshAndKeepsItsBootSector) {
    test::TempDir dir;
    const auto path = baseImage(false).save(dir / "disk.img");
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(load(image, test::u16(path.string()), message)) << test::u8(message);
    // A copy made before the edits, to compare with the file at the end.
    const BootSector sector = image.bootSector;
    addFile(image.root, u"NEW.TXT", 1);
    // Without this call the entries would stay where they lie and the fragmented D.TXT would keep
    // 13 and 15; the fresh layout gives it 9 and 10.
    defragment(image);
    expectFreshLayout(image, path);
    const std::vector<uint8_t> bytes = test::readWholeFile(path);
    // Covers the foreign code and its message. The fields before byte 62 and the signature from
    // 510 on are left out because a save stamps them.
    EXPECT_TRUE(std::equal(sector.begin() + 62, sector.begin() + 510, bytes.begin() + 62));
}

} // namespace
} // namespace kestrine
