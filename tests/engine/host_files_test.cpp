// Reading and writing whole host files, the atomic replace used for saving, host
// time stamps, recognising dropped images and the message formatter.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "engine/fat/disk_image.h"
#include "engine/host/host_files.h"
#include "engine/media/image_buffer.h"
#include "support/entry_tree.h"
#include "support/host_faults.h"
#include "support/raw_image.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;
using test::folderListing;
using test::ScopedHostFault;
using test::TempDir;
using test::u16;
using test::u8;

// Rows here pair the placeholders with arguments of different widths: 2880u is an unsigned int,
// 1474560ull an unsigned long long and size_t(224) a size_t. An argument read at the wrong width
// would garble its own number or the ones after it.
TEST(FormatText, FillsEachKindOfPlaceholder) {
    EXPECT_EQ(formatText(u"%s is too small", u"a.img"), u"a.img is too small");
    EXPECT_EQ(formatText(u"%u sectors, %llu bytes, %zu entries", 2880u, 1474560ull, size_t(224)),
              u"2880 sectors, 1474560 bytes, 224 entries");
    EXPECT_EQ(formatText(u"%d and %.1f KB over", -3, 0.5), u"-3 and 0.5 KB over");
    // 1.25 * 3 is exactly 3.75 in binary, a true tie between 3.7 and 3.8. Rounding half up and
    // rounding half to even both give 3.8, so the expected text does not hang on the tie rule.
    EXPECT_EQ(formatText(u"%.1f", 1.25 * 3), u"3.8");
    // A doubled percent sign takes no argument, so the accented letter must go to the %s behind it
    // and come through unchanged as one UTF-16 unit.
    EXPECT_EQ(formatText(u"100%% %s", u"\u00e9"), u"100% \u00e9");
}

TEST(FormatText, CutsTheResultAt1023Characters) {
    std::u16string path(2000, u'p');
    // The fixed words take 12 characters and the path 2000, 2012 in all. The result stops at 1023,
    // which leaves the 12 leading characters and 1011 letters of the path; the cut falls at the
    // end, never at the start.
    std::u16string text = formatText(u"Cannot open %s", path);
    EXPECT_EQ(text.size(), 1023u);
    EXPECT_EQ(text.substr(0, 12), u"Cannot open ");
}

// gtest builds a new fixture object for each test, so tests share neither folder nor message. The
// message starts as a known word, which lets a test show that a successful call wrote nothing into
// it.
class HostFiles : public testing::Test {
protected:
    // Creates an empty file and then extends it with truncate; the added range reads as zeros and,
    // where the file system supports holes, takes almost no disk space. The check is an EXPECT
    // because ASSERT macros return without a value and cannot be used in a function that returns a
    // string.
    std::u16string sparseFile(const char* name, off_t size) {
        fs::path p = dir / name;
        std::ofstream(p).close();
        EXPECT_EQ(truncate(p.c_str(), size), 0);
        return fromHostPath(p.string());
    }
    TempDir dir;
    std::u16string message = u"untouched";
};

TEST_F(HostFiles, ReadsAFileOfExactly64MiB) {
    // The limit is inclusive: a file of exactly kMaxHostFileBytes is read whole, and the next test
    // shows that one more byte is refused.
    std::u16string path = sparseFile("max.bin", off_t(kMaxHostFileBytes));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readHostFile(path, bytes, message)) << u8(message);
    EXPECT_EQ(bytes.size(), kMaxHostFileBytes);
    EXPECT_EQ(message, u"untouched");
}

TEST_F(HostFiles, RefusesAFileOneByteOver64MiB) {
    std::u16string path = sparseFile("over.bin", off_t(kMaxHostFileBytes + 1));
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(readHostFile(path, bytes, message));
    // This refusal begins with the path itself, unlike the open and read failures, which put a
    // verb before it.
    EXPECT_EQ(message, path + u" is too large for a floppy image");
}

TEST_F(HostFiles, ReadsContentsAcrossPieces) {
    auto data = test::patternBytes(2000000, 3);
    dir.writeFile("two_pieces.bin", data);
    // The vector starts with three stale bytes. If the reader appended instead of replacing, the
    // result would hold 2000003 bytes and differ from the data.
    std::vector<uint8_t> bytes{1, 2, 3};
    ASSERT_TRUE(readHostFile(dir.u16("two_pieces.bin"), bytes, message));
    EXPECT_EQ(bytes, data);
}

