// info, list and check, and how paths inside the image are looked up.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "cli/cli_harness.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/image_writer.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

// Checks what info, list and check print, both as text and as JSON, for images whose contents are
// known exactly. Most images are built in memory with addEntry and written by saveImage; others
// are made by the tool's new command, and some of those are then damaged on purpose. The date and
// time helpers pack fields into FAT's 16-bit stamps without range checks, so that the stamp table
// can also hold impossible values such as month 13. Tables of cases cover formats, stamps, path
// lookup and damage.
constexpr uint16_t dosDate(unsigned year, unsigned month, unsigned day) {
    return uint16_t(((year - 1980) << 9) | (month << 5) | day);
}
// The seconds field counts in steps of two, so an odd second is rounded down. 08:34:16 packs as 8
// << 11 | 34 << 5 | 8 = 17480.
constexpr uint16_t dosTime(unsigned hour, unsigned minute, unsigned second) {
    return uint16_t((hour << 11) | (minute << 5) | (second / 2));
}

// Appends an entry and returns it, so that a folder can be filled by further calls. The order of
// calls is the directory order that list is expected to show. Each entry has its own heap
// allocation, so a returned reference stays valid while the parent's child list grows. The folder
// must stay where it is, since the child keeps a pointer to it.
DiskEntry& addEntry(DiskEntry& folder, const std::u16string& name, bool isFolder,
                    const std::string& contents = {}, uint16_t date = dosDate(2024, 12, 15),
                    uint16_t time = dosTime(8, 34, 16)) {
    auto entry = std::make_unique<DiskEntry>();
    entry->shortName = name;
    entry->isFolder = isFolder;
    entry->date = date;
    entry->time = time;
    entry->parent = &folder;
    entry->data.assign(contents.begin(), contents.end());
    folder.children.push_back(std::move(entry));
    return *folder.children.back();
}

// A failed assertion here leaves only this helper; the calling test is marked as failed but goes
// on.
void saveImage(const DiskImage& image, const std::filesystem::path& path) {
    std::u16string message;
    ASSERT_TRUE(writeImageFile(image, u16(path.string()), message)) << u8(message);
}

// \README.TXT, \DOCS\OLD\NOTE.TXT, \DOCS\A.TXT, \EMPTY: stamps of 2024-12-15 08:34:16.
class CliTreeImage : public testing::Test {
protected:
    // The counts and sizes in the tests below follow from this tree: three files of 6, 1500 and 0
    // bytes, and three folders, one of them nested and one empty.
    void SetUp() override {
        DiskImage image;
        addEntry(image.root, u"README.TXT", false, "hello\n");
        DiskEntry& docs = addEntry(image.root, u"DOCS", true);
        DiskEntry& old = addEntry(docs, u"OLD", true);
        addEntry(old, u"NOTE.TXT", false, std::string(1500, 'n'));
        addEntry(docs, u"A.TXT", false, "");
        addEntry(image.root, u"EMPTY", true);
        image.setLabel(u"TREE");
        saveImage(image, imagePath());
    }
    std::filesystem::path imagePath() const { return dir / "tree.img"; }
    TempDir dir;
};

