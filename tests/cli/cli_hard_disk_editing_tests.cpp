// Every editing command on the volumes of a disk that the peers made: sfdisk
// wrote the table, mkfs.fat --offset the volumes, mcopy the files. After each
// command fsck.fat finds the volume clean, mdir shows exactly the change, and
// no byte outside the edited volume moved (boot code, the other partition, the
// gaps between them, a VHD footer), nor the file's size.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "cli/cli_harness.h"
#include "support/raw_disk.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

namespace fs = std::filesystem;

// The partition table and mkfs.fat --offset count in these sectors, while mtools, dd and the
// comparisons here count in bytes.
constexpr uint64_t kSector = 512;
// MTOOLS_SKIP_CHECK turns off mtools' own sanity checks of the volume. The fixed locale keeps
// messages and file names in the form that listing() parses.
const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"};

// One partition and the volume inside it. The byte range is half open: a volume at sector 63 with
// 20000 sectors has offset() 63 * 512 = 32256 and end() 20063 * 512 = 10272256, the first byte
// that no longer belongs to it.
struct Volume {
    unsigned number;
    uint64_t start; // sector
    uint64_t sectors;
    unsigned fatBits;
    std::string label;

    uint64_t offset() const { return start * kSector; }
    uint64_t end() const { return (start + sectors) * kSector; }
};

// A DOS-style FAT16 partition at sector 63 and an aligned FAT32 one after a gap.
const Volume kFat16{1, 63, 20000, 16, "DATA"};
const Volume kFat32{2, 22528, 70000, 32, "SYSTEM"};
// 48 MiB are 98304 sectors. kFat32 ends at sector 92528, so 5776 sectors remain behind it, and a
// stray write past the last volume has somewhere to show.
constexpr uint64_t kDiskBytes = 48ull << 20;

