// The items of a drag out of the image and the descriptor block that names them.
#include "ui/FileGroupDescriptor.h"
#include "engine/fat/disk_image.h"
#include "support/entry_tree.h"
#include "support/row_name.h"
#include "ui/CImgDataSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using kestrine::DiskEntry;
using kestrine::test::addFileEntry;
using kestrine::test::addFolderEntry;

namespace {

// Builds small directory trees, turns them into drag items or straight into a descriptor block,
// and reads the block back byte by byte. The read helpers find a field from the record index and
// the offsets in the descriptor namespace, so a test compares decoded numbers and names rather
// than raw memory. Expected times come from separate calendar arithmetic, and a scoped time zone
// makes local stamps give the same result on every machine. Some tests go through CImgDataSource,
// where Prepare must come before the items or the data are read; others call the encoder directly
// with hand-made items.
uint64_t ReadLe(const std::vector<uint8_t>& block, size_t offset, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value |= uint64_t(block.at(offset + i)) << (8 * i);
    return value;
}

// Records follow the count without gaps: record 2 starts at 4 + 592 * 2 = 1188.
size_t RecordOffset(size_t index) {
    return descriptor::kCountBytes + descriptor::kRecordBytes * index;
}

uint32_t Flags(const std::vector<uint8_t>& block, size_t index) {
    return uint32_t(ReadLe(block, RecordOffset(index) + descriptor::kFlags, 4));
}
uint32_t Attributes(const std::vector<uint8_t>& block, size_t index) {
    return uint32_t(ReadLe(block, RecordOffset(index) + descriptor::kAttributes, 4));
}
uint64_t WriteTime(const std::vector<uint8_t>& block, size_t index) {
    return ReadLe(block, RecordOffset(index) + descriptor::kLastWriteTime, 8);
}
uint32_t SizeLow(const std::vector<uint8_t>& block, size_t index) {
    return uint32_t(ReadLe(block, RecordOffset(index) + descriptor::kFileSizeLow, 4));
}

// The name field up to its first zero, and whether that zero exists.
std::u16string FileName(const std::vector<uint8_t>& block, size_t index) {
    std::u16string name;
    // The index c counts UTF-16 units, hence the factor 2 in the byte offset. The loop stays
    // inside the name field, so a missing terminator can't run on into the next record.
    for (size_t c = 0; c < descriptor::kFileNameChars; ++c) {
        const auto unit =
            char16_t(ReadLe(block, RecordOffset(index) + descriptor::kFileName + 2 * c, 2));
        if (unit == 0)
            return name;
        name += unit;
    }
    // This failure doesn't end the test; the full field is still returned so that the caller's
    // comparison shows what was there.
    ADD_FAILURE() << "the name field has no terminating zero";
    return name;
}

// Every byte of a record outside the fields a drag fills in must stay zero:
// clsid, sizel, pointl, the creation and access times, the high size word and
// the name field after its terminator.
void ExpectUnusedBytesZero(const std::vector<uint8_t>& block, size_t index) {
    const size_t record = RecordOffset(index);
    // Offset 0 holds the flags, which are checked separately, so the scan begins behind those four
    // bytes.
    for (size_t offset = 4; offset < descriptor::kAttributes; ++offset)
        EXPECT_EQ(block[record + offset], 0) << "offset " << offset;
    // The attributes take the four bytes before offset 40. The scan stops at the write time, the
    // one time a drag may fill in.
    for (size_t offset = 40; offset < descriptor::kLastWriteTime; ++offset)
        EXPECT_EQ(block[record + offset], 0) << "offset " << offset;
    EXPECT_EQ(ReadLe(block, record + descriptor::kFileSizeHigh, 4), 0u);
    const size_t nameChars = FileName(block, index).size();
    // The scan starts on the terminator itself. A name of 5 characters uses 10 bytes, and
    // everything from there to the end of the record must be zero, so leftovers of a longer name
    // would show.
    for (size_t offset = descriptor::kFileName + 2 * nameChars; offset < descriptor::kRecordBytes;
         ++offset)
        EXPECT_EQ(block[record + offset], 0) << "offset " << offset;
}

// Packs the year since 1980 above bit 9, the month above bit 5 and the day below: 2024-03-05 gives
// 44 * 512 + 3 * 32 + 5 = 22629. Nothing is range checked, which lets the rows below build
// impossible dates such as month 13 or February 30.
uint16_t DosDate(int year, int month, int day) {
    return uint16_t(((year - 1980) << 9) | (month << 5) | day);
}
// Seconds are stored in units of two, so an odd second loses one. Hour 24 and minute 60 still fit
// their bit fields and produce invalid stamps on purpose.
uint16_t DosTime(int hour, int minute, int second) {
    return uint16_t((hour << 11) | (minute << 5) | (second / 2));
}

// A UTC moment as 100-ns ticks since 1601, worked out from the calendar alone.
uint64_t UtcFileTime(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    using namespace std::chrono;
    const sys_days epoch1601 = year_month_day{std::chrono::year{1601}, January, 1d};
    const sys_days date =
        year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // Days, hours, minutes and seconds add up in seconds, with no call that looks at the time
    // zone. One day after the epoch is 86400 seconds, or 864,000,000,000 ticks.
    const auto since = (date - epoch1601) + hours{hour} + minutes{minute} + seconds{second};
    return uint64_t(duration_cast<seconds>(since).count()) * 10'000'000u;
}

// Runs a test in a fixed time zone and restores the previous one.
class ScopedTimeZone {
public:
    // The old value is copied into a string before setenv, because the pointer from getenv may no
    // longer be valid afterwards. tzset makes the C library take up the new zone.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* previous = std::getenv("TZ"))
            previous_ = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Runs on every way out of the scope, including a failed ASSERT, so one test's zone can't leak
    // into the next.
    ~ScopedTimeZone() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore the zone a second time, possibly in the middle of another test.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Empty means TZ was not set at all, which is restored by unsetting it; a TZ set to an empty
    // string is kept as such.
    std::optional<std::string> previous_;
};

// POSIX rules spelled out in full, so no zone database is needed. The number counts hours west of
// UTC: standard time here is UTC minus 5, and summer time runs from the second Sunday in March to
// the first Sunday in November.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
// The negative number puts standard time one hour ahead of UTC, with summer time from the last
// Sunday in March to the last Sunday in October.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// Fetches the block through the MIME data interface, the way a drop target asks for it, and so
// covers the format lookup as well as the encoding.
std::vector<uint8_t> DescriptorOf(const CImgDataSource& source) {
    const QByteArray bytes = source.data(CImgDataSource::kDescriptorFormat);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

TEST(DragItems, FoldersGiveTheirFilesAndEmptyFoldersDepthFirst) {
    DiskEntry root;
    DiskEntry& docs = addFolderEntry(root, u"DOCS");
    DiskEntry& a = addFileEntry(docs, u"A.TXT", 10);
    DiskEntry& sub = addFolderEntry(docs, u"SUB");
    DiskEntry& b = addFileEntry(sub, u"B.TXT", 20);
    DiskEntry& empty = addFolderEntry(root, u"EMPTY");

    CImgDataSource source;
    // DOCS and SUB get no items of their own, since the paths of their files already name them.
    // The null in the selection is passed over. EMPTY has no file to stand for it, so it becomes
    // an item with a null entry.
    ASSERT_TRUE(source.Prepare({&docs, nullptr, &empty}));

    const std::vector<DragItem>& items = source.Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].path, u"DOCS\\A.TXT");
    EXPECT_EQ(items[0].entry, &a);
    EXPECT_EQ(items[1].path, u"DOCS\\SUB\\B.TXT");
    EXPECT_EQ(items[1].entry, &b);
    EXPECT_EQ(items[2].path, u"EMPTY");
    EXPECT_EQ(items[2].entry, nullptr);
}