// Image buffers are whole mappings cut to huge-page alignment: every size must
// come back zeroed, exactly as long as asked, and hold what the file held.
TEST_F(HostFiles, ImageBuffersHoldWholeFilesOfAnySize) {
    // Zero and one are the smallest lengths, 368640 and 2949120 are floppy sizes, 2097152 is
    // exactly 2 MiB, and 4194305 is one byte past 4 MiB. Lengths on a 2 MiB boundary and just past
    // one are therefore both covered.
    for (size_t size : {size_t(0), size_t(1), size_t(368640), size_t(2097152), size_t(2949120),
                        size_t(4194305)}) {
        SCOPED_TRACE(size);
        ImageBuffer blank(size);
        ASSERT_EQ(blank.size(), size);
        EXPECT_TRUE(
            std::all_of(blank.data(), blank.data() + size, [](uint8_t b) { return b == 0; }));

        auto data = test::patternBytes(size, 7);
        dir.writeFile("image.bin", data);
        // Starting from 16 bytes makes the read change the buffer's length both ways: down for the
        // files of 0 and 1 bytes, up for the larger ones.
        ImageBuffer read(16);
        ASSERT_TRUE(readHostFile(dir.u16("image.bin"), read, message));
        ASSERT_EQ(read.size(), size);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), read.data()));

        // Moving must hand over the contents and leave the source with size 0. The assignment
        // below then moves into a buffer that already has a mapping of its own, whose zeros must
        // give way to the file's bytes.
        ImageBuffer moved(std::move(read));
        EXPECT_EQ(read.size(), 0u);
        EXPECT_EQ(moved.size(), size);
        blank = std::move(moved);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), blank.data()));
    }
}