TEST_F(CliTreeImage, InfoPrintsEveryLineInOrder) {
    CommandResult result = runCli({"info", imagePath().string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines = splitLines(result.out);
    // The exact count comes first, because the checks below index the lines directly.
    ASSERT_EQ(lines.size(), 11u) << result.out;
    EXPECT_EQ(lines[0], "format: 1440");
    EXPECT_EQ(lines[1], "sectors: 2880");
    EXPECT_EQ(lines[2], "layout: 512 bytes per cluster, 224 root entries, 2 FATs");
    EXPECT_EQ(lines[3], "label: TREE");
    EXPECT_EQ(lines[4].substr(0, 8), "serial: ");
    // Only the length of the serial is checked: eight characters follow the eight of "serial: ".
    EXPECT_EQ(lines[4].size(), 16u);
    EXPECT_EQ(lines[5], "oem: FAT12IMG");
    // 2847 data clusters of 512 bytes.
    EXPECT_EQ(lines[6], "capacity: 1457664");
    // Three folder directories and README.TXT take a cluster each, NOTE.TXT three.
    EXPECT_EQ(lines[7], "used: " + std::to_string(7 * 512));
    // Used and free add up to the capacity: 3584 + 1454080 = 1457664. The empty A.TXT takes no
    // cluster.
    EXPECT_EQ(lines[8], "free: " + std::to_string(1457664 - 7 * 512));
    EXPECT_EQ(lines[9], "files: 3");
    // The sum of the file lengths, 6 + 1500 + 0, not of the clusters they occupy.
    EXPECT_EQ(lines[10], "bytes: 1506");
    EXPECT_EQ(result.err, "");
}

TEST_F(CliTreeImage, InfoJsonHasTheSameKeysWithTextsAsStrings) {
    CommandResult text = runCli({"info", imagePath().string()});
    CommandResult result = runCli({"info", imagePath().string(), "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto info = nlohmann::json::parse(result.out);
    ASSERT_TRUE(info.is_object());
    // Five text keys and six number keys make up the eleven, so the two loops below check the type
    // of every key.
    EXPECT_EQ(info.size(), 11u);
    for (const char* key : {"format", "layout", "label", "serial", "oem"})
        EXPECT_TRUE(info.at(key).is_string()) << key;
    for (const char* key : {"sectors", "capacity", "used", "free", "files", "bytes"})
        EXPECT_TRUE(info.at(key).is_number_unsigned()) << key;
    // Each text line is split at its first colon and compared with the JSON field of the same key,
    // so the two outputs cannot drift apart.
    for (const std::string& line : splitLines(text.out)) {
        std::string key = line.substr(0, line.find(':'));
        // The value starts after the colon and one space: for "label: TREE" the key has 5
        // characters and the value begins at 7. A bare "label:" has only 6, and substr(7) on it
        // would throw, so it is taken as empty.
        std::string value = line.size() > key.size() + 1 ? line.substr(key.size() + 2) : "";
        const auto& field = info.at(key);
        // dump() would put quotes around a string, so only the numbers go through it.
        EXPECT_EQ(field.is_string() ? field.get<std::string>() : field.dump(), value) << key;
    }
}

TEST(CliInfo, NoLabelLeavesNothingAfterTheLabelKey) {
    TempDir dir;
    auto image = dir / "blank.img";
    ASSERT_EQ(runCli({"new", image.string()}).exitCode, 0);
    CommandResult result = runCli({"info", image.string()});
    // The key ends at the colon, with no space after it, while JSON gives an empty string rather
    // than leaving the key out.
    EXPECT_EQ(splitLines(result.out).at(3), "label:");
    auto json = nlohmann::json::parse(runCli({"info", image.string(), "--json"}).out);
    EXPECT_EQ(json.at("label"), "");
}

class CliInfoPerFormat : public testing::TestWithParam<PeerGeometry> {};

// The new command must produce the same geometry as the table that also drives mkfs.fat. The 1232
// row is the one with 1,024-byte sectors, so its file is 1232 * 1024 = 1261568 bytes long.
TEST_P(CliInfoPerFormat, BlankImageShowsItsGeometryAndCapacity) {
    TempDir dir;
    auto image = dir / "blank.img";
    const PeerGeometry& row = GetParam();
    ASSERT_EQ(runCli({"new", image.string(), "--format", row.key}).exitCode, 0);
    EXPECT_EQ(std::filesystem::file_size(image), uint64_t(row.sectors) * row.sectorBytes);
    auto info = nlohmann::json::parse(runCli({"info", image.string(), "--json"}).out);
    EXPECT_EQ(info.at("format"), row.key);
    EXPECT_EQ(info.at("sectors"), row.sectors);
    EXPECT_EQ(info.at("capacity"), row.capacity);
    EXPECT_EQ(info.at("used"), 0u);
    EXPECT_EQ(info.at("free"), row.capacity);
    EXPECT_EQ(info.at("files"), 0u);
    EXPECT_EQ(info.at("bytes"), 0u);
    EXPECT_EQ(info.at("oem"), "FAT12IMG");
}

INSTANTIATE_TEST_SUITE_P(Formats, CliInfoPerFormat, testing::ValuesIn(peerGeometries()),
                         [](const auto& row) { return "format_" + row.param.key; });

// The text form of addEntry's default date and time. Its even second survives the two-second steps
// of a FAT time.
const char* const kStamp = "2024-12-15 08:34:16";

TEST_F(CliTreeImage, ListShowsTheRootInDirectoryOrder) {
    CommandResult result = runCli({"list", imagePath().string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The columns are kind, size, stamp and path, parted by tabs. The rows keep directory order,
    // README.TXT before DOCS, and folders show size 0.
    EXPECT_EQ(result.out, std::string("f\t6\t") + kStamp + "\t\\README.TXT\n" + "d\t0\t" + kStamp +
                              "\t\\DOCS\n" + "d\t0\t" + kStamp + "\t\\EMPTY\n");
}

TEST_F(CliTreeImage, ListRecursiveGivesEachFolderBeforeWhatIsBelowIt) {
    CommandResult result = runCli({"list", imagePath().string(), "-R"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> paths;
    for (const std::string& line : splitLines(result.out))
        paths.push_back(line.substr(line.rfind('\t') + 1));
    // Depth first: everything below OLD comes before A.TXT, the next entry of DOCS.
    EXPECT_EQ(paths,
              (std::vector<std::string>{"\\README.TXT", "\\DOCS", "\\DOCS\\OLD",
                                        "\\DOCS\\OLD\\NOTE.TXT", "\\DOCS\\A.TXT", "\\EMPTY"}));
}

TEST_F(CliTreeImage, ListOfAFileListsThatFileAlone) {
    for (const char* flag : {"", "-R"}) {
        std::vector<std::string> args{"list", imagePath().string(), "docs/old/note.txt"};
        // The empty flag stands for a run without -R; passing it on would add an empty argument
        // instead.
        if (*flag)
            args.push_back(flag);
        CommandResult result = runCli(args);
        // The path is typed in lower case with slashes, but the listing shows the stored name with
        // backslashes.
        EXPECT_EQ(result.out, std::string("f\t1500\t") + kStamp + "\t\\DOCS\\OLD\\NOTE.TXT\n")
            << flag;
    }
}

TEST_F(CliTreeImage, ListOfAnEmptyFolderPrintsNothing) {
    CommandResult result = runCli({"list", imagePath().string(), "EMPTY", "-R"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    auto json =
        nlohmann::json::parse(runCli({"list", imagePath().string(), "EMPTY", "--json"}).out);
    // JSON output stays a valid document for an empty folder: an empty array, where the text form
    // prints nothing.
    EXPECT_EQ(json, nlohmann::json::array());
}

TEST_F(CliTreeImage, ListJsonGivesEveryFieldOfEachEntry) {
    CommandResult result = runCli({"list", imagePath().string(), "DOCS", "--json", "-R"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto rows = nlohmann::json::parse(result.out);
    ASSERT_EQ(rows.size(), 3u);
    // Date and time are the raw 16-bit values, 22927 and 17480, next to the readable stamp.
    // addEntry sets no creation or access time; created is expected to equal the modified stamp
    // and accessed to be null. Without long names, the short path equals the path.
    EXPECT_EQ(rows[0], (nlohmann::json{{"path", "\\DOCS\\OLD"},
                                       {"name", "OLD"},
                                       {"shortPath", "\\DOCS\\OLD"},
                                       {"shortName", "OLD"},
                                       {"kind", "folder"},
                                       {"size", 0},
                                       {"date", dosDate(2024, 12, 15)},
                                       {"time", dosTime(8, 34, 16)},
                                       {"modified", kStamp},
                                       {"attributes", ""},
                                       {"created", kStamp},
                                       {"accessed", nullptr}}));
    EXPECT_EQ(rows[1].at("kind"), "file");
    EXPECT_EQ(rows[1].at("size"), 1500);
    EXPECT_EQ(rows[2].at("path"), "\\DOCS\\A.TXT");
}

struct StampCase {
    std::string name;
    uint16_t date;
    uint16_t time;
    std::string shown; // "-" when the Modified column stays empty
};

void PrintTo(const StampCase& row, std::ostream* out) {
    *out << row.name;
}

class CliListStamp : public testing::TestWithParam<StampCase> {};

// Whatever the readable column shows, JSON must still give the raw date and time unchanged. A
// stamp shown as "-" in the text is null in JSON.
TEST_P(CliListStamp, ShowsTheStampOrADash) {
    TempDir dir;
    DiskImage image;
    addEntry(image.root, u"F.TXT", false, "x", GetParam().date, GetParam().time);
    saveImage(image, dir / "stamp.img");
    CommandResult result = runCli({"list", (dir / "stamp.img").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "f\t1\t" + GetParam().shown + "\t\\F.TXT\n");
    auto rows = nlohmann::json::parse(runCli({"list", (dir / "stamp.img").string(), "--json"}).out);
    EXPECT_EQ(rows.at(0).at("date"), GetParam().date);
    EXPECT_EQ(rows.at(0).at("time"), GetParam().time);
    if (GetParam().shown == "-")
        EXPECT_TRUE(rows.at(0).at("modified").is_null());
    else
        EXPECT_EQ(rows.at(0).at("modified"), GetParam().shown);
}

// 0x0021 is year 0, month 1, day 1, hence 1980-01-01, and 2107 is the last year that seven bits
// counted from 1980 can hold. The odd values all fit their bit fields: hour 24 fits in five bits
// and minute 60 in six, so they reach the tool as written.
INSTANTIATE_TEST_SUITE_P(
    Table, CliListStamp,
    testing::Values(StampCase{"first_dos_day", 0x0021, 0, "1980-01-01 00:00:00"},
                    StampCase{"last_second_of_2003", dosDate(2003, 12, 31), dosTime(23, 59, 58),
                              "2003-12-31 23:59:58"},
                    StampCase{"last_dos_year", dosDate(2107, 12, 31), 0, "2107-12-31 00:00:00"},
                    StampCase{"date_zero", 0, dosTime(10, 0, 0), "-"},
                    StampCase{"month_zero", dosDate(2020, 0, 5), 0, "-"},
                    StampCase{"month_thirteen", dosDate(2020, 13, 5), 0, "-"},
                    StampCase{"day_zero", dosDate(2020, 5, 0), 0, "-"},
                    StampCase{"hour_twenty_four", dosDate(2020, 5, 5), dosTime(24, 0, 0), "-"},
                    // The column is only left empty for the cases above; other odd values show.
                    StampCase{"minute_sixty_shows", dosDate(2020, 5, 5), dosTime(1, 60, 0),
                              "2020-05-05 01:60:00"},
                    StampCase{"thirtieth_of_february_shows", dosDate(2021, 2, 30), 0,
                              "2021-02-30 00:00:00"}),
    [](const auto& row) { return row.param.name; });

struct LookupCase {
    std::string name;
    std::string path;
    std::string firstLine; // of `list PATH`; "" for a path that is not in the image
};

void PrintTo(const LookupCase& row, std::ostream* out) {
    *out << row.name;
}

// CliTreeImage is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class CliPathLookup : public CliTreeImage, public testing::WithParamInterface<LookupCase> {};

TEST_P(CliPathLookup, FindsEntriesByFoldedShortNamesWithEitherSeparator) {
    CommandResult result = runCli({"list", imagePath().string(), GetParam().path});
    // An empty firstLine marks a path that must not be found. The error repeats the path as it was
    // typed, without folding its case or separators.
    if (GetParam().firstLine.empty()) {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "kestrine-cli: " + GetParam().path + " is not in the image\n");
        return;
    }
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines = splitLines(result.out);
    ASSERT_FALSE(lines.empty());
    // For a folder the first line is its first child, so "DOCS" is expected to give \DOCS\OLD; for
    // a file it is the file itself.
    EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1), GetParam().firstLine);
}

// Lookup goes one component at a time: NOTE.TXT is not found from the root although it exists
// deeper down, and README does not match README.TXT. A "." component is looked up as a name and so
// is missing.
INSTANTIATE_TEST_SUITE_P(Table, CliPathLookup,
                         testing::Values(LookupCase{"backslash_is_root", "\\", "\\README.TXT"},
                                         LookupCase{"slash_is_root", "/", "\\README.TXT"},
                                         LookupCase{"empty_is_root", "", "\\README.TXT"},
                                         LookupCase{"no_leading_separator", "DOCS", "\\DOCS\\OLD"},
                                         LookupCase{"leading_backslash", "\\DOCS", "\\DOCS\\OLD"},
                                         LookupCase{"lower_case_folds", "docs", "\\DOCS\\OLD"},
                                         LookupCase{"mixed_separators", "/docs\\Old/note.TXT",
                                                    "\\DOCS\\OLD\\NOTE.TXT"},
                                         LookupCase{"trailing_separator", "DOCS\\", "\\DOCS\\OLD"},
                                         LookupCase{"missing_in_root", "NOTE.TXT", ""},
                                         LookupCase{"missing_below_folder", "\\DOCS\\NOTE.TXT", ""},
                                         LookupCase{"below_a_file", "README.TXT/X", ""},
                                         LookupCase{"name_without_extension", "README", ""},
                                         LookupCase{"dot_component", "DOCS/./OLD", ""}),
                         [](const auto& row) { return row.param.name; });

TEST_F(CliTreeImage, CheckCountsFilesAndFoldersEverywhere) {
    CommandResult result = runCli({"check", imagePath().string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Nested entries count too: the files are README.TXT, NOTE.TXT and A.TXT, the folders DOCS,
    // OLD and EMPTY. The root is not counted.
    EXPECT_EQ(result.out, "ok: 1440, 3 file(s), 3 folder(s)\n");
}

struct DamageCase {
    std::string name;
    std::function<void(const std::filesystem::path&)> damage; // applied to a blank 1440 image
    std::string message;                                      // %s is the image path
};

void PrintTo(const DamageCase& row, std::ostream* out) {
    *out << row.name;
}

class CliCheckDamage : public testing::TestWithParam<DamageCase> {};

// Each case starts from a blank image that the tool made itself, so the damage is the one thing
// wrong with it. All three commands must fail with the same message and print nothing on standard
// output.
TEST_P(CliCheckDamage, FailsWithTheReadersMessage) {
    TempDir dir;
    auto image = dir / "damaged.img";
    ASSERT_EQ(runCli({"new", image.string()}).exitCode, 0);
    GetParam().damage(image);
    std::string message = GetParam().message;
    // The message of every case must contain %s: without it find returns npos and replace throws.
    // Only the first %s is filled in.
    message.replace(message.find("%s"), 2, image.string());
    for (const char* command : {"check", "info", "list"}) {
        CommandResult result = runCli({command, image.string()});
        EXPECT_EQ(result.exitCode, 1) << command;
        EXPECT_EQ(result.out, "") << command;
        EXPECT_EQ(result.err, "kestrine-cli: " + message + "\n") << command;
    }
}

// In the truncated case 1,000,000 bytes hold 1953 whole sectors of 512 bytes, with the remainder
// dropped, while the boot sector still says 2880.
INSTANTIATE_TEST_SUITE_P(
    Table, CliCheckDamage,
    testing::Values(
        DamageCase{"missing_file", [](const auto& path) { std::filesystem::remove(path); },
                   "Cannot open %s: No such file or directory"},
        DamageCase{"too_small", [](const auto& path) { std::filesystem::resize_file(path, 16895); },
                   "%s is too small to be a floppy image"},
        DamageCase{"truncated",
                   [](const auto& path) { std::filesystem::resize_file(path, 1000000); },
                   "%s is truncated: the boot sector describes 2880 sectors but the file holds "
                   "1953"},
        DamageCase{"not_fat",
                   [](const auto& path) {
                       std::string bytes = fileText(path);
                       // 3,072 bytes per sector: no sector size a FAT disk has.
                       bytes[11] = 0;
                       // The sector size is stored low byte first, so 0 and 12 read as 12 * 256 =
                       // 3072.
                       bytes[12] = 12;
                       // The whole file is written back at its old length, so the image is
                       // rejected for its contents and not for its size.
                       std::ofstream(path, std::ios::binary) << bytes;
                   },
                   "%s is not a FAT floppy image"}),
    [](const auto& row) { return row.param.name; });

} // namespace
} // namespace kestrine::test