TEST(DragItems, SelectionOrderIsKeptAndAFileAtTheTopIsItsOwnName) {
    DiskEntry root;
    DiskEntry& first = addFileEntry(root, u"FIRST.BIN", 1);
    DiskEntry& folder = addFolderEntry(root, u"FOLDER");
    addFolderEntry(folder, u"INNER");
    CImgDataSource source;
    // The folder was added to the tree after the file but is selected first, so the result shows
    // that selection order wins over directory order.
    ASSERT_TRUE(source.Prepare({&folder, &first}));
    ASSERT_EQ(source.Items().size(), 2u);
    EXPECT_EQ(source.Items()[0].path, u"FOLDER\\INNER");
    EXPECT_EQ(source.Items()[1].path, u"FIRST.BIN");
}

TEST(DragItems, PreparingAgainReplacesTheItems) {
    DiskEntry root;
    DiskEntry& one = addFileEntry(root, u"ONE", 1);
    DiskEntry& two = addFileEntry(root, u"TWO", 1);
    CImgDataSource source;
    ASSERT_TRUE(source.Prepare({&one}));
    ASSERT_TRUE(source.Prepare({&two}));
    ASSERT_EQ(source.Items().size(), 1u);
    EXPECT_EQ(source.Items()[0].path, u"TWO");
}

