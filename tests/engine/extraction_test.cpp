// Copying entries out to host folders: order, replacing and reusing, failures,
// time stamps, and names read from an image that must not escape the folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <iterator>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/host/extraction.h"
#include "support/entry_tree.h"
#include "support/host_faults.h"
#include "support/raw_image.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;

// Declared early because the folder stamp test uses it before its definition further down.
std::time_t localTime(int year, int month, int day, int hour, int minute, int second);
using test::addFileEntry;
using test::addFolderEntry;
using test::u8;

class Extraction : public testing::Test {
protected:
    std::u16string out() const { return dir.u16("Out"); }
    // The destination has to exist beforehand: extraction creates the folder of an entry but not
    // the parents above it, as the missing/parent case shows.
    void SetUp() override { fs::create_directory(dir / "Out"); }

    // Every file and folder below `folder`, relative to it, sorted.
    std::vector<std::string> hostTree(const fs::path& folder) const {
        // The iterator gives no fixed order, hence the sort. The slash added to folders tells an
        // empty folder from an empty file, and it takes part in the sort: "DOCS (2)" comes before
        // "DOCS/" because a space sorts before a slash.
        std::vector<std::string> items;
        for (const auto& item : fs::recursive_directory_iterator(folder))
            items.push_back(fs::relative(item.path(), folder).string() +
                            (item.is_directory() ? "/" : ""));
        std::sort(items.begin(), items.end());
        return items;
    }

    test::TempDir dir;
    // Starts as an empty tree for each test. The entries are added in memory, except in the test
    // that loads a raw image.
    DiskImage image;
    std::u16string message;
};

TEST_F(Extraction, NestedFolderIsWrittenDepthFirstInChildOrder) {
    DiskEntry& docs = addFolderEntry(image.root, u"DOCS");
    // References such as a, sub and b stay valid while more siblings are added, because a folder
    // holds its children by pointer and growing the list does not move them.
    DiskEntry& a = addFileEntry(docs, u"A.TXT", 300);
    DiskEntry& sub = addFolderEntry(docs, u"SUB");
    DiskEntry& b = addFileEntry(sub, u"B.TXT", 0);
    addFileEntry(docs, u"Z.TXT", 1);

    std::vector<test::HostCall> calls;
    {
        // The inner scope ends the recording right after the extraction, so the reads that follow
        // are not part of the list.
        test::ScopedHostFault recorder(test::recordInto(calls));
        ASSERT_TRUE(extractEntry(docs, out(), message)) << u8(message);
    }
    std::vector<std::string> created;
    // Drops the other host operations, such as writes and time stamps, which would hide the order
    // in which names appear. That order matters because a folder must exist before its contents
    // are created.
    for (const auto& call : calls)
        if (call.operation == HostOperation::Create ||
            call.operation == HostOperation::CreateFolder)
            created.push_back(fs::relative(call.path, dir / "Out").string());
    EXPECT_EQ(created, (std::vector<std::string>{"DOCS", "DOCS/A.TXT", "DOCS/SUB", "DOCS/SUB/B.TXT",
                                                 "DOCS/Z.TXT"}));
    EXPECT_EQ(test::readWholeFile(dir / "Out/DOCS/A.TXT"), a.data);
    EXPECT_EQ(test::readWholeFile(dir / "Out/DOCS/SUB/B.TXT"), b.data);
    // A file without data must still be created, although there is nothing to write to it.
    EXPECT_TRUE(fs::is_empty(dir / "Out/DOCS/SUB/B.TXT"));
}

TEST_F(Extraction, TrailingSeparatorIsNotDoubled) {
    addFileEntry(image.root, u"F.TXT", 5);
    ASSERT_TRUE(extractEntry(*image.root.children[0], out() + u"/", message)) << u8(message);
    EXPECT_TRUE(fs::exists(dir / "Out/F.TXT"));
}

