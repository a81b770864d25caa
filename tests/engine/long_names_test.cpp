// Long names, case bits, attributes and stamps: what the reader takes from a
// directory, what the writer puts back, and that every count of directory
// space counts the long-name slots.
#include <gtest/gtest.h>

#include <functional>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "engine/fat/tree_editing.h"
#include "support/entry_tree.h"
#include "support/raw_image.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

using test::RawImage;
using test::rawLongNameSlots;
using test::u8;
using Slots = std::vector<std::vector<uint8_t>>;

// The short name as its 11 raw bytes, without the dot. Each long-name slot carries a checksum of
// these bytes, so the slots and the short entry have to be built from the same text.
constexpr const char* kAlias = "LONGFI~1TXT";

// Gives exactly `units` UTF-16 units, cycling through a to z. A slot holds 13 units, so
// neighbouring slots hold different letters and a swap would show.
std::u16string repeated(size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units; ++i)
        text += char16_t(u'a' + i % 26);
    return text;
}

// Loads raw bytes directly, with no host file; the file name passed along is just a placeholder.
void loadRaw(DiskImage& image, const RawImage& raw) {
    std::u16string message;
    EXPECT_TRUE(loadFromBytes(image, raw.bytes(), u"test.img", message)) << u8(message);
}

// The root holds what `entries` gives, then the short entry LONGFI~1.TXT.
struct RunRow {
    const char* name;
    // A function and not a ready list, so the slots are built when the test runs.
    std::function<Slots()> entries;
    std::u16string expectedLongName; // empty: the run is dropped
};

// The rows cover whole runs at their length limits and runs broken in different ways. A broken run
// costs the file its long name but not its place in the tree.
class LongNameRuns : public testing::TestWithParam<RunRow> {};

TEST_P(LongNameRuns, GiveTheNameOnlyWhenWhole) {
    RawImage raw("1440");
    const Slots entries = GetParam().entries();
    for (size_t i = 0; i < entries.size(); ++i)
        raw.rootBytes(i, entries[i]);
    // The short entry goes straight after the run, because a run belongs to the entry that
    // directly follows it.
    raw.rootEntry(entries.size(), test::rawFile(kAlias, 0, 0));
    DiskImage image;
    loadRaw(image, raw);
    // Slots, deleted entries and labels must not appear as children of their own.
    ASSERT_EQ(image.root.children.size(), 1u);
    EXPECT_EQ(image.root.children[0]->shortName, u"LONGFI~1.TXT");
    EXPECT_EQ(u8(image.root.children[0]->longName), u8(GetParam().expectedLongName));
}