// A null entry counts as nothing, so a selection of only nulls gives the same null result as an
// empty one.
TEST(DragItems, NothingToOfferGivesNoDataSource) {
    EXPECT_EQ(CImgDataSource::CreateMimeData(std::vector<const DiskEntry*>{}), nullptr);
    EXPECT_EQ(CImgDataSource::CreateMimeData(std::vector<const DiskEntry*>{nullptr}), nullptr);
    CImgDataSource source;
    EXPECT_FALSE(source.Prepare({}));
    EXPECT_TRUE(source.Items().empty());
}

TEST(FileGroupDescriptor, DescribesTheDocsSubEmptyExample) {
    DiskEntry root;
    DiskEntry& docs = addFolderEntry(root, u"DOCS");
    addFileEntry(docs, u"A.TXT", 10, DosDate(2001, 2, 3), DosTime(4, 5, 6));
    DiskEntry& sub = addFolderEntry(docs, u"SUB");
    addFileEntry(sub, u"B.TXT", 70000, DosDate(2010, 12, 31), DosTime(23, 59, 58));
    DiskEntry& empty = addFolderEntry(root, u"EMPTY", DosDate(2020, 1, 1), 0);

    CImgDataSource source;
    ASSERT_TRUE(source.Prepare({&docs, &empty}));
    const std::vector<uint8_t> block = DescriptorOf(source);

    ASSERT_EQ(block.size(), 4u + 592u * 3u);
    EXPECT_EQ(ReadLe(block, 0, 4), 3u);
    // The data source must hand out exactly what the encoder makes from the same items.
    EXPECT_EQ(block, EncodeFileGroupDescriptor(source.Items()));

    struct Expected {
        std::u16string name;
        uint32_t flags;
        uint32_t attributes;
        uint32_t size;
    };
    // The last item differs in its flags: without the bits 0x20 and 0x40 its time and size fields
    // carry no meaning.
    const Expected expected[] = {{u"DOCS\\A.TXT", 0x4064, 0x80, 10},
                                 {u"DOCS\\SUB\\B.TXT", 0x4064, 0x80, 70000},
                                 {u"EMPTY", 0x4004, 0x10, 0}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FileName(block, i), expected[i].name);
        EXPECT_EQ(Flags(block, i), expected[i].flags);
        EXPECT_EQ(Attributes(block, i), expected[i].attributes);
        EXPECT_EQ(SizeLow(block, i), expected[i].size);
        ExpectUnusedBytesZero(block, i);
    }
    // Only checked against zero, because this test runs in whatever zone the machine has. The
    // exact values are tested below in fixed zones.
    EXPECT_NE(WriteTime(block, 0), 0u);
    EXPECT_NE(WriteTime(block, 1), 0u);
    EXPECT_EQ(WriteTime(block, 2), 0u) << "a folder carries no time, even with a stamp";
}