TEST_F(Extraction, ReplacesFilesAndReusesFolders) {
    // The old file is far longer than the ten new bytes, so any old content left behind would show
    // in the comparison.
    dir.writeFile("Out/README.TXT", std::string(10000, 'o'));
    dir.writeFile("Out/DOCS/OTHER.TXT", "other");
    DiskEntry& readme = addFileEntry(image.root, u"README.TXT", 10);
    DiskEntry& docs = addFolderEntry(image.root, u"DOCS");
    addFileEntry(docs, u"NEW.TXT", 4);
    addFolderEntry(image.root, u"EMPTY");

    // No policy is passed, and README.TXT is replaced: that is what happens by default. The
    // existing DOCS is merged into, so OTHER.TXT survives beside NEW.TXT.
    for (const auto& child : image.root.children)
        ASSERT_TRUE(extractEntry(*child, out(), message)) << u8(message);
    EXPECT_EQ(test::readWholeFile(dir / "Out/README.TXT"), readme.data);
    EXPECT_EQ(hostTree(dir / "Out"),
              (std::vector<std::string>{"DOCS/", "DOCS/NEW.TXT", "DOCS/OTHER.TXT", "EMPTY/",
                                        "README.TXT"}));
}

struct ExistingRow {
    const char* name;
    ExistingFileAction answer;
    bool succeeds;
    const char* readmeAfter; // what the host README.TXT then holds
    bool laterFileWritten;   // B.TXT, which did not exist, is written after it
};

// Combines the Extraction fixture with a parameter. WithParamInterface is used because
// TestWithParam would bring in testing::Test a second time.
class ExtractionOverExisting : public Extraction,
                               public testing::WithParamInterface<ExistingRow> {};

// The policy is asked once, with the full path, for the existing file only; a
// missing file and an existing folder are never its business.
TEST_P(ExtractionOverExisting, FollowsThePolicy) {
    const ExistingRow& row = GetParam();
    dir.writeFile("Out/DOCS/README.TXT", "host text");
    dir.writeFile("Out/DOCS/KEEP.TXT", "kept");
    DiskEntry& docs = addFolderEntry(image.root, u"DOCS");
    DiskEntry& readme = addFileEntry(docs, u"README.TXT", 0);
    // Replaces the generated data with known text, so that it can be told from "host text"
    // afterwards.
    readme.data = {'i', 'm', 'a', 'g', 'e'};
    addFileEntry(docs, u"B.TXT", 3);

    std::vector<std::u16string> asked;
    const bool done =
        extractEntry(docs, out(), message, NamingOptions(), [&](const std::u16string& path) {
            asked.push_back(path);
            return row.answer;
        });
    EXPECT_EQ(done, row.succeeds) << u8(message);
    // One comparison checks the path and the number of questions: a second question, for DOCS or
    // for the missing B.TXT, would make the list longer.
    EXPECT_EQ(asked, std::vector<std::u16string>{dir.u16("Out/DOCS/README.TXT")});
    const std::vector<uint8_t> readmeAfter = test::readWholeFile(dir / "Out/DOCS/README.TXT");
    EXPECT_EQ(std::string(readmeAfter.begin(), readmeAfter.end()), row.readmeAfter);
    // B.TXT follows README.TXT in child order, so its presence shows whether the extraction went
    // on after the answer.
    EXPECT_EQ(fs::exists(dir / "Out/DOCS/B.TXT"), row.laterFileWritten);
    EXPECT_EQ(test::readWholeFile(dir / "Out/DOCS/KEEP.TXT").size(), 4u);
    if (!row.succeeds) {
        EXPECT_EQ(u8(message), u8(dir.u16("Out/DOCS/README.TXT")) + " already exists");
    }
}

// Skip counts as success even though the host file keeps its old text. Stop is the answer that
// makes the call fail and leaves the later entries unwritten.
INSTANTIATE_TEST_SUITE_P(
    Policies, ExtractionOverExisting,
    testing::Values(ExistingRow{"replace", ExistingFileAction::Replace, true, "image", true},
                    ExistingRow{"skip", ExistingFileAction::Skip, true, "host text", true},
                    ExistingRow{"stop", ExistingFileAction::Stop, false, "host text", false}),
    test::RowName());