// Slots with the right checksum for kAlias, in disk order: the last part of the name comes first,
// with the end mark 0x40 in its sequence byte.
Slots slotsOf(std::u16string_view name) {
    return rawLongNameSlots(name, kAlias);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LongNameRuns,
    testing::Values(
        RunRow{"one_slot", [] { return slotsOf(u"Long File.txt!"); }, u"Long File.txt!"},
        RunRow{"thirteen_units_fill_one_slot_exactly", [] { return slotsOf(repeated(13)); },
               repeated(13)},
        RunRow{"twenty_six_units_fill_two_slots", [] { return slotsOf(repeated(26)); },
               repeated(26)},
        RunRow{"two_hundred_fifty_five_units", [] { return slotsOf(repeated(255)); },
               repeated(255)},
        RunRow{"beyond_two_hundred_fifty_five_units_dropped", [] { return slotsOf(repeated(256)); },
               u""},
        RunRow{"unicode_units", [] { return slotsOf(u"caf\u00e9 \u03a3\u03c3 \u6587.txt"); },
               u"caf\u00e9 \u03a3\u03c3 \u6587.txt"},
        RunRow{"wrong_checksum_dropped",
               [] { return rawLongNameSlots(u"Long File Name.txt", "LONGFI~2TXT"); }, u""},
        RunRow{"gap_in_sequence_dropped",
               [] {
                   // 30 units need three slots, with sequence bytes 0x43, 2 and 1. Erasing the
                   // middle one leaves a jump from 3 to 1.
                   Slots slots = slotsOf(repeated(30));
                   slots.erase(slots.begin() + 1);
                   return slots;
               },
               u""},
        RunRow{"first_slot_without_end_mark_dropped",
               [] {
                   Slots slots = slotsOf(repeated(30));
                   // Clears the end mark, turning 0x43 into 0x03, so nothing says that a run
                   // starts here.
                   slots[0][0] &= 0x3F;
                   return slots;
               },
               u""},
        RunRow{"deleted_slot_dropped",
               [] {
                   Slots slots = slotsOf(repeated(30));
                   // 0xE5 in the first byte marks a deleted entry, replacing the sequence number
                   // of the middle slot.
                   slots[1][0] = 0xE5;
                   return slots;
               },
               u""},
        RunRow{"checksums_differing_between_slots_dropped",
               [] {
                   Slots slots = slotsOf(repeated(30));
                   // Byte 13 of a slot is the checksum; flipping one bit makes the third slot
                   // disagree with the first two.
                   slots[2][13] ^= 1;
                   return slots;
               },
               u""},
        RunRow{"last_slot_missing_dropped",
               [] {
                   Slots slots = slotsOf(repeated(30));
                   // Drops the slot with sequence number 1, so the short entry arrives while the
                   // run is still incomplete.
                   slots.pop_back();
                   return slots;
               },
               u""},
        RunRow{"deleted_entry_between_run_and_short_entry_dropped",
               [] {
                   Slots slots = slotsOf(u"Long File Name.txt");
                   // The run is complete and its checksum matches, yet the deleted entry in
                   // between cuts it off from the short entry.
                   slots.push_back(test::rawFile("\xE5OLD    TXT", 0, 0).bytes());
                   return slots;
               },
               u""},
        RunRow{"label_between_run_and_short_entry_dropped",
               [] {
                   Slots slots = slotsOf(u"Long File Name.txt");
                   // A label entry breaks the link in the same way.
                   slots.push_back(test::rawLabel("VOLUME").bytes());
                   return slots;
               },
               u""},
        RunRow{"stray_slot_before_a_whole_run_ignored",
               [] {
                   // This slot belongs to another alias. The end mark on the next slot starts a
                   // new run, so the stray one must not spoil it.
                   Slots slots = rawLongNameSlots(u"stray", "OTHER   TXT");
                   for (auto& slot : slotsOf(u"Long File Name.txt"))
                       slots.push_back(slot);
                   return slots;
               },
               u"Long File Name.txt"},
        RunRow{"run_restarted_takes_the_second",
               [] {
                   Slots slots = slotsOf(repeated(30));
                   // Leaves the first run unfinished at sequence 2. The next slot has an end mark,
                   // which must discard what was gathered and begin again.
                   slots.pop_back();
                   for (auto& slot : slotsOf(u"Second name.txt"))
                       slots.push_back(slot);
                   return slots;
               },
               u"Second name.txt"}),
    test::RowName());

// The run is split over a cluster boundary, and the chain jumps from 5 to 9, so the reader must
// follow the FAT and keep its partial run while changing clusters.
TEST(LongNameRuns, RunsAreReadAcrossClustersThatAreNotNeighbours) {
    RawImage raw("1440");
    raw.chain({5, 9});
    raw.rootEntry(0, test::rawFolder("DIR", 5));
    raw.clusterEntry(5, 0, test::rawFolder(".", 5));
    raw.clusterEntry(5, 1, test::rawFolder("..", 0));
    for (size_t i = 2; i < 14; ++i)
        raw.clusterEntry(5, i, test::rawFile("F" + std::to_string(i), 0, 0));
    const Slots slots = slotsOf(repeated(30)); // three slots: two in cluster 5, one in 9
    raw.clusterBytes(5, 14, slots[0]).clusterBytes(5, 15, slots[1]).clusterBytes(9, 0, slots[2]);
    raw.clusterEntry(9, 1, test::rawFile(kAlias, 0, 0));
    DiskImage image;
    loadRaw(image, raw);
    const DiskEntry& folder = *image.root.children.at(0);
    // Twelve filler files, indexes 2 to 13, plus the file with the long name.
    ASSERT_EQ(folder.children.size(), 13u);
    EXPECT_EQ(folder.children.back()->longName, repeated(30));
}

// 255 units make 20 slots, repeated until all 224 root entries are used. With no short entry and
// no zero byte to end the directory, reading must stop at the root's size.
TEST(LongNameRuns, ARootFullOfSlotsLoadsEmpty) {
    RawImage raw("1440");
    const Slots slots = slotsOf(repeated(255));
    for (size_t i = 0; i < 224; ++i)
        raw.rootBytes(i, slots[i % slots.size()]);
    DiskImage image;
    loadRaw(image, raw);
    EXPECT_TRUE(image.root.children.empty());
}