TEST_F(HostFiles, EmptyFileReadsAsEmpty) {
    dir.writeFile("empty", "");
    // The stale byte shows that reading an empty file is a success that clears the vector, not a
    // failure and not a call that does nothing.
    std::vector<uint8_t> bytes{1};
    EXPECT_TRUE(readHostFile(dir.u16("empty"), bytes, message));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(HostFiles, ReadFailuresNameThePath) {
    std::vector<uint8_t> bytes;
    // A missing file is a genuine open failure, so the text after the colon is the system's own
    // wording for it. The injected faults further down report an input/output error instead.
    std::u16string missing = dir.u16("missing.img");
    EXPECT_FALSE(readHostFile(missing, bytes, message));
    EXPECT_EQ(message, u"Cannot open " + missing + u": No such file or directory");

    dir.writeFile("data.bin", "some data");
    std::u16string path = dir.u16("data.bin");
    {
        // Each fault object has a block of its own, so it is destroyed before the next one is
        // made. The same existing file then fails at two different steps, and the verb in the
        // message tells them apart: "read" here, "open" below.
        ScopedHostFault fault(test::failOn(HostOperation::Read));
        EXPECT_FALSE(readHostFile(path, bytes, message));
        EXPECT_EQ(message, u"Cannot read " + path + u": Input/output error");
    }
    {
        ScopedHostFault fault(test::failOn(HostOperation::OpenRead));
        EXPECT_FALSE(readHostFile(path, bytes, message));
        EXPECT_EQ(message, u"Cannot open " + path + u": Input/output error");
    }
}

TEST_F(HostFiles, FolderAndFifoAreNotReadAsFiles) {
    std::vector<uint8_t> bytes;
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(readHostFile(dir.u16("folder"), bytes, message));
    // Opening a FIFO for reading normally waits until a writer opens the other end. No writer
    // exists here, so a plain blocking open would hang the test rather than fail it.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(readHostFile(dir.u16("fifo"), bytes, message)) << "must not block";
}

TEST_F(HostFiles, WriteCreatesOrEmptiesTheFile) {
    std::u16string path = dir.u16("out.bin");
    // A null pointer goes with a length of 0: nothing is copied, yet the file must still be
    // created.
    ASSERT_TRUE(writeHostFile(path, nullptr, 0, message));
    EXPECT_TRUE(fs::exists(dir / "out.bin"));
    EXPECT_EQ(fs::file_size(dir / "out.bin"), 0u);

    // The file is first made longer than the new data. Without emptying it on open, the three
    // bytes would overwrite only its start and 4997 old ones would remain.
    dir.writeFile("out.bin", std::string(5000, 'z'));
    const uint8_t data[] = {1, 2, 3};
    ASSERT_TRUE(writeHostFile(path, data, sizeof data, message));
    // The parentheses round the braced list keep its commas from being read as separators between
    // the macro's arguments.
    EXPECT_EQ(test::readWholeFile(dir / "out.bin"), std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(message, u"untouched");
}

TEST_F(HostFiles, WriteFailuresNameThePath) {
    std::u16string path = dir.u16("out.bin");
    const uint8_t data[] = {1, 2, 3};
    {
        ScopedHostFault fault(test::failOn(HostOperation::Create));
        EXPECT_FALSE(writeHostFile(path, data, sizeof data, message));
        EXPECT_EQ(message, u"Cannot create " + path + u": Input/output error");
    }
    {
        ScopedHostFault fault(test::failOn(HostOperation::Write));
        EXPECT_FALSE(writeHostFile(path, data, sizeof data, message));
        EXPECT_EQ(message, u"Cannot write " + path + u": Input/output error");
    }
    // No fault is injected here: the parent folder really is missing. The call must not create
    // parents, and its message carries the full path it was given.
    EXPECT_FALSE(writeHostFile(dir.u16("no/such/folder/x"), data, sizeof data, message));
    EXPECT_EQ(message,
              u"Cannot create " + dir.u16("no/such/folder/x") + u": No such file or directory");
}

// The parameter is the host operation that is made to fail; the folder and the message come from
// HostFiles.
class ReplaceFailure : public HostFiles, public testing::WithParamInterface<HostOperation> {};

TEST_P(ReplaceFailure, LeavesTheOldFileAndNoTemporaryFile) {
    // The old and new contents differ in both length and pattern, so a partly overwritten file
    // could not pass for the old one.
    auto old = test::patternBytes(3000, 1);
    dir.writeFile("disk.img", old);
    auto fresh = test::patternBytes(4000, 2);
    std::u16string path = dir.u16("disk.img");
    {
        // The fault covers only the replace call and is gone before the checks below look at the
        // folder.
        ScopedHostFault fault(test::failOn(GetParam()));
        EXPECT_FALSE(replaceHostFile(path, fresh.data(), fresh.size(), message));
    }
    // Either wording is accepted for the three faults, so the test leaves open which of the two a
    // failed rename reports. It does require the path of the target, not that of a temporary file.
    EXPECT_TRUE(message == u"Cannot create " + path + u": Input/output error" ||
                message == u"Cannot write " + path + u": Input/output error")
        << u8(message);
    EXPECT_EQ(test::readWholeFile(dir / "disk.img"), old);
    // The listing must hold the old file alone; a temporary file left behind after a failed step
    // would appear as a second name.
    EXPECT_EQ(folderListing(dir.path()), std::vector<std::string>{"disk.img"});
}

INSTANTIATE_TEST_SUITE_P(Faults, ReplaceFailure,
                         testing::Values(HostOperation::Create, HostOperation::Write,
                                         HostOperation::Rename),
                         [](const auto& row) {
                             // The names become test name suffixes, which gtest requires to be
                             // unique within the suite. An operation added to the values above
                             // needs its own case, because it would otherwise share the name of
                             // the default.
                             switch (row.param) {
                             case HostOperation::Create:
                                 return std::string("create_fails");
                             case HostOperation::Write:
                                 return std::string("write_fails");
                             default:
                                 return std::string("rename_fails");
                             }
                         });

TEST_F(HostFiles, ReplaceKeepsPermissionBitsAndSymbolicLinks) {
    dir.writeFile("real.img", "old");
    // The mode is set with chmod after the file exists, so the process's umask has no say in it.
    // 0640 differs from the usual default of 0644, so a new file that did not take over the old
    // bits would be noticed.
    ASSERT_EQ(chmod((dir / "real.img").c_str(), 0640), 0);
    // The link target is relative and is resolved against the folder holding the link. Renaming a
    // new file straight onto link.img would replace the link and leave real.img with its old
    // bytes, which the checks below rule out.
    fs::create_symlink("real.img", dir / "link.img");
    const uint8_t data[] = {'n', 'e', 'w'};

    ASSERT_TRUE(replaceHostFile(dir.u16("link.img"), data, sizeof data, message)) << u8(message);

    EXPECT_TRUE(fs::is_symlink(dir / "link.img"));
    EXPECT_EQ(test::readWholeFile(dir / "real.img"), std::vector<uint8_t>({'n', 'e', 'w'}));
    struct stat st {};
    ASSERT_EQ(stat((dir / "real.img").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission, set-ID and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folderListing(dir.path()), (std::vector<std::string>{"link.img", "real.img"}));
}

TEST_F(HostFiles, ReplaceCreatesANewFile) {
    const uint8_t data[] = {9};
    // With no file to replace there are no permission bits to take over and no link to follow; the
    // call must still succeed and leave just the one name.
    ASSERT_TRUE(replaceHostFile(dir.u16("new.img"), data, 1, message));
    EXPECT_EQ(test::readWholeFile(dir / "new.img"), std::vector<uint8_t>{9});
    EXPECT_EQ(folderListing(dir.path()), std::vector<std::string>{"new.img"});
}

// Builds a time stamp from local calendar fields. struct tm counts years from 1900 and months from
// 0, so 31 December 2003 is stored as year 103, month 11, day 31.
std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies on that date. Zero
    // would claim standard time and could shift a summer date such as 4 July by an hour in some
    // time zones.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Sets the access and the modification time to the same moment, for files and folders alike. A
// failed ASSERT in here leaves only this helper; the calling test carries on.
void setModified(const fs::path& path, std::time_t when) {
    struct utimbuf times {
        when, when
    };
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

TEST_F(HostFiles, ModificationTimeBecomesALocalDosStamp) {
    dir.writeFile("f.txt", "x");
    setModified(dir / "f.txt", localTime(2003, 12, 31, 23, 59, 58));
    uint16_t date = 0, time = 0;
    hostFileDosDateTime(dir.u16("f.txt"), date, time);
    EXPECT_EQ(date, test::dosDate(2003, 12, 31));
    EXPECT_EQ(time, test::dosTime(23, 59, 58));

    fs::create_directory(dir / "folder");
    // DOS times count seconds in steps of two, so 12:00:01 has no exact form and becomes 12:00:00.
    // The variables still hold the 2003 stamp from the file above, so a call that ignored folders
    // would fail the checks.
    setModified(dir / "folder", localTime(1999, 7, 4, 12, 0, 1));
    hostFileDosDateTime(dir.u16("folder"), date, time);
    EXPECT_EQ(date, test::dosDate(1999, 7, 4));
    EXPECT_EQ(time, test::dosTime(12, 0, 0)) << "odd seconds round down";
}

TEST_F(HostFiles, UnrepresentableOrMissingTimesFallBackTo1980) {
    // Both values start at 1, which differs from the expected results, so the fallback has to be
    // written and cannot be mistaken for untouched variables.
    uint16_t date = 1, time = 1;
    hostFileDosDateTime(dir.u16("missing"), date, time);
    // A DOS date keeps the years since 1980 in the top seven bits, the month in the next four and
    // the day in the low five. Year 0, month 1 and day 1 give 0x20 + 1 = 0x0021, 1 January 1980.
    EXPECT_EQ(date, 0x0021);
    EXPECT_EQ(time, 0);

    dir.writeFile("old.txt", "x");
    // 1975 lies before the first year a DOS date can express, so the file exists and has a valid
    // time but still gets the fallback.
    setModified(dir / "old.txt", localTime(1975, 6, 1, 12, 0, 0));
    date = 1, time = 1;
    hostFileDosDateTime(dir.u16("old.txt"), date, time);
    EXPECT_EQ(date, 0x0021);
    EXPECT_EQ(time, 0);
}

TEST(DosTimeConversion, RoundTripsThroughLocalTime) {
    std::time_t when = 0;
    // The seconds are even, so nothing is lost to the two-second step and the trip there and back
    // can be compared exactly.
    ASSERT_TRUE(dosToLocalTime(test::dosDate(2003, 12, 31), test::dosTime(23, 59, 58), when));
    EXPECT_EQ(when, localTime(2003, 12, 31, 23, 59, 58));
    uint16_t date = 0, time = 0;
    ASSERT_TRUE(localTimeToDos(when, date, time));
    EXPECT_EQ(date, test::dosDate(2003, 12, 31));
    EXPECT_EQ(time, test::dosTime(23, 59, 58));
    // mktime alone would accept this date and quietly turn it into 2 March 2001, so the conversion
    // has to notice that the fields changed or are out of range. Month 13 and minute 60 also fit
    // their bit fields and must be refused by value.
    EXPECT_FALSE(dosToLocalTime(test::dosDate(2001, 2, 30), 0, when)) << "30 February";
    EXPECT_FALSE(dosToLocalTime(test::dosDate(2001, 13, 1), 0, when));
    EXPECT_FALSE(dosToLocalTime(test::dosDate(2001, 1, 1), test::dosTime(10, 60, 0), when));
}

struct ProbeRow {
    const char* name;
    const char* key;      // the geometry the file is built for
    long sizeChange;      // bytes added to (or removed from) the right size
    int bootChange;       // which boot sector fault to apply
    const char* expected; // row key, "custom", or nullptr for no image
};

// These constants are kept in the int field bootChange. kNone has no case in the switch below and
// falls to the default, which leaves the boot sector as built.
enum BootChange {
    kNone,
    kNoSignature,
    kTwoSectorsPerCluster,
    kBytesPerSector1024,
    kRoot112,
    kThreeFats,
    kNoFatSectors
};

class ProbeImageFile : public HostFiles, public testing::WithParamInterface<ProbeRow> {};

TEST_P(ProbeImageFile, JudgesSizeAndFirstSector) {
    const ProbeRow& row = GetParam();
    test::RawImage raw(row.key);
    // The offsets are those of the FAT boot sector: 11 bytes per sector, 13 sectors per cluster,
    // 16 number of FATs, 17 root entries, 22 sectors per FAT and 510 the signature. Each row
    // damages at most one of them, so a refusal can be traced to one field.
    switch (row.bootChange) {
    case kNoSignature:
        raw.put16(510, 0);
        break;
    case kTwoSectorsPerCluster:
        raw.put8(13, 2);
        break;
    case kBytesPerSector1024:
        raw.put16(11, 1024);
        break;
    case kRoot112:
        raw.put16(17, 112);
        break;
    case kThreeFats:
        raw.put8(16, 3);
        break;
    case kNoFatSectors:
        raw.put16(22, 0);
        break;
    default:
        break;
    }
    // The sum is done in signed arithmetic so that a change of -1 shortens the file: 1474560 bytes
    // become 1474559.
    raw.resize(size_t(long(raw.bytes().size()) + row.sizeChange));
    raw.save(dir / "probe.img");
    DiskFormat layout{};
    const bool found = probeImageFile(dir.u16("probe.img"), &layout);
    // The layout pointer is optional; the verdict must be the same with and without it.
    EXPECT_EQ(found, probeImageFile(dir.u16("probe.img")));
    // The null case has to come first, because building a std::string from a null pointer in the
    // next test is undefined.
    if (!row.expected) {
        EXPECT_FALSE(found);
    } else if (std::string(row.expected) == "custom") {
        ASSERT_TRUE(found);
        // A custom layout is one that was accepted but equals no entry of the format table.
        for (const DiskFormat& format : diskFormats())
            EXPECT_FALSE(layout.sameLayout(format)) << toUtf8(format.key);
    } else {
        ASSERT_TRUE(found);
        // The key in a row must be one that findFormat knows, since its result is dereferenced
        // here.
        EXPECT_TRUE(layout.sameLayout(*findFormat(u16(row.expected))));
    }
}

// A changed cluster or root size still describes a usable volume: 112 root entries of 32 bytes
// take 7 sectors instead of the 14 that 224 need, which only moves the data area. The other boot
// sector changes are refused, and so is a file one byte longer or shorter than its layout.
INSTANTIATE_TEST_SUITE_P(
    Files, ProbeImageFile,
    testing::Values(
        ProbeRow{"hd_1440", "1440", 0, kNone, "1440"}, ProbeRow{"dd_720", "720", 0, kNone, "720"},
        ProbeRow{"hd_1200", "1200", 0, kNone, "1200"}, ProbeRow{"dd_360", "360", 0, kNone, "360"},
        ProbeRow{"ed_2880", "2880", 0, kNone, "2880"}, ProbeRow{"ss_160", "160", 0, kNone, "160"},
        ProbeRow{"ss_180", "180", 0, kNone, "180"}, ProbeRow{"dd_320", "320", 0, kNone, "320"},
        ProbeRow{"dmf_1680", "1680", 0, kNone, "1680"},
        ProbeRow{"without_signature", "1440", 0, kNoSignature, nullptr},
        ProbeRow{"other_cluster_size_is_a_custom_layout", "1440", 0, kTwoSectorsPerCluster,
                 "custom"},
        ProbeRow{"other_root_size_is_a_custom_layout", "1440", 0, kRoot112, "custom"},
        ProbeRow{"other_sector_size", "1440", 0, kBytesPerSector1024, nullptr},
        ProbeRow{"three_fats", "1440", 0, kThreeFats, nullptr},
        ProbeRow{"no_fat_sectors", "1440", 0, kNoFatSectors, nullptr},
        ProbeRow{"one_byte_too_long", "1440", 1, kNone, nullptr},
        ProbeRow{"one_byte_too_short", "1440", -1, kNone, nullptr}),
    test::RowName());

TEST_F(HostFiles, ProbeRefusesMissingTinyAndFolderPaths) {
    EXPECT_FALSE(probeImageFile(dir.u16("missing.img")));
    // Three bytes cannot hold a 512-byte boot sector. The folder below carries an .img name to
    // show that the extension does not decide the verdict.
    dir.writeFile("tiny.img", "abc");
    EXPECT_FALSE(probeImageFile(dir.u16("tiny.img")));
    fs::create_directory(dir / "folder.img");
    EXPECT_FALSE(probeImageFile(dir.u16("folder.img")));
}

TEST_F(HostFiles, ItemKindsFollowLinks) {
    dir.writeFile("f", "x");
    fs::create_directory(dir / "d");
    // The link must report the kind of its target, so a dropped link to a folder counts as a
    // folder.
    fs::create_directory_symlink("d", dir / "link");
    EXPECT_EQ(hostItemKind(dir.u16("f")), HostItemKind::File);
    EXPECT_EQ(hostItemKind(dir.u16("d")), HostItemKind::Folder);
    EXPECT_EQ(hostItemKind(dir.u16("link")), HostItemKind::Folder);
    EXPECT_EQ(hostItemKind(dir.u16("none")), HostItemKind::Missing);
}

TEST_F(HostFiles, FolderCreationTellsExistingFromFailed) {
    EXPECT_EQ(createHostFolder(dir.u16("new")), CreateFolderResult::Created);
    // Repeating the same call turns Created into AlreadyExists, which callers can tell from a real
    // failure. The last path fails because its parents are missing and are not created on the way.
    EXPECT_EQ(createHostFolder(dir.u16("new")), CreateFolderResult::AlreadyExists);
    EXPECT_EQ(createHostFolder(dir.u16("no/such/parent")), CreateFolderResult::Failed);
}

TEST(HostPaths, InvalidUtf8SurvivesARoundTrip) {
    // C3 A9 is the UTF-8 form of one accented letter, while FF and FE never occur in valid UTF-8.
    // The characters after the escapes are not hex digits, which matters because a \x escape
    // swallows as many hex digits as follow.
    std::string raw = "caf\xC3\xA9-\xFF\xFE.txt";
    std::u16string text = fromHostPath(raw);
    // Six bytes become five UTF-16 units. How the two invalid bytes are represented is left open;
    // only their exact return is required.
    EXPECT_EQ(text.substr(0, 5), u"caf\u00e9-");
    EXPECT_EQ(toHostPath(text), raw);
}

} // namespace
} // namespace kestrine