// A size field of 0 looks the same for a folder and an empty file; bit 0x40 in the flags tells
// them apart.
TEST(FileGroupDescriptor, AnEmptyFileHasSizeZeroButStillASize) {
    DiskEntry root;
    DiskEntry& file = addFileEntry(root, u"EMPTY.TXT", 0);
    const std::vector<uint8_t> block = EncodeFileGroupDescriptor({{u"EMPTY.TXT", &file}});
    EXPECT_EQ(Flags(block, 0), 0x4064u);
    EXPECT_EQ(Attributes(block, 0), 0x80u);
    EXPECT_EQ(SizeLow(block, 0), 0u);
}

struct WriteTimeRow {
    const char* name;
    const char* zone;
    uint16_t date;
    uint16_t time;
    // The UTC moment expected, or year 0 for "no time stamp".
    int year;
    unsigned month, day;
    int hour, minute, second;
};

// GoogleTest finds this by argument type and prints the row's name in messages instead of its raw
// bytes.
void PrintTo(const WriteTimeRow& row, std::ostream* out) {
    *out << row.name;
}

class FileWriteTime : public testing::TestWithParam<WriteTimeRow> {};

TEST_P(FileWriteTime, IsTheLocalStampAsUtcOrNone) {
    const WriteTimeRow& row = GetParam();
    // Must be in force before the block is encoded, since the stamp is converted from local time
    // then.
    const ScopedTimeZone zone(row.zone);
    DiskEntry root;
    DiskEntry& file = addFileEntry(root, u"FILE.TXT", 3, row.date, row.time);
    const std::vector<uint8_t> block = EncodeFileGroupDescriptor({{u"FILE.TXT", &file}});
    if (row.year == 0) {
        // Differs from 0x4064 by bit 0x20 alone: an unusable stamp drops the time but keeps the
        // attributes and the size.
        EXPECT_EQ(Flags(block, 0), 0x4044u);
        EXPECT_EQ(WriteTime(block, 0), 0u);
    } else {
        EXPECT_EQ(Flags(block, 0), 0x4064u);
        EXPECT_EQ(WriteTime(block, 0),
                  UtcFileTime(row.year, row.month, row.day, row.hour, row.minute, row.second));
    }
    EXPECT_EQ(SizeLow(block, 0), 3u);
    ExpectUnusedBytesZero(block, 0);
}

// In New York's winter 14:30:10 is 19:30:10 UTC; in Berlin's summer 12:00 is 10:00 UTC. The raw
// date 0x0021 is year 0, month 1, day 1, so midnight on 1980-01-01 in Berlin falls on the last day
// of 1979 in UTC. The raw time 31 means 62 seconds. Impossible stamps must give no time rather
// than roll over into a neighbouring day or hour.
INSTANTIATE_TEST_SUITE_P(
    Stamps, FileWriteTime,
    testing::Values(
        WriteTimeRow{"date_zero_has_no_time", kNewYork, 0, DosTime(12, 0, 0), 0, 0, 0, 0, 0, 0},
        WriteTimeRow{"winter_afternoon_in_new_york", kNewYork, DosDate(2024, 3, 5),
                     DosTime(14, 30, 10), 2024, 3, 5, 19, 30, 10},
        WriteTimeRow{"summer_noon_in_berlin", kBerlin, DosDate(2024, 7, 1), DosTime(12, 0, 0), 2024,
                     7, 1, 10, 0, 0},
        WriteTimeRow{"after_midnight_in_berlin_is_the_day_before_in_utc", kBerlin,
                     DosDate(2024, 1, 1), DosTime(0, 30, 0), 2023, 12, 31, 23, 30, 0},
        WriteTimeRow{"leap_day", kNewYork, DosDate(2024, 2, 29), DosTime(1, 2, 4), 2024, 2, 29, 6,
                     2, 4},
        WriteTimeRow{"first_dos_day", kBerlin, 0x0021, 0, 1979, 12, 31, 23, 0, 0},
        WriteTimeRow{"month_zero", kNewYork, DosDate(2024, 0, 5), 0, 0, 0, 0, 0, 0, 0},
        WriteTimeRow{"month_thirteen", kNewYork, DosDate(2024, 13, 5), 0, 0, 0, 0, 0, 0, 0},
        WriteTimeRow{"day_zero", kNewYork, DosDate(2024, 3, 0), 0, 0, 0, 0, 0, 0, 0},
        WriteTimeRow{"february_thirtieth", kNewYork, DosDate(2024, 2, 30), 0, 0, 0, 0, 0, 0, 0},
        WriteTimeRow{"february_twenty_ninth_of_a_common_year", kNewYork, DosDate(2023, 2, 29), 0, 0,
                     0, 0, 0, 0, 0},
        WriteTimeRow{"hour_twenty_four", kNewYork, DosDate(2024, 3, 5), DosTime(24, 0, 0), 0, 0, 0,
                     0, 0, 0},
        WriteTimeRow{"minute_sixty", kNewYork, DosDate(2024, 3, 5), DosTime(10, 60, 0), 0, 0, 0, 0,
                     0, 0},
        WriteTimeRow{"second_sixty_two", kNewYork, DosDate(2024, 3, 5), uint16_t(31), 0, 0, 0, 0, 0,
                     0}),
    kestrine::test::RowName());