TEST(EntryFields, CaseBitsAttributesAndStampsAreReadAndWrittenBack) {
    RawImage raw("1440");
    test::RawEntry lower = test::rawFile("README  TXT", 0, 0);
    // 0x18 combines the case bits for a lower-case base, 0x08, and a lower-case extension, 0x10.
    lower.caseBits = 0x18 | 0x01; // bit 0x01 means nothing to us and is not kept
    lower.attributes = test::kRawReadOnly | test::kRawHidden | test::kRawSystem | test::kRawArchive;
    std::vector<uint8_t> bytes = lower.bytes();
    bytes[13] = 157; // 1.57 s
    // Creation time, creation date and access date, low byte first: 0x34 then 0x12 reads as
    // 0x1234. The values differ so that mixed-up fields would be noticed.
    bytes[14] = 0x34, bytes[15] = 0x12;
    bytes[16] = 0x21, bytes[17] = 0x43;
    bytes[18] = 0x55, bytes[19] = 0x44;
    raw.rootBytes(0, bytes);
    test::RawEntry folder = test::rawFolder("SUB", 0);
    folder.caseBits = 0x08;
    folder.attributes |= test::kRawHidden;
    raw.rootEntry(1, folder);

    DiskImage image;
    loadRaw(image, raw);
    const DiskEntry& file = *image.root.children.at(0);
    EXPECT_EQ(file.caseBits, 0x18);
    // Read-only 0x01, hidden 0x02, system 0x04 and archive 0x20 add up to 0x27.
    EXPECT_EQ(file.attributes, 0x27);
    EXPECT_TRUE(file.hasReadStamps);
    EXPECT_EQ(file.createdTenths, 157);
    EXPECT_EQ(file.createdTime, 0x1234);
    EXPECT_EQ(file.createdDate, 0x4321);
    EXPECT_EQ(file.accessedDate, 0x4455);
    EXPECT_EQ(image.root.children.at(1)->caseBits, 0x08);
    // The directory bit is not among the kept attributes; being a folder is recorded separately,
    // and the writer adds the bit back.
    EXPECT_EQ(image.root.children.at(1)->attributes, test::kRawHidden);

    std::vector<uint8_t> written;
    std::u16string message;
    ASSERT_TRUE(layoutImage(image, written, message)) << u8(message);
    const size_t root = raw.rootOffset();
    // Unchanged, the entry keeps even the bits of byte 12 that are not case bits.
    std::vector<uint8_t> expected = bytes;
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + ptrdiff_t(root),
                                   written.begin() + ptrdiff_t(root + 32)),
              expected);
    // Hidden 0x02 together with the directory bit 0x10.
    EXPECT_EQ(written[root + 32 + 11], 0x12);
    EXPECT_EQ(written[root + 32 + 12], 0x08);
}

// Entries made by the editing operations are written as they always were.
TEST(EntryFields, NewEntriesRepeatTheModificationStampAsCreation) {
    DiskImage image;
    test::addFileEntry(image.root, u"A.TXT", 3, 0x5821, 0x6000);
    std::vector<uint8_t> written;
    std::u16string message;
    ASSERT_TRUE(layoutImage(image, written, message)) << u8(message);
    // Tests in this file that use 512 directly depend on the default format's sector size.
    const size_t at = image.format->rootStartSector() * 512;
    EXPECT_EQ(written[at + 12], 0);
    EXPECT_EQ(written[at + 13], 0);
    EXPECT_EQ(test::rawGet16(written, at + 14), 0x6000);
    EXPECT_EQ(test::rawGet16(written, at + 16), 0x5821);
    // The access date has no source in a new entry and stays 0, unlike the creation stamp.
    EXPECT_EQ(test::rawGet16(written, at + 18), 0);
}