// The whole disk in one read (fileText goes byte by byte).
std::string diskBytes(const std::string& path) {
    std::string bytes(size_t(fs::file_size(path)), '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

// The same seed gives the same bytes on every run, since the standard fixes the sequence of
// mt19937. Each number gives one byte, its lowest. Different seeds keep files apart, so that
// swapped contents are noticed.
std::string randomText(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string text(count, '\0');
    for (char& c : text)
        c = char(generator());
    return text;
}

// What mdir shows of a volume: "label", "serial" and, for each entry, its path
// ("/DOCS/NOTE.TXT", long names where there are) with its 8.3 name, size, date
// and time. The OEM string, which mdir does not show, is read from the boot sector.
using Listing = std::map<std::string, std::string>;

// An expected value that only says the size ("<DIR>" for a folder): the entry
// is new, so its date is the host's or the clock's.
std::string newEntry(const std::string& size) {
    // expectListing looks for the leading "?" and then compares only the size. An 8.3 name cannot
    // contain that character, so the mark is not mistaken for the details of an entry.
    return "?" + size;
}

// The first 12 columns hold the 8.3 name (8 for the name, a blank, 3 for the extension), and the
// next word is the size. "README   TXT        8 ..." gives "8", and a line of 12 columns or fewer
// gives an empty string.
std::string sizeField(const std::string& details) {
    std::istringstream fields(details.size() > 12 ? details.substr(12) : std::string());
    std::string size;
    fields >> size;
    return size;
}

// Holds a temporary folder with the source files and the disk image. makeDisk has to run first,
// since listing, expectClean and contents all read the image it leaves. The methods are const
// because what they change lies on the host's disk and not in the object.
class HardDiskEditing {
public:
    // in/ goes onto every volume, gap/ and frag/ produce a fragmented file, and new/ is what the
    // add rows bring in. The sizes under new/ and that of README.TXT appear again as expected
    // values in editRows, so they have to change together.
    HardDiskEditing() {
        dir_.writeFile("in/README.TXT", "read me\n");
        dir_.writeFile("in/Long File Name.txt", randomText(3000, 1));
        dir_.writeFile("in/DOCS/NOTE.TXT", randomText(5000, 2));
        dir_.writeFile("in/DOCS/SUB/DEEP.BIN", randomText(70000, 3));
        dir_.writeFile("gap/gap.bin", randomText(6000, 4));
        dir_.writeFile("gap/keep.bin", randomText(3000, 5));
        dir_.writeFile("frag/Fragmented file.bin", randomText(60000, 6));
        dir_.writeFile("new/Added File.txt", randomText(20000, 7));
        dir_.writeFile("new/New Tree/inner one.txt", randomText(1234, 8));
        dir_.writeFile("new/New Tree/SUB/X.BIN", randomText(40000, 9));
    }

    std::string disk() const { return (dir_ / "disk.img").string(); }
    const TempDir& dir() const { return dir_; }

    // A disk of the volumes, its boot code area and the gaps filled with noise
    // so that a stray write shows, optionally made a fixed VHD.
    void makeDisk(const std::vector<Volume>& volumes, uint64_t bytes, bool vhd) const {
        // The file is created empty and then grown, so everything that is not written later reads
        // as zero.
        std::ofstream(disk(), std::ios::binary).close();
        fs::resize_file(disk(), bytes);
        std::string script = "label: dos\n";
        for (const Volume& volume : volumes) {
            // The partition types for FAT12, FAT16 and FAT32 with LBA addressing, in the
            // hexadecimal form that sfdisk takes.
            const char* type = volume.fatBits == 12 ? "1" : volume.fatBits == 16 ? "6" : "c";
            script += "start=" + std::to_string(volume.start) +
                      ", size=" + std::to_string(volume.sectors) + ", type=" + type + "\n";
        }
        const CommandResult sfdisk = runCommand({"sfdisk", "-q", disk()}, script);
        ASSERT_EQ(sfdisk.exitCode, 0) << sfdisk.err;
        {
            // The inner block closes the stream, and so flushes the noise, before mkfs.fat and
            // mtools open the same file.
            std::fstream file(disk(), std::ios::binary | std::ios::in | std::ios::out);
            auto noise = [&](uint64_t from, uint64_t to, unsigned seed) {
                const std::string text = randomText(size_t(to - from), seed);
                file.seekp(std::streamoff(from));
                file.write(text.data(), std::streamsize(text.size()));
            };
            // The noise ends at byte 440 because the disk signature and the four partition entries
            // follow in the same sector and must survive.
            noise(0, 440, 11); // boot code
            uint64_t from = kSector;
            for (const Volume& volume : volumes) {
                // Fills the space from the end of the last volume to the start of this one: for
                // kFat16 bytes 512 to 32256, for kFat32 bytes 10272256 to 11534336. The volumes
                // must be in ascending order and must not overlap, because the length is an
                // unsigned difference. The start serves as the seed, so each gap gets its own
                // bytes.
                noise(from, volume.offset(), unsigned(from));
                from = volume.end();
            }
            noise(from, bytes, unsigned(from));
        }
        // A fatal assertion only leaves the function it stands in. The wrapper makes a failure
        // inside formatAndFill end makeDisk as well.
        for (const Volume& volume : volumes)
            ASSERT_NO_FATAL_FAILURE(formatAndFill(volume));
        // The footer comes last, behind the finished disk, so the volumes keep their offsets. The
        // image keeps its name too, and the same checks work on both kinds of disk.
        if (vhd) {
            RawDisk raw(0);
            const std::string whole = diskBytes(disk());
            raw.bytes().assign(whole.begin(), whole.end());
            raw.appendVhdFooter(2);
            raw.save(disk());
        }
    }

    // mtools takes the place of a volume as a byte offset after "@@", so kFat16 becomes
    // "disk.img@@32256".
    static std::string at(const std::string& image, const Volume& volume) {
        return image + "@@" + std::to_string(volume.offset());
    }

    // A failure ends only this helper and not its caller. It is still recorded, and the
    // ASSERT_NO_FATAL_FAILURE around formatAndFill then stops the test.
    void mtools(const std::vector<std::string>& args) const {
        const CommandResult result = runCommand(args, {}, kMtoolsEnv);
        ASSERT_EQ(result.exitCode, 0) << args[0] << ": " << result.err;
    }

    // mkfs.fat, the files of in/, and a file that a deleted one's gap splits.
    void formatAndFill(const Volume& volume) const {
        std::vector<std::string> mkfs = {"mkfs.fat", "-F", std::to_string(volume.fatBits), "-n",
                                         volume.label};
        if (volume.fatBits == 32)
            mkfs.insert(mkfs.end(), {"-s", "1"}); // enough clusters for FAT32 in 35 MB
        // The offset is given in sectors but the size in blocks of 1024 bytes, hence the halving:
        // 20000 sectors become 10000 blocks.
        mkfs.insert(mkfs.end(), {"--offset", std::to_string(volume.start), disk(),
                                 std::to_string(volume.sectors / 2)});
        const CommandResult made = runCommand(mkfs);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const std::string target = at(disk(), volume);
        std::vector<std::string> copy = {"mcopy", "-s", "-i", target};
        for (const char* item : {"README.TXT", "Long File Name.txt", "DOCS"})
            copy.push_back((dir_ / "in" / item).string());
        copy.push_back("::/");
        mtools(copy);
        // keep.bin is copied right after gap.bin and stays when that is deleted. The hole is 6000
        // bytes long, so the file of 60000 bytes copied at the end begins there and has to go on
        // behind keep.bin.
        mtools({"mcopy", "-i", target, (dir_ / "gap/gap.bin").string(),
                (dir_ / "gap/keep.bin").string(), "::/"});
        mtools({"mdel", "-i", target, "::/gap.bin"});
        if (volume.fatBits == 32) {
            // mtools goes on from FAT32's next-free hint; without one it fills the gap.
            const std::string whole = diskBytes(disk());
            // Bytes 48 and 49 of a FAT32 boot sector hold the number of the FSInfo sector, low
            // byte first: 01 00 gives 1. The casts to uint8_t keep a byte above 0x7F from turning
            // negative.
            const auto fsInfo =
                uint8_t(whole[volume.offset() + 48]) | uint8_t(whole[volume.offset() + 49]) << 8;
            std::fstream file(disk(), std::ios::binary | std::ios::in | std::ios::out);
            // The next-free hint lies 492 bytes into the FSInfo sector, and all bits set means
            // that it is unknown. With FSInfo in sector 1 of kFat32 this seeks to 11534336 + 512 +
            // 492 = 11535340.
            file.seekp(std::streamoff(volume.offset() + uint64_t(fsInfo) * kSector + 492));
            file.write("\xFF\xFF\xFF\xFF", 4);
        }
        mtools({"mcopy", "-i", target, (dir_ / "frag/Fragmented file.bin").string(), "::/"});
    }

    // Goes through mdir's recursive output line by line and remembers the folder whose header came
    // last, since the entry lines carry only their own name. It uses EXPECT and not ASSERT because
    // a function that returns a value cannot hold a fatal assertion.
    Listing listing(const Volume& volume) const {
        const CommandResult result =
            runCommand({"mdir", "-/", "-a", "-i", at(disk(), volume), "::"}, {}, kMtoolsEnv);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        Listing listing;
        std::string folder;
        for (const std::string& line : splitLines(result.out)) {
            const std::string volumeIs = " Volume in drive : is ";
            if (line.rfind(volumeIs, 0) == 0) {
                std::string label = line.substr(volumeIs.size());
                // When the text is all blanks, find_last_not_of returns npos, and npos + 1 wraps
                // to 0, so the whole string is erased. The other trims here rely on the same.
                label.erase(label.find_last_not_of(' ') + 1);
                listing["label"] = label;
            } else if (line == " Volume in drive : has no label") {
                listing["label"] = "";
            } else if (line.rfind(" Volume Serial Number is ", 0) == 0) {
                listing["serial"] = line.substr(25);
            } else if (line.rfind("Directory for ::", 0) == 0) {
                // "Directory for ::" has 16 characters, so "Directory for ::/DOCS" leaves "/DOCS".
                // The root's "/" is emptied, or its entries would get keys with two slashes.
                folder = line.substr(16);
                if (folder == "/")
                    folder.clear();
            } else if (!line.empty() && line[0] != ' ' && line.rfind("Total files", 0) != 0) {
                // Entry lines have fixed columns: the name in 0 to 7, the extension in 9 to 11 and
                // a long name from 42 on. "MEMO     TXT" gives MEMO and TXT.
                std::string shortName = line.substr(0, 8);
                shortName.erase(shortName.find_last_not_of(' ') + 1);
                std::string extension = line.substr(9, 3);
                extension.erase(extension.find_last_not_of(' ') + 1);
                if (shortName == "." || shortName == "..")
                    continue;
                const std::string name =
                    line.size() > 42 ? line.substr(42)
                                     : shortName + (extension.empty() ? "" : "." + extension);
                // Stops before the long name, which is already part of the key. The 8.3 name,
                // size, date and time remain to be compared.
                std::string details = line.substr(0, std::min<size_t>(line.size(), 40));
                details.erase(details.find_last_not_of(' ') + 1);
                listing[folder + "/" + name] = details;
            }
        }
        // The OEM string is the 8 bytes after the 3-byte jump at the start of the boot sector.
        std::string oem(8, '\0');
        std::ifstream file(disk(), std::ios::binary);
        file.seekg(std::streamoff(volume.offset() + 3));
        file.read(oem.data(), std::streamsize(oem.size()));
        listing["oem"] = oem;
        return listing;
    }

    // fsck.fat -n on the volume copied out with dd.
    void expectClean(const Volume& volume) const {
        const fs::path copy = dir_ / "volume-copy.img";
        // The two iflag values make skip and count mean bytes. The volume can then start at any
        // sector, such as 63, although dd reads in blocks of 1 MiB.
        const CommandResult dd =
            runCommand({"dd", "if=" + disk(), "of=" + copy.string(), "bs=1M",
                        "iflag=skip_bytes,count_bytes", "skip=" + std::to_string(volume.offset()),
                        "count=" + std::to_string(volume.end() - volume.offset()), "status=none"});
        ASSERT_EQ(dd.exitCode, 0) << dd.err;
        const CommandResult fsck = checkWithFsck(copy);
        EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
        EXPECT_EQ(fsckProblems(fsck), std::vector<std::string>()) << fsck.out;
        fs::remove(copy);
    }

    // Every file of the volume as mcopy copies it out.
    std::map<std::string, std::string> contents(const Volume& volume,
                                                const std::string& name) const {
        const fs::path out = dir_ / ("contents-" + name);
        fs::create_directories(out);
        const CommandResult copied = runCommand(
            {"mcopy", "-s", "-n", "-i", at(disk(), volume), "::/*", out.string()}, {}, kMtoolsEnv);
        EXPECT_EQ(copied.exitCode, 0) << copied.err;
        std::map<std::string, std::string> files;
        // hostTree ends folders with "/", and only files have contents to compare. An empty folder
        // is therefore not seen here, but listing() shows it.
        for (const std::string& item : hostTree(out)) {
            if (item.back() != '/')
                files[item] = fileText(out / item);
        }
        // The folder is removed so that a later call with the same name does not pick up files of
        // an earlier volume.
        fs::remove_all(out);
        return files;
    }

private:
    TempDir dir_;
};

// `before` changed by a row into what mdir must show after its command.
using Change = std::function<void(Listing&)>;

// Removes an entry and everything under it. The slash is added before the prefix is compared, so
// "/DOCS" takes "/DOCS/NOTE.TXT" along but would leave "/DOCS2" alone. erase returns the next
// position, which is why the loop header does not advance.
void eraseBelow(Listing& listing, const std::string& path) {
    for (auto it = listing.begin(); it != listing.end();) {
        if (it->first == path || it->first.rfind(path + "/", 0) == 0)
            it = listing.erase(it);
        else
            ++it;
    }
}

void expectListing(const Listing& expected, const Listing& actual, const std::string& where) {
    std::vector<std::string> expectedKeys;
    std::vector<std::string> actualKeys;
    for (const auto& item : expected)
        expectedKeys.push_back(item.first);
    for (const auto& item : actual)
        actualKeys.push_back(item.first);
    // The keys are compared first and fatally. A missing or extra entry is reported as such, and
    // actual.at(key) below cannot throw.
    ASSERT_EQ(expectedKeys, actualKeys) << where;
    for (const auto& [key, value] : expected) {
        const std::string& shown = actual.at(key);
        if (!value.empty() && value[0] == '?')
            EXPECT_EQ(sizeField(shown), value.substr(1)) << where << ": " << key;
        else
            EXPECT_EQ(shown, value) << where << ": " << key;
    }
}

struct EditRow {
    const char* name;
    // The command's arguments; "IMAGE" is the disk, "HOST/..." a file of the test folder.
    std::vector<std::string> args;
    // Gets the listing taken before the command and turns it into the one expected afterwards.
    Change change;
    bool keepsContents = false; // every file keeps its bytes (checked with mcopy)
};

// Runs the row's command on one volume of the disk and checks everything.
void expectEdit(const HardDiskEditing& disk, const Volume& volume, const EditRow& row) {
    const std::string where =
        row.name + std::string(" on partition ") + std::to_string(volume.number);
    const std::string before = diskBytes(disk.disk());
    Listing expected = disk.listing(volume);
    std::map<std::string, std::string> files;
    if (row.keepsContents)
        files = disk.contents(volume, "before");
    // A freshly filled volume gives 11 items: label, serial, OEM string and 8 files and folders.
    // The check keeps a listing that parsed almost nothing from agreeing with another one just as
    // empty.
    ASSERT_GT(expected.size(), 8u) << where;
    // Must follow the readings above, because it overwrites the listing taken before the command.
    row.change(expected);

    std::vector<std::string> args;
    for (const std::string& arg : row.args) {
        if (arg == "IMAGE")
            args.push_back(disk.disk());
        else if (arg.rfind("HOST/", 0) == 0)
            args.push_back((disk.dir() / arg.substr(5)).string());
        else
            args.push_back(arg);
    }
    args.insert(args.end(), {"--partition", std::to_string(volume.number)});
    const CommandResult result = runCli(args);
    ASSERT_EQ(result.exitCode, 0) << where << ": " << result.err;

    const std::string after = diskBytes(disk.disk());
    ASSERT_EQ(after.size(), before.size()) << where;
    // Compared inside EXPECT_TRUE and not with EXPECT_EQ, so that a failure does not print a disk
    // of many megabytes. The edited volume itself is left out here and is judged by fsck.fat and
    // mdir.
    EXPECT_TRUE(after.compare(0, volume.offset(), before, 0, volume.offset()) == 0)
        << where << ": a byte before the volume changed";
    EXPECT_TRUE(after.compare(volume.end(), std::string::npos, before, volume.end(),
                              std::string::npos) == 0)
        << where << ": a byte after the volume changed";
    // Some rows change little or nothing in the listing. Without this check a defrag that did
    // nothing would pass, as its expected listing equals the old one.
    EXPECT_NE(after, before) << where << ": nothing was written";
    disk.expectClean(volume);
    expectListing(expected, disk.listing(volume), where);
    if (row.keepsContents) {
        EXPECT_TRUE(disk.contents(volume, "after") == files) << where;
    }
}

// The rows for both suites. Each starts from a newly made disk, so no row depends on another.
// Every lambda names just what its command may change, and whatever it leaves alone must stay
// exactly as mdir showed it before.
const std::vector<EditRow>& editRows() {
    static const std::vector<EditRow> rows = {
        {"add_file",
         {"add", "IMAGE", "HOST/new/Added File.txt"},
         [](Listing& l) { l["/Added File.txt"] = newEntry("20000"); }},
        {"add_folder_tree",
         {"add", "IMAGE", "HOST/new/New Tree", "--to", "DOCS"},
         [](Listing& l) {
             l["/DOCS/New Tree"] = newEntry("<DIR>");
             l["/DOCS/New Tree/inner one.txt"] = newEntry("1234");
             l["/DOCS/New Tree/SUB"] = newEntry("<DIR>");
             l["/DOCS/New Tree/SUB/X.BIN"] = newEntry("40000");
         }},
        {"mkdir",
         {"mkdir", "IMAGE", "DOCS/SUB/Fresh Folder"},
         [](Listing& l) { l["/DOCS/SUB/Fresh Folder"] = newEntry("<DIR>"); }},
        {"rm_file",
         {"rm", "IMAGE", "Long File Name.txt"},
         [](Listing& l) { eraseBelow(l, "/Long File Name.txt"); }},
        {"rm_folder", {"rm", "IMAGE", "DOCS"}, [](Listing& l) { eraseBelow(l, "/DOCS"); }},
        {"rename_long",
         {"rename", "IMAGE", "README.TXT", "A much longer name.text"},
         [](Listing& l) {
             eraseBelow(l, "/README.TXT");
             // Only the size is fixed, the 8 bytes of README.TXT. The details of a long-named
             // entry begin with its generated 8.3 name, which the row does not predict.
             l["/A much longer name.text"] = newEntry("8");
         }},
        {"rename_short",
         {"rename", "IMAGE", "DOCS/NOTE.TXT", "MEMO.TXT"},
         [](Listing& l) {
             // Takes over everything behind the 12 columns of the 8.3 name, so the rename must
             // keep size, date and time.
             const std::string details = l.at("/DOCS/NOTE.TXT");
             eraseBelow(l, "/DOCS/NOTE.TXT");
             l["/DOCS/MEMO.TXT"] = "MEMO     TXT" + details.substr(12);
         }},
        {"label_set", {"label", "IMAGE", "NEWLABEL"}, [](Listing& l) { l["label"] = "NEWLABEL"; }},
        {"label_clear", {"label", "IMAGE", "--clear"}, [](Listing& l) { l["label"] = ""; }},
        {"boot_serial",
         {"boot", "IMAGE", "--serial", "1234ABCD"},
         [](Listing& l) { l["serial"] = "1234-ABCD"; }},
        {"boot_oem",
         {"boot", "IMAGE", "--oem", "KESTRINE"},
         [](Listing& l) { l["oem"] = "KESTRINE"; }},
        {"defrag", {"defrag", "IMAGE", "--force"}, [](Listing&) {}, true},
    };
    return rows;
}

// mdel is needed for the gap that splits the fragmented file, and sfdisk for the partition table.
bool havePeers() {
    return havePeerTools() && haveProgram("sfdisk") && haveProgram("mdel");
}

struct EditCase {
    EditRow row;
    bool vhd;
};

// GoogleTest finds PrintTo through the namespace of its argument. Without it a failing case would
// be shown as the raw bytes of the struct.
void PrintTo(const EditRow& row, std::ostream* out) {
    *out << row.name;
}

void PrintTo(const EditCase& edit, std::ostream* out) {
    *out << edit.row.name << (edit.vhd ? " in a VHD" : "");
}

// Test names must be unique and may hold only letters, digits and underscores. The suffix
// separates the rows that run on both kinds of disk.
std::string caseName(const testing::TestParamInfo<EditCase>& info) {
    return std::string(info.param.row.name) + (info.param.vhd ? "_vhd" : "_raw");
}

class CliHardDiskEditing : public testing::TestWithParam<EditCase> {
protected:
    void SetUp() override {
        if (!havePeers())
            GTEST_SKIP() << "mkfs.fat, fsck.fat, mtools or sfdisk missing";
    }
    HardDiskEditing disk_;
};

TEST_P(CliHardDiskEditing, ChangesOnlyWhatTheCommandSays) {
    ASSERT_NO_FATAL_FAILURE(disk_.makeDisk({kFat16, kFat32}, kDiskBytes, GetParam().vhd));
    // The FAT32 volume is edited on the disk that the FAT16 edit left. expectEdit reads the disk
    // anew each time, so the first change counts as given and must outlast the second.
    for (const Volume& volume : {kFat16, kFat32})
        ASSERT_NO_FATAL_FAILURE(expectEdit(disk_, volume, GetParam().row));
}

std::vector<EditCase> editCases() {
    // In a VHD the volumes lie as on the raw disk; a few commands show that
    // the footer after them stays.
    std::vector<EditCase> cases;
    for (const EditRow& row : editRows())
        cases.push_back({row, false});
    for (const EditRow& row : editRows()) {
        // The 12 rows on a raw disk and these 4 in a VHD make 16 cases.
        for (const char* name : {"add_folder_tree", "rm_folder", "label_set", "defrag"}) {
            if (std::string_view(row.name) == name)
                cases.push_back({row, true});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Commands, CliHardDiskEditing, testing::ValuesIn(editCases()), caseName);

// A FAT12 volume in a partition, between noise and a FAT16 partition.
class CliHardDiskFat12Editing : public testing::TestWithParam<EditRow> {
protected:
    void SetUp() override {
        if (!havePeers())
            GTEST_SKIP() << "mkfs.fat, fsck.fat, mtools or sfdisk missing";
    }
    HardDiskEditing disk_;
};

TEST_P(CliHardDiskFat12Editing, ChangesOnlyWhatTheCommandSays) {
    // The FAT12 volume fills sectors 2048 to 10239, noise follows up to 12287, and the second
    // volume ends at 32287, below the 32768 sectors of 16 MiB. Only the first is edited, and the
    // second is there to show a write that goes too far.
    const Volume fat12{1, 2048, 8192, 12, "SMALL"};
    const Volume after{2, 12288, 20000, 16, "AFTER"};
    ASSERT_NO_FATAL_FAILURE(disk_.makeDisk({fat12, after}, 16 << 20, false));
    ASSERT_NO_FATAL_FAILURE(expectEdit(disk_, fat12, GetParam()));
}

std::vector<EditRow> fat12Rows() {
    std::vector<EditRow> rows;
    for (const EditRow& row : editRows()) {
        for (const char* name : {"add_file", "add_folder_tree", "mkdir", "rm_file", "rm_folder"}) {
            // Rows are picked by name, so one renamed in editRows simply drops out of this list,
            // without an error.
            if (std::string_view(row.name) == name)
                rows.push_back(row);
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Commands, CliHardDiskFat12Editing, testing::ValuesIn(fat12Rows()),
                         RowName());

// A command that changes nothing writes nothing: not a byte, not the time.
TEST(CliHardDiskEditingNothing, SameLabelOemAndNameWriteNothing) {
    if (!havePeers())
        GTEST_SKIP() << "mkfs.fat, fsck.fat, mtools or sfdisk missing";
    HardDiskEditing disk;
    ASSERT_NO_FATAL_FAILURE(disk.makeDisk({kFat16, kFat32}, kDiskBytes, false));
    const std::string before = diskBytes(disk.disk());
    struct stat info {};
    ASSERT_EQ(::stat(disk.disk().c_str(), &info), 0);
    for (const Volume& volume : {kFat16, kFat32}) {
        const std::string number = std::to_string(volume.number);
        // Each command sets what is already there: the volume's own label, the OEM string that
        // mkfs.fat writes, and the name the file already has.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"label", disk.disk(), volume.label},
              std::vector<std::string>{"boot", disk.disk(), "--oem", "mkfs.fat"},
              std::vector<std::string>{"rename", disk.disk(), "README.TXT", "README.TXT"}}) {
            std::vector<std::string> run = args;
            run.insert(run.end(), {"--partition", number});
            const CommandResult result = runCli(run);
            EXPECT_EQ(result.exitCode, 0) << args[0] << " on " << number << ": " << result.err;
        }
    }
    EXPECT_TRUE(diskBytes(disk.disk()) == before) << "a save of nothing wrote the disk";
    struct stat now {};
    ASSERT_EQ(::stat(disk.disk().c_str(), &now), 0);
    // Writing the same bytes again would pass the comparison above but move the modification time,
    // so seconds and nanoseconds are compared as well.
    EXPECT_EQ(now.st_mtim.tv_sec, info.st_mtim.tv_sec);
    EXPECT_EQ(now.st_mtim.tv_nsec, info.st_mtim.tv_nsec);
    // No journal file may be left beside the image either.
    for (const fs::path& item : fs::directory_iterator(disk.dir().path()))
        EXPECT_EQ(item.filename().string().rfind(".kestrine-journal", 0), std::string::npos);
}

} // namespace
} // namespace kestrine::test