struct NameLengthRow {
    const char* name;
    size_t length;
};

void PrintTo(const NameLengthRow& row, std::ostream* out) {
    *out << row.name;
}

class FileNameLength : public testing::TestWithParam<NameLengthRow> {};

TEST_P(FileNameLength, IsCutTo259CharactersAndAZero) {
    std::u16string path;
    // Changing letters make a cut at the wrong place or a shifted copy visible, which one repeated
    // letter would hide.
    for (size_t i = 0; i < GetParam().length; ++i)
        path += char16_t(u'A' + i % 26);
    const std::vector<uint8_t> block = EncodeFileGroupDescriptor({{path, nullptr}});
    ASSERT_EQ(block.size(), 4u + 592u);
    // At 259 characters the name just fits with its zero; at 260 the last character has to go to
    // leave room for it.
    EXPECT_EQ(FileName(block, 0), path.substr(0, 259));
    ExpectUnusedBytesZero(block, 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, FileNameLength,
                         testing::Values(NameLengthRow{"one_character", 1},
                                         NameLengthRow{"exactly_259", 259},
                                         NameLengthRow{"one_too_many", 260},
                                         NameLengthRow{"far_too_long", 600}),
                         kestrine::test::RowName());

TEST(FileGroupDescriptor, DeepNestingMakesALongPathThatIsCut) {
    DiskEntry root;
    DiskEntry* folder = &root;
    std::u16string path;
    // Each level adds 8 characters and a backslash, so 30 levels and DEEP.TXT make 30 * 9 + 8 =
    // 278 characters, 19 more than fit.
    for (int depth = 0; depth < 30; ++depth) {
        const std::u16string name = u"FOLDER" + std::u16string(1, char16_t(u'A' + depth % 26)) +
                                    std::u16string(1, char16_t(u'0' + depth % 10));
        folder = &addFolderEntry(*folder, name);
        path += name + u"\\";
    }
    addFileEntry(*folder, u"DEEP.TXT", 5);
    path += u"DEEP.TXT";
    ASSERT_GT(path.size(), 259u);

    CImgDataSource source;
    // The top folder is selected rather than the root, which is no part of the path.
    ASSERT_TRUE(source.Prepare({root.children.front().get()}));
    ASSERT_EQ(source.Items().size(), 1u);
    EXPECT_EQ(source.Items()[0].path, path) << "the item keeps the whole path";
    const std::vector<uint8_t> block = DescriptorOf(source);
    EXPECT_EQ(FileName(block, 0), path.substr(0, 259));
    EXPECT_EQ(SizeLow(block, 0), 5u);
}