TEST(LongNameWriter, SlotsComeRightBeforeTheirShortEntryAndReadBack) {
    test::TempDir dir;
    DiskImage image;
    DiskEntry& sub = test::addFolderEntry(image.root, u"SUB");
    const std::vector<std::u16string> names = {u"Long File Name.txt", repeated(13), repeated(26),
                                               repeated(255), u"caf\u00e9 \u6587"};
    // Odd indexes go to the root and even ones to SUB, so slots are checked in the fixed-size root
    // as well as in a cluster chain.
    for (size_t i = 0; i < names.size(); ++i) {
        DiskEntry& file = test::addFileEntry(i % 2 ? image.root : sub,
                                             u"LONG~" + test::u16(std::to_string(i)), 10);
        file.longName = names[i];
    }
    DiskEntry& plain = test::addFileEntry(image.root, u"PLAIN.TXT", 1);
    // A name that differs from its short form just by a lower-case base needs a case bit and no
    // slots.
    plain.caseBits = kLowerCaseBase;

    std::vector<uint8_t> written;
    std::u16string message;
    ASSERT_TRUE(layoutImage(image, written, message)) << u8(message);
    // The root: SUB, then slots of 13 units (one) and LONG~1, slots of 255 units
    // (twenty) and LONG~3, then PLAIN.TXT.
    const size_t root = image.format->rootStartSector() * 512;
    auto rootEntry = [&](size_t i) {
        return std::vector<uint8_t>(written.begin() + ptrdiff_t(root + 32 * i),
                                    written.begin() + ptrdiff_t(root + 32 * (i + 1)));
    };
    // The alias is padded to 11 bytes because the checksum covers the spaces too.
    const Slots expected = rawLongNameSlots(repeated(13), "LONG~1     ");
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(rootEntry(1), expected[0]);
    EXPECT_EQ(test::rawText(written, root + 64, 11), "LONG~1     ");
    const Slots longest = rawLongNameSlots(repeated(255), "LONG~3     ");
    ASSERT_EQ(longest.size(), 20u);
    // Entry 0 is SUB, 1 and 2 are the first long name with its short entry, so the twenty slots
    // fill 3 to 22 and LONG~3 follows at 23.
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(rootEntry(3 + i), longest[i]) << "slot " << i;
    EXPECT_EQ(test::rawText(written, root + 32 * 23, 11), "LONG~3     ");
    EXPECT_EQ(test::rawText(written, root + 32 * 24, 11), "PLAIN   TXT");

    DiskImage back;
    ASSERT_TRUE(loadFromBytes(back, written, u"back.img", message)) << u8(message);
    // Comparing whole trees also covers the names in SUB, which were not checked byte by byte
    // above.
    EXPECT_EQ(test::dumpTree(back.root), test::dumpTree(image.root));
}

TEST(LongNameWriter, SubfolderDirectorySizeCountsSlots) {
    DiskImage image;
    DiskEntry& sub = test::addFolderEntry(image.root, u"SUB");
    // ".", ".." and 7 entries of two slots each: 16 entries, one cluster.
    for (int i = 0; i < 7; ++i)
        test::addFileEntry(sub, u"F" + test::u16(std::to_string(i)), 0).longName = repeated(13);
    EXPECT_EQ(directoryBytes(sub), 16u * 32);
    EXPECT_EQ(image.folderClusters(sub), 1u);
    // The files are empty, so the folder's own cluster is all the space in use.
    EXPECT_EQ(image.usedBytes(), 512u);
    // A longer last name takes two more entries, and the directory a second cluster.
    sub.children.back()->longName = repeated(27);
    // 27 units need three slots and a short entry. The directory goes from 16 entries to 18, or
    // 576 bytes, which no longer fit in 512.
    EXPECT_EQ(image.folderClusters(sub), 2u);
    EXPECT_EQ(image.usedBytes(), 1024u);
    std::vector<uint8_t> written;
    std::u16string message;
    // The writer must agree with the count above: if it reserved fewer clusters, the last entries
    // would be lost on reading back.
    ASSERT_TRUE(layoutImage(image, written, message)) << u8(message);
    DiskImage back;
    ASSERT_TRUE(loadFromBytes(back, written, u"back.img", message)) << u8(message);
    EXPECT_EQ(test::dumpTree(back.root), test::dumpTree(image.root));
}