TEST_F(Extraction, FileThatCannotBeCreatedStopsEverything) {
    DiskEntry& docs = addFolderEntry(image.root, u"DOCS");
    addFileEntry(docs, u"A.TXT", 1);
    addFileEntry(docs, u"B.TXT", 1);
    addFileEntry(docs, u"C.TXT", 1);
    {
        // The fault hits the second of three files, so the result shows both sides: A.TXT is
        // complete and stays, and C.TXT is not attempted.
        test::ScopedHostFault fault(test::failOn(HostOperation::Create, "/B.TXT"));
        EXPECT_FALSE(extractEntry(docs, out(), message));
    }
    EXPECT_EQ(message, u"Cannot create " + dir.u16("Out/DOCS/B.TXT") + u": Input/output error");
    EXPECT_EQ(hostTree(dir / "Out"), (std::vector<std::string>{"DOCS/", "DOCS/A.TXT"}))
        << "what was written before stays";
}

TEST_F(Extraction, FileThatCannotBeWrittenNamesIt) {
    addFileEntry(image.root, u"A.TXT", 100);
    dir.writeFile("Out/A.TXT", "the old file");
    {
        // The fault and the message both use the final name, though the data is first written
        // under a temporary one. Because A.TXT is replaced only by the rename at the end, a failed
        // write leaves the old text whole.
        test::ScopedHostFault fault(test::failOn(HostOperation::Write, "/A.TXT"));
        EXPECT_FALSE(extractEntry(*image.root.children[0], out(), message));
    }
    EXPECT_EQ(message, u"Cannot write " + dir.u16("Out/A.TXT") + u": Input/output error");
    EXPECT_EQ(hostTree(dir / "Out"), std::vector<std::string>{"A.TXT"}) << "no temporary left";
    const std::string oldText = "the old file";
    EXPECT_EQ(test::readWholeFile(dir / "Out/A.TXT"),
              std::vector<uint8_t>(oldText.begin(), oldText.end()))
        << "no half-written file";
}

TEST_F(Extraction, AFileThatCannotBeNamedLeavesNothing) {
    addFileEntry(image.root, u"A.TXT", 100);
    {
        // Here the data has been written and the last step fails. The temporary file must be
        // removed, and the error is reported as a failure to create the final name, which is the
        // one the user knows.
        test::ScopedHostFault fault(test::failOn(HostOperation::Rename, "/A.TXT"));
        EXPECT_FALSE(extractEntry(*image.root.children[0], out(), message));
    }
    EXPECT_EQ(message, u"Cannot create " + dir.u16("Out/A.TXT") + u": Input/output error");
    EXPECT_TRUE(fs::is_empty(dir / "Out"));
}

struct SpecialRow {
    const char* name;
    ExistingFileAction answer;
};

class ExtractionOverSpecialFile : public Extraction,
                                  public testing::WithParamInterface<SpecialRow> {};

