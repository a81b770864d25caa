// The reader records where each entry's slots lie but works out what the
// writer made of the entry only when a save asks. Whatever the slots hold,
// odd bytes and long-name runs included, an unchanged entry must keep its
// bytes and a changed one must be written anew.
#include <gtest/gtest.h>

#include <functional>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "support/raw_image.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

constexpr char kShortName[] = "LONGFI~1TXT";
constexpr uint16_t kDataCluster = 2;

struct SlotCase {
    const char* name;
    bool longNameRead;
    // The slots before the short entry, in disk order.
    std::function<std::vector<std::vector<uint8_t>>()> longNameSlots;
    std::function<std::vector<uint8_t>()> shortEntry;
};

void PrintTo(const SlotCase& row, std::ostream* out) {
    *out << row.name;
}

std::vector<uint8_t> fileEntry() {
    test::RawEntry entry = test::rawFile(kShortName, kDataCluster, 5);
    entry.date = test::dosDate(2001, 2, 3);
    entry.time = test::dosTime(4, 5, 6);
    return entry.bytes();
}

std::vector<std::vector<uint8_t>> noSlots() {
    return {};
}

std::vector<std::vector<uint8_t>> longName() {
    return test::rawLongNameSlots(u"Long File Name.txt", kShortName);
}

class RecordedSlots : public testing::TestWithParam<SlotCase> {
protected:
    // A 1.44 MB disk whose root holds the case's entry (a five-byte file) and
    // a plain one after it.
    std::vector<uint8_t> makeDisk() const {
        test::RawImage disk("1440");
        size_t slot = 0;
        for (const auto& bytes : GetParam().longNameSlots())
            disk.rootBytes(slot++, bytes);
        const std::vector<uint8_t> entry = GetParam().shortEntry();
        disk.rootBytes(slot++, entry);
        disk.rootEntry(slot, test::rawFile("OTHER   TXT", 0, 0));
        if (test::rawGet32(entry, 28) != 0)
            disk.chain({kDataCluster}).writeCluster(kDataCluster, {'h', 'e', 'l', 'l', 'o'});
        return disk.bytes();
    }

    std::vector<uint8_t> save(const DiskImage& image) {
        std::u16string message;
        const std::u16string path = test::u16((dir_ / "saved.img").string());
        EXPECT_TRUE(writeImageFile(image, path, message)) << test::u8(message);
        return test::readWholeFile(dir_ / "saved.img");
    }

    test::TempDir dir_;
};

TEST_P(RecordedSlots, AnUnchangedEntryKeepsItsBytes) {
    const std::vector<uint8_t> disk = makeDisk();
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(loadFromBytes(image, disk, u"disk.img", message)) << test::u8(message);
    ASSERT_EQ(image.root.children.size(), 2u);
    EXPECT_EQ(!image.root.children[0]->longName.empty(), GetParam().longNameRead);
    EXPECT_TRUE(save(image) == disk);
}

TEST_P(RecordedSlots, AChangedEntryIsWrittenAnew) {
    const std::vector<uint8_t> disk = makeDisk();
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(loadFromBytes(image, disk, u"disk.img", message)) << test::u8(message);
    DiskEntry& entry = *image.root.children[0];
    entry.time = test::dosTime(7, 8, 10);
    const std::vector<uint8_t> saved = save(image);

    std::vector<uint8_t> expected;
    appendEntry(expected, entry, entry.clusters.empty() ? 0 : kDataCluster);
    const size_t at =
        test::RawImage("1440").rootOffset() + size_t(entry.slotsOnDisk.first) * kDirEntryBytes;
    ASSERT_GE(saved.size(), at + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), saved.begin() + ptrdiff_t(at)));
}

// Whether byte `at` of a long-name slot holds part of a name unit.
bool isUnitByte(size_t at) {
    return at >= 1 && at != 11 && at != 12 && at != 13 && at != 26 && at != 27;
}

std::vector<uint8_t> withByte(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, RecordedSlots,
    testing::Values(SlotCase{"short_name_only", false, noSlots, fileEntry},
                    SlotCase{"long_name", true, longName, fileEntry},
                    // Bytes the tree does not hold: other bits beside the lower-case
                    // flags, a high cluster word that FAT12 has no use for.
                    SlotCase{"odd_case_byte", true, longName,
                             [] { return withByte(fileEntry(), 12, 0x18 | 0x01); }},
                    SlotCase{"high_cluster_word", false, noSlots,
                             [] { return withByte(fileEntry(), 20, 0x01); }},
                    SlotCase{"short_name_escaped_e5", false, noSlots,
                             [] { return withByte(fileEntry(), 0, 0x05); }},
                    SlotCase{"empty_file_with_a_cluster", false, noSlots,
                             [] {
                                 test::RawEntry entry = test::rawFile(kShortName, 7, 0);
                                 return entry.bytes();
                             }},
                    // Padding after the name other than the 0xFFFF the writer uses.
                    SlotCase{"zero_padding", true,
                             [] {
                                 auto slots = longName();
                                 for (size_t at = 1; at < 32; ++at) {
                                     if (isUnitByte(at) && slots[0][at] == 0xFF)
                                         slots[0][at] = 0;
                                 }
                                 return slots;
                             },
                             fileEntry},
                    // A run that announces a slot more than the name needs gives no name:
                    // its slots stay as they are, and the entry's are its short entry alone.
                    SlotCase{"run_longer_than_the_name", false,
                             [] {
                                 auto slots = longName();
                                 std::vector<uint8_t> extra = slots[0];
                                 for (size_t at = 1; at < 32; ++at) {
                                     if (isUnitByte(at))
                                         extra[at] = 0xFF;
                                 }
                                 extra[0] = 0x40 | 3;
                                 slots[0][0] = 2;
                                 slots.insert(slots.begin(), extra);
                                 return slots;
                             },
                             fileEntry}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace kestrine