TEST(LongNameWriter, RootLimitCountsSlotsAndTheLabel) {
    DiskImage image;
    // 74 names of three entries each and two plain ones: exactly 224.
    for (int i = 0; i < 74; ++i)
        test::addFileEntry(image.root, u"N" + test::u16(std::to_string(i)), 0).longName =
            repeated(26);
    test::addFileEntry(image.root, u"A", 0);
    test::addFileEntry(image.root, u"B", 0);
    // rootEntriesInUse() and the limit in layoutImage() have to count alike, or an edit could be
    // accepted that a save then refuses.
    EXPECT_EQ(image.rootEntriesInUse(), 224u);
    std::vector<uint8_t> written;
    std::u16string message;
    EXPECT_TRUE(layoutImage(image, written, message)) << u8(message);
    image.setLabel(u"FULL");
    EXPECT_EQ(image.rootEntriesInUse(), 225u);
    EXPECT_FALSE(layoutImage(image, written, message));
    EXPECT_EQ(u8(message), "The root directory is full: 225 entries needed, 224 available");
}

// Starts each test with three free root entries, so that one slot more or less decides whether an
// operation succeeds.
class RootRoomForNames : public testing::Test {
protected:
    void SetUp() override {
        // 221 entries in use: three are left.
        for (int i = 0; i < 73; ++i)
            test::addFileEntry(image.root, u"N" + test::u16(std::to_string(i)), 0).longName =
                repeated(26);
        // PLAIN comes after the 73 long names, at index 73, where the rename test looks for it.
        test::addFileEntry(image.root, u"PLAIN", 0);
        test::addFileEntry(image.root, u"OTHER", 0);
        // 73 * 3 + 2 = 221. A fatal failure in SetUp keeps gtest from running the test body on a
        // wrong starting count.
        ASSERT_EQ(image.rootEntriesInUse(), 221u);
        file = dir.writeFile("Long name, two slots.txt", "x"); // three entries
    }
    test::TempDir dir;
    DiskImage image;
    std::filesystem::path file;
    std::u16string message;
};

TEST_F(RootRoomForNames, AddAndCreateCountTheSlotsOfTheNewName) {
    // The label uses one of the three free entries. Both the file and the folder below need two
    // slots and a short entry, so neither fits in the two that remain.
    image.setLabel(u"TAKEN");
    EXPECT_EQ(addHostFile(image, image.root, test::u16(file.string()), message), nullptr);
    EXPECT_EQ(u8(message), "The root directory is full (224 entries maximum)");
    EXPECT_EQ(createFolder(image, image.root, u"Long folder name", message), nullptr);
    EXPECT_EQ(u8(message), "The root directory is full (224 entries maximum)");
    // A name with case bits takes one entry and still fits.
    EXPECT_NE(createFolder(image, image.root, u"folder", message), nullptr) << u8(message);
    image.setLabel(u"");
    // Removing the label and the last child, which takes one entry, brings the count from 223 back
    // to 221, so the file refused before now fits exactly.
    image.root.children.pop_back();
    EXPECT_NE(addHostFile(image, image.root, test::u16(file.string()), message), nullptr)
        << u8(message);
    EXPECT_EQ(image.rootEntriesInUse(), 224u);
}

TEST_F(RootRoomForNames, RenameThatNeedsMoreSlotsThanAreLeftIsRefused) {
    DiskEntry& plain = *image.root.children[73];
    // 40 units need four slots where PLAIN had none: 221 + 4 = 225, one over the limit.
    EXPECT_FALSE(changeName(image, plain, u"A name of forty characters, more or less", message));
    EXPECT_EQ(u8(message), "The root directory is full (224 entries maximum)");
    // A refused rename must leave both names as they were.
    EXPECT_EQ(plain.shortName, u"PLAIN");
    EXPECT_TRUE(plain.longName.empty());
    message.clear();
    // 26 units fill two slots, and the short entry was already counted, so the total rises by two
    // to 223.
    EXPECT_TRUE(changeName(image, plain, u"A name of twenty-six units", message)) << u8(message);
    EXPECT_EQ(image.rootEntriesInUse(), 223u);
}

// Four slots for 40 units plus the short entry make five. The count follows from the children's
// long names, so removing the child gives all five back.
TEST(RemoveEntry, TakesTheSlotsWithTheEntry) {
    DiskImage image;
    test::addFileEntry(image.root, u"LONGFI~1.TXT", 0).longName = repeated(40);
    EXPECT_EQ(image.rootEntriesInUse(), 5u);
    removeEntry(image, *image.root.children[0]);
    EXPECT_EQ(image.rootEntriesInUse(), 0u);
}

} // namespace
} // namespace kestrine