// A FIFO is neither opened (which could block, or write into a reader) nor
// replaced, whatever the policy says of existing files.
TEST_P(ExtractionOverSpecialFile, IsRefusedLikeALink) {
    ASSERT_EQ(::mkfifo((dir / "Out/A.TXT").c_str(), 0600), 0);
    addFileEntry(image.root, u"A.TXT", 10);
    EXPECT_FALSE(extractEntry(*image.root.children[0], out(), message, NamingOptions(),
                              [&](const std::u16string&) { return GetParam().answer; }));
    // Both answers lead to this failure, even Skip, which lets the extraction succeed when the
    // existing file is a regular one.
    EXPECT_EQ(message, dir.u16("Out/A.TXT") + u" is not a regular file; not replaced");
    struct stat info {};
    // The type is read with lstat, which neither opens the FIFO nor follows a link. Opening it for
    // reading could block, as nothing writes to it.
    ASSERT_EQ(::lstat((dir / "Out/A.TXT").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(hostTree(dir / "Out"), std::vector<std::string>{"A.TXT"});
}

INSTANTIATE_TEST_SUITE_P(Policies, ExtractionOverSpecialFile,
                         testing::Values(SpecialRow{"replace", ExistingFileAction::Replace},
                                         SpecialRow{"skip", ExistingFileAction::Skip}),
                         test::RowName());

TEST_F(Extraction, EntriesOfOneHostNameGetNumberedNames) {
    DiskEntry& docs = addFolderEntry(image.root, u"DOCS");
    const std::u16string names[] = {u".", u"..", u"A/B.TXT", u"A\\B.TXT", u"A_B.TXT", u"README"};
    // The index seeds the data, so the contents tell which entry ended up under which host name.
    for (size_t i = 0; i < std::size(names); ++i)
        addFileEntry(docs, names[i], test::patternBytes(10, unsigned(i)));
    addFileEntry(image.root, u"DOCS", 1); // beside the folder DOCS, in the same call
    // Both entries go into a single extractEntries call, so that the clash between the folder DOCS
    // and the file DOCS is seen and the second one becomes "DOCS (2)".
    const std::vector<const DiskEntry*> top = {image.root.children[0].get(),
                                               image.root.children[1].get()};
    ASSERT_TRUE(extractEntries(top, out(), message)) << u8(message);
    // Names are made fit for the host first and numbered in child order after that. "." takes "_"
    // and ".." gets "_ (2)"; "A/B.TXT" takes "A_B.TXT", "A\B.TXT" gets "A_B (2).TXT", and the
    // entry really called A_B.TXT, index 4, comes last and gets "A_B (3).TXT". The number goes
    // before the extension.
    EXPECT_EQ(hostTree(dir / "Out"),
              (std::vector<std::string>{"DOCS (2)", "DOCS/", "DOCS/A_B (2).TXT", "DOCS/A_B (3).TXT",
                                        "DOCS/A_B.TXT", "DOCS/README", "DOCS/_", "DOCS/_ (2)"}));
    EXPECT_EQ(test::readWholeFile(dir / "Out/DOCS/_"), test::patternBytes(10, 0));
    EXPECT_EQ(test::readWholeFile(dir / "Out/DOCS/_ (2)"), test::patternBytes(10, 1));
    EXPECT_EQ(test::readWholeFile(dir / "Out/DOCS/A_B (3).TXT"), test::patternBytes(10, 4));
}

// Creating something inside a folder sets that folder's modification time to now. A stamp set when
// the folder is made would be lost, so it has to be set after the contents, and B.TXT is there to
// touch DOCS once SUB is finished.
TEST_F(Extraction, FoldersGetTheirStampsAfterTheirContents) {
    DiskEntry& docs =
        addFolderEntry(image.root, u"DOCS", test::dosDate(2003, 12, 31), test::dosTime(23, 59, 58));
    DiskEntry& sub =
        addFolderEntry(docs, u"SUB", test::dosDate(2010, 6, 1), test::dosTime(8, 0, 0));
    addFileEntry(sub, u"A.TXT", 3);
    addFileEntry(docs, u"B.TXT", 3);
    ASSERT_TRUE(extractEntry(docs, out(), message)) << u8(message);
    struct stat st {};
    ASSERT_EQ(stat((dir / "Out/DOCS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, localTime(2003, 12, 31, 23, 59, 58));
    ASSERT_EQ(stat((dir / "Out/DOCS/SUB").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, localTime(2010, 6, 1, 8, 0, 0));
}

TEST_F(Extraction, FolderThatCannotBeCreatedNamesIt) {
    DiskEntry& docs = addFolderEntry(image.root, u"DOCS");
    addFileEntry(docs, u"A.TXT", 1);
    {
        test::ScopedHostFault fault(test::failOn(HostOperation::CreateFolder, "/DOCS"));
        EXPECT_FALSE(extractEntry(docs, out(), message));
    }
    EXPECT_EQ(message, u"Cannot create folder " + dir.u16("Out/DOCS") + u": Input/output error");
    EXPECT_TRUE(fs::is_empty(dir / "Out"));

    // This failure needs no fault: the parent really is missing, and the system's own error text
    // ends the message.
    EXPECT_FALSE(extractEntry(docs, dir.u16("missing/parent"), message));
    EXPECT_EQ(message, u"Cannot create folder " + dir.u16("missing/parent/DOCS") +
                           u": No such file or directory");
}

TEST_F(Extraction, HostFileInPlaceOfAFolder) {
    dir.writeFile("Out/DOCS", "a file");
    DiskEntry& empty = addFolderEntry(image.root, u"DOCS");
    // An existing path is accepted without checking that it is a folder. The mistake comes to
    // light when the first child is created below it, so the second call fails with the child's
    // path in the message.
    EXPECT_TRUE(extractEntry(empty, out(), message)) << "counts as existing, writes nothing";
    addFileEntry(empty, u"A.TXT", 1);
    EXPECT_FALSE(extractEntry(empty, out(), message));
    EXPECT_EQ(message, u"Cannot create " + dir.u16("Out/DOCS/A.TXT") + u": Not a directory");
}

std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
    // mktime counts years from 1900 and months from 0, so December 2003 goes in as 103 and 11. DOS
    // stamps carry no time zone and are read as local time. With tm_isdst at -1 the library works
    // out summer time itself; a fixed 0 would put July stamps an hour off in zones that observe
    // it.
    std::tm tm{};
    tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
    tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second, tm.tm_isdst = -1;
    return std::mktime(&tm);
}

struct StampRow {
    const char* name;
    uint16_t date;
    uint16_t time;
    int year, month, day, hour, minute, second; // year 0: keeps the extraction time
};

class ExtractionStamp : public Extraction, public testing::WithParamInterface<StampRow> {};

TEST_P(ExtractionStamp, IsTheDosStampWhenValid) {
    const StampRow& row = GetParam();
    DiskEntry& file = addFileEntry(image.root, u"F.TXT", 3, row.date, row.time);
    // Read before the call, so that a file that keeps its writing time cannot have an earlier one.
    std::time_t before = std::time(nullptr);
    ASSERT_TRUE(extractEntry(file, out(), message)) << u8(message);
    struct stat st {};
    ASSERT_EQ(stat((dir / "Out/F.TXT").c_str(), &st), 0);
    // For the invalid rows, a stamp applied by mistake would lie years before the start of the
    // call and fail the comparison in the else branch.
    if (row.year) {
        EXPECT_EQ(st.st_mtime,
                  localTime(row.year, row.month, row.day, row.hour, row.minute, row.second));
    } else {
        // The time of writing: not earlier than the start of the call.
        EXPECT_GE(st.st_mtime, before);
    }
}

// A DOS date is (year - 1980) << 9 | month << 5 | day, so 0x0021 is month 1, day 1 of 1980 and 24
// << 9 stands for 2004. A time is hour << 11 | minute << 5 | seconds / 2, which is why the seconds
// here are even. The invalid rows are built by hand to put one field out of range. The thirtieth
// of February fits its fields, but mktime would quietly turn it into 1 March, so it has to be
// caught separately.
INSTANTIATE_TEST_SUITE_P(
    Stamps, ExtractionStamp,
    testing::Values(
        StampRow{"end_of_2003", test::dosDate(2003, 12, 31), test::dosTime(23, 59, 58), 2003, 12,
                 31, 23, 59, 58},
        StampRow{"fallback_stamp_is_1980", 0x0021, 0, 1980, 1, 1, 0, 0, 0},
        StampRow{"summer_time", test::dosDate(2021, 7, 15), test::dosTime(12, 30, 0), 2021, 7, 15,
                 12, 30, 0},
        StampRow{"date_zero_keeps_extraction_time", 0, test::dosTime(10, 0, 0), 0, 0, 0, 0, 0, 0},
        StampRow{"month_13", uint16_t((24 << 9) | (13 << 5) | 1), 0, 0, 0, 0, 0, 0, 0},
        StampRow{"month_0", uint16_t((24 << 9) | (0 << 5) | 1), 0, 0, 0, 0, 0, 0, 0},
        StampRow{"day_0", uint16_t((24 << 9) | (5 << 5) | 0), 0, 0, 0, 0, 0, 0, 0},
        StampRow{"hour_24", test::dosDate(2004, 5, 1), uint16_t(24 << 11), 0, 0, 0, 0, 0, 0},
        StampRow{"minute_60", test::dosDate(2004, 5, 1), uint16_t(60 << 5), 0, 0, 0, 0, 0, 0},
        StampRow{"thirtieth_of_february", test::dosDate(2004, 2, 30), 0, 0, 0, 0, 0, 0, 0}),
    test::RowName());

// One extraction converts each distinct stamp once and reuses it: files that
// share a stamp, differ from each other, or have none must each keep their own.
TEST_F(Extraction, EachFileOfOneExtractionKeepsItsOwnStamp) {
    // The stamps are mixed so that reuse by half a key would show: E shares its date with B and
    // its time with A, C repeats A after another stamp came between, and D has no valid date and
    // must not inherit the one converted before it.
    const uint16_t winter = test::dosDate(2003, 12, 31), late = test::dosTime(23, 59, 58);
    const uint16_t summer = test::dosDate(2021, 7, 15), noon = test::dosTime(12, 30, 0);
    DiskEntry& docs = addFolderEntry(image.root, u"DOCS");
    addFileEntry(docs, u"A.TXT", 1, winter, late);
    addFileEntry(docs, u"B.TXT", 1, summer, noon);
    addFileEntry(docs, u"C.TXT", 1, winter, late);
    addFileEntry(docs, u"D.TXT", 1, 0, noon);
    addFileEntry(docs, u"E.TXT", 1, summer, late);
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(extractEntry(docs, out(), message)) << u8(message);
    auto modified = [this](const char* name) {
        struct stat st {};
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // lambda that returns a time.
        EXPECT_EQ(stat((dir / "Out/DOCS" / name).c_str(), &st), 0) << name;
        return st.st_mtime;
    };
    EXPECT_EQ(modified("A.TXT"), localTime(2003, 12, 31, 23, 59, 58));
    EXPECT_EQ(modified("B.TXT"), localTime(2021, 7, 15, 12, 30, 0));
    EXPECT_EQ(modified("C.TXT"), localTime(2003, 12, 31, 23, 59, 58));
    EXPECT_GE(modified("D.TXT"), before);
    EXPECT_EQ(modified("E.TXT"), localTime(2021, 7, 15, 23, 59, 58));
}

// Setting the time is never a failure of the extraction.
TEST_F(Extraction, AStampTheSystemRefusesLeavesTheFileWritten) {
    // The date has to be valid, or the extraction would have no stamp to set and the fault would
    // go untested.
    DiskEntry& file = addFileEntry(image.root, u"F.TXT", 5, test::dosDate(2003, 12, 31), 0);
    const std::time_t before = std::time(nullptr);
    {
        test::ScopedHostFault refuse([](HostOperation operation, const std::string&) {
            return operation == HostOperation::SetTime;
        });
        ASSERT_TRUE(extractEntry(file, out(), message)) << u8(message);
    }
    EXPECT_EQ(test::readWholeFile(dir / "Out/F.TXT"), file.data);
    struct stat st {};
    ASSERT_EQ(stat((dir / "Out/F.TXT").c_str(), &st), 0);
    // The file keeps its writing time, which shows that the stamp of 2003 was really refused.
    EXPECT_GE(st.st_mtime, before);
}

// The fields own their strings because one name contains a zero character. That row gives the
// length 3 explicitly, as a plain literal would end at the zero.
struct SafeNameRow {
    const char* name;
    std::u16string shortName;
    std::u16string hostName;
};

class SafeHostName : public testing::TestWithParam<SafeNameRow> {};

TEST_P(SafeHostName, NeverLeavesTheFolder) {
    EXPECT_EQ(safeHostName(GetParam().shortName), GetParam().hostName);
}

// Separators and the zero character are replaced one for one, so "../EVIL" becomes ".._EVIL", a
// plain name that no longer climbs. What is then empty, "." or ".." becomes "_" as a whole. Three
// dots have no special meaning to the host and stay.
INSTANTIATE_TEST_SUITE_P(
    Names, SafeHostName,
    testing::Values(SafeNameRow{"ordinary", u"README.TXT", u"README.TXT"},
                    SafeNameRow{"parent_prefix", u"../EVIL", u".._EVIL"},
                    SafeNameRow{"slash_inside", u"A/B", u"A_B"},
                    SafeNameRow{"backslash_inside", u"A\\B.TXT", u"A_B.TXT"},
                    SafeNameRow{"zero_byte", std::u16string(u"A\0B", 3), u"A_B"},
                    SafeNameRow{"dot_dot", u"..", u"_"}, SafeNameRow{"dot", u".", u"_"},
                    SafeNameRow{"empty", u"", u"_"}, SafeNameRow{"only_slash", u"/", u"_"},
                    SafeNameRow{"three_dots_stay", u"...", u"..."}),
    test::RowName());

TEST_F(Extraction, HostileNamesFromAnImageStayInsideTheChosenFolder) {
    test::RawImage raw("1440");
    // Raw names are the eleven bytes of a directory entry, eight for the base and three for the
    // extension, with no dot stored. "A/B     TXT" therefore loads as A/B.TXT, and "..      TXT"
    // below as "...TXT": the base "..", the dot and TXT.
    raw.rootEntry(0, test::rawFile("../EVIL", 2, 4))
        .chain({2})
        .writeCluster(2, {'e', 'v', 'i', 'l'});
    raw.rootEntry(1, test::rawFile("A/B     TXT", 3, 1)).chain({3}).writeCluster(3, {'x'});
    raw.rootEntry(2, test::rawFolder("/", 4)).chain({4});
    raw.clusterEntry(4, 0, test::rawFile("..      TXT", 5, 1)).chain({5}).writeCluster(5, {'y'});
    raw.rootEntry(3, test::rawFolder("\\", 0));
    ASSERT_TRUE(loadFromBytes(image, raw.bytes(), u"hostile.img", message)) << u8(message);
    // The loader keeps all four entries despite their names, so it is the extraction that has to
    // make them fit for the host.
    ASSERT_EQ(image.root.children.size(), 4u);

    // Extracts one level deeper than usual and lists from the top of the temporary folder, so a
    // name that climbed out through ".." would land in Out and show in the list.
    fs::create_directory(dir / "Out/inner");
    for (const auto& child : image.root.children)
        ASSERT_TRUE(extractEntry(*child, dir.u16("Out/inner"), message)) << u8(message);
    // Both "/" and "\" become "_". They are extracted by separate calls, so the second reuses the
    // folder of the first and gets no number.
    EXPECT_EQ(
        hostTree(dir.path()),
        (std::vector<std::string>{"Out/", "Out/inner/", "Out/inner/.._EVIL", "Out/inner/A_B.TXT",
                                  "Out/inner/_/", "Out/inner/_/...TXT"}));
}

// Reaches the extraction without going through the loader. If ".." were used as it stands, the
// folder would be the parent of Out, so the listing starts there.
TEST_F(Extraction, DotNamesBuiltInMemoryBecomeUnderscores) {
    DiskEntry& up = addFolderEntry(image.root, u"..");
    addFileEntry(up, u".", 2);
    ASSERT_TRUE(extractEntry(up, out(), message)) << u8(message);
    EXPECT_EQ(hostTree(dir.path()), (std::vector<std::string>{"Out/", "Out/_/", "Out/_/_"}));
}

} // namespace
} // namespace kestrine
