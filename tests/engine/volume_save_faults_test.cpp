// Saves of a FAT32 volume in place, stopped at their worst moments: a kill at
// every write (the next open rolls back to the old volume), a cancel from the
// progress report, and the bytes a one-file add writes into a large volume.
//
// "The old volume" means byte for byte except in clusters the old FAT marks
// free: new file data goes there before anything is journaled, which keeps the
// journal to the few sectors of structure a save changes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "engine/fat/disk_image.h"
#include "engine/fat/entry_names.h"
#include "engine/fat/image_writer.h"
#include "engine/fat/tree_editing.h"
#include "engine/fat/volume_label.h"
#include "engine/image_opening.h"
#include "engine/media/rollback_journal.h"
#include "engine/work_progress.h"
#include "support/host_faults.h"
#include "support/row_name.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;
using test::runCommand;
using test::u8;

const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"};

bool havePeers() {
    for (const char* tool : {"mkfs.fat", "fsck.fat", "mcopy", "mdir"}) {
        if (!test::haveProgram(tool))
            return false;
    }
    return true;
}

// The standard fixes mt19937's output, so a seed gives the same bytes in each run, and the
// different seeds used here make a file with another's content stand out.
std::vector<uint8_t> randomBytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(generator());
    return bytes;
}

// The whole image in one read: these volumes are tens of megabytes.
std::vector<uint8_t> readImage(const fs::path& path) {
    std::vector<uint8_t> bytes(size_t(fs::file_size(path)));
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// Reads a little-endian number of up to four bytes: 00 02 gives 0x0200 = 512. The range is not
// checked, so at + width must lie within bytes.
uint32_t le(const std::vector<uint8_t>& bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint32_t(bytes[at + i]) << (8 * i);
    return value;
}

// Where a FAT32 volume's clusters lie, read from its boot sector.
struct Fat32Layout {
    // Reads the boot sector's fields in dependency order, since each offset builds on the ones
    // before. With 512-byte sectors and 32 reserved sectors, for example, the first FAT starts at
    // byte 16384.
    explicit Fat32Layout(const std::vector<uint8_t>& bytes) {
        sectorBytes = le(bytes, 11, 2);
        clusterBytes = sectorBytes * bytes[13];
        fatOffset = uint64_t(le(bytes, 14, 2)) * sectorBytes;
        const uint64_t fatSectors = le(bytes, 36, 4);
        const uint64_t total = le(bytes, 32, 4);
        // A FAT32 root directory lives in ordinary clusters, so the data area begins right after
        // the last FAT copy.
        dataOffset = fatOffset + bytes[16] * fatSectors * sectorBytes;
        // The division rounds down; sectors too few to fill a cluster stay behind the last one as
        // a tail.
        clusters = uint32_t((total * sectorBytes - dataOffset) / clusterBytes);
    }
    uint32_t entry(const std::vector<uint8_t>& bytes, uint32_t cluster) const {
        // A FAT32 entry has 28 meaningful bits. The top four are reserved and masked off, so that
        // a free cluster reads as 0 whatever they hold.
        return le(bytes, size_t(fatOffset + uint64_t(cluster) * 4), 4) & 0x0FFFFFFF;
    }
    uint64_t clusterOffset(uint32_t cluster) const {
        // Cluster 2 is the first in the data area; smaller numbers would wrap around and must not
        // be passed.
        return dataOffset + uint64_t(cluster - 2) * clusterBytes;
    }

    uint64_t sectorBytes;
    uint64_t clusterBytes;
    uint64_t fatOffset;
    uint64_t dataOffset;
    uint32_t clusters;
};

// `now` is `old` except in clusters that the FAT of `old` marks free.
void expectOldExceptFreeClusters(const std::vector<uint8_t>& old, const std::vector<uint8_t>& now) {
    // The comparisons below read as many bytes from now as from old, so the sizes have to match
    // first.
    ASSERT_EQ(now.size(), old.size());
    const Fat32Layout layout(old);
    // Covers everything before the data area, FAT copies included, so old's FAT describes both
    // images from here on.
    ASSERT_EQ(std::memcmp(old.data(), now.data(), size_t(layout.dataOffset)), 0)
        << "the reserved sectors or a FAT changed";
    for (uint32_t cluster = 2; cluster < layout.clusters + 2; ++cluster) {
        if (layout.entry(old, cluster) == 0)
            continue;
        const uint64_t at = layout.clusterOffset(cluster);
        ASSERT_EQ(std::memcmp(old.data() + at, now.data() + at, size_t(layout.clusterBytes)), 0)
            << "cluster " << cluster << ", in use before the save, changed";
    }
    // The offset one past the last cluster is where the leftover sectors start; they belong to no
    // cluster and must not change either.
    const uint64_t tail = layout.clusterOffset(layout.clusters + 2);
    EXPECT_EQ(std::memcmp(old.data() + tail, now.data() + tail, size_t(old.size() - tail)), 0);
}

// tolower is undefined for negative values other than EOF, hence the cast: bytes of non-ASCII
// names may be negative as plain char.
std::string lowerCase(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Lists all folders recursively, hidden entries included, so that two equal listings mean the same
// tree as mtools sees it. A failed mdir is recorded, and its partial output is still returned.
std::string mdirListing(const fs::path& image) {
    const test::CommandResult result =
        runCommand({"mdir", "-/", "-a", "-i", image.string(), "::"}, {}, kMtoolsEnv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

// The -n option keeps fsck.fat from repairing the volume it judges. An indented line in the output
// also counts as a finding, even when the exit code is 0.
void expectFsckClean(const fs::path& image) {
    const test::CommandResult fsck = runCommand({"fsck.fat", "-n", image.string()});
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
    EXPECT_EQ(fsck.out.find("\n  "), std::string::npos) << fsck.out;
}

// Looks for names that begin with the journal prefix in the image's own folder; rfind with
// position 0 can match only at the start, so whatever follows the prefix does not matter.
bool noJournalBeside(const fs::path& image) {
    for (const auto& item : fs::directory_iterator(image.parent_path())) {
        if (item.path().filename().string().rfind(".kestrine-journal", 0) == 0)
            return false;
    }
    return true;
}

// A FAT32 volume of `megabytes` (sparse), formatted by mkfs.fat with
// `options` and holding a few files mcopy put there.
class Fat32OnFile {
public:
    // The empty file is stretched to its size before mkfs.fat runs, which formats what it finds:
    // 40 << 20 gives 41,943,040 bytes. Failures are EXPECTs because an ASSERT returns from its
    // function, which a constructor does not allow.
    Fat32OnFile(uint64_t megabytes, const std::vector<std::string>& options) {
        image_ = dir_ / "volume.img";
        std::ofstream(image_).close();
        fs::resize_file(image_, megabytes << 20);
        std::vector<std::string> mkfs = {"mkfs.fat", "-F", "32"};
        mkfs.insert(mkfs.end(), options.begin(), options.end());
        mkfs.insert(mkfs.end(), {"-n", "OLDLABEL", image_.string()});
        const test::CommandResult made = runCommand(mkfs);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        dir_.writeFile("old/existing file.txt", randomBytes(3000, 1));
        dir_.writeFile("old/Some Folder/inner.bin", randomBytes(9000, 2));
        const test::CommandResult copied = runCommand({"mcopy", "-s", "-i", image_.string(),
                                                       (dir_ / "old/existing file.txt").string(),
                                                       (dir_ / "old/Some Folder").string(), "::/"},
                                                      {}, kMtoolsEnv);
        EXPECT_EQ(copied.exitCode, 0) << copied.err;
        // These stay on the host as sources for the edits; the files under old are the ones
        // already in the volume.
        dir_.writeFile("new/first.txt", randomBytes(2000, 3));
        dir_.writeFile("new/A second, longer name.bin", randomBytes(5000, 4));
        dir_.writeFile("new/third.dat", randomBytes(700, 5));
    }

    const fs::path& image() const { return image_; }
    std::u16string path() const { return image_.u16string(); }
    const test::TempDir& dir() const { return dir_; }

private:
    test::TempDir dir_;
    fs::path image_;
};

// One change to save, made on a freshly loaded volume; false with a message
// when the change itself fails.
using Edit = std::function<bool(DiskImage&, const test::TempDir&, std::u16string&)>;

// The chain stops at the first step that fails, which leaves that step's message for the caller. A
// null folder ends it before anything is added.
bool addFilesAndFolder(DiskImage& image, const test::TempDir& dir, std::u16string& message) {
    DiskEntry* folder = createFolder(image, image.root, u"New Folder", message);
    return folder && addHostFile(image, *folder, (dir / "new/first.txt").u16string(), message) &&
           addHostFile(image, *folder, (dir / "new/A second, longer name.bin").u16string(),
                       message) &&
           addHostFile(image, image.root, (dir / "new/third.dat").u16string(), message);
}

// The clusters of the removed file are still in use in the old FAT: the new
// files must not be written there before the journal.
bool removeAndAdd(DiskImage& image, const test::TempDir& dir, std::u16string& message) {
    const auto existing =
        std::find_if(image.root.children.begin(), image.root.children.end(), [](const auto& child) {
            return shownName(*child, NamingOptions()) == u"existing file.txt";
        });
    // Reported as a failure of the edit, since the iterator must not be dereferenced at the end.
    if (existing == image.root.children.end()) {
        message = u"existing file.txt is not in the volume";
        return false;
    }
    removeEntry(image, **existing);
    return addFilesAndFolder(image, dir, message);
}

// Adds no file data, so this save consists of changes to the volume's structure alone.
bool changeLabel(DiskImage& image, const test::TempDir&, std::u16string& message) {
    return setLabelText(image, u"NEWLABEL", message);
}

// The expected texts must be in lower case, because the listing is lowered before they are looked
// up.
struct KillRow {
    const char* name;
    Edit edit;
    std::vector<std::string> shownAfter; // in mdir's listing once the save is done
};

void PrintTo(const KillRow& row, std::ostream* out) {
    *out << row.name;
}

class KilledVolumeSave : public testing::TestWithParam<KillRow> {
protected:
    void SetUp() override {
        if (!havePeers())
            GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    }

    // Saves the row's change in a child that dies at its `step`th write;
    // true when the save finished before that step came.
    bool saveKilledAt(const Fat32OnFile& volume, int step) const {
        // The child works on its own copy of the process, so the hook set there does not reach the
        // recovery and the loads that the parent does afterwards.
        const pid_t child = ::fork();
        if (child == 0) {
            int seen = 0;
            setHostFaultHook([&seen, step](HostOperation operation, const std::string&) {
                // Writes are counted from before the load, so one made by the load or the edit
                // would count too. _exit runs no destructors and no exit handlers, so nothing gets
                // the chance to tidy up a journal, just as in a real kill.
                if (operation == HostOperation::Write && ++seen == step)
                    ::_exit(99);
                return false;
            });
            DiskImage image;
            std::u16string message;
            // Three exit codes tell the parent what happened: 0 for a finished save, 1 for a load,
            // edit or save that failed by itself, 99 for the kill.
            const bool saved = load(image, volume.path(), message) &&
                               GetParam().edit(image, volume.dir(), message) &&
                               writeImageFile(image, volume.path(), message);
            if (!saved)
                std::fprintf(stderr, "%s\n", u8(message).c_str());
            ::_exit(saved ? 0 : 1);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        // Without this check a save that fails by itself would pass for a kill, and the loop would
        // go on testing nothing.
        EXPECT_NE(WEXITSTATUS(status), 1) << "the save itself failed";
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

TEST_P(KilledVolumeSave, AtEveryWriteTheNextOpenRollsBackToTheOldVolume) {
    // FAT32 needs at least 65,525 clusters. 40 MiB holds 81,920 sectors of 512 bytes, enough even
    // after the FATs take their share, but only with one sector per cluster.
    const Fat32OnFile volume(40, {"-s", "1", "-S", "512"});
    const std::vector<uint8_t> old = readImage(volume.image());
    const std::string oldListing = mdirListing(volume.image());
    int rolledBack = 0;
    // The kill moves one write later on each pass until the save outruns it. All passes use the
    // same volume, so each one also shows that the last recovery left something that can be saved
    // again.
    for (int step = 1;; ++step) {
        SCOPED_TRACE("killed at write " + std::to_string(step));
        ASSERT_LT(step, 200) << "the save never finished";
        if (saveKilledAt(volume, step)) {
            // Finishing at step n means n - 1 writes were made, so this asks for at least three.
            EXPECT_GT(step, 3) << "the journal and the image are written in several steps";
            break;
        }
        std::u16string notice;
        std::u16string message;
        // Recovery has to come before the volume is read: until then a journal may still be
        // waiting and the image may be half written.
        ASSERT_TRUE(recoverImageFile(volume.path(), notice, message)) << u8(message);
        // A notice is given when something was rolled back. A kill before the journal counts
        // leaves nothing to undo, so not every step has to add one; the check after the loop asks
        // for at least one.
        rolledBack += !notice.empty();
        EXPECT_TRUE(noJournalBeside(volume.image()));
        ASSERT_NO_FATAL_FAILURE(expectOldExceptFreeClusters(old, readImage(volume.image())));
        DiskImage reopened;
        ASSERT_TRUE(load(reopened, volume.path(), message)) << u8(message);
        EXPECT_EQ(u8(reopened.label), "OLDLABEL");
        expectFsckClean(volume.image());
        EXPECT_EQ(mdirListing(volume.image()), oldListing);
    }
    EXPECT_GT(rolledBack, 0) << "no kill came while a journal was there";

    // The save that ran to its end shows the new volume.
    std::u16string notice;
    std::u16string message;
    // After a complete save there must be nothing to recover; a journal left behind would undo the
    // finished save at the next open.
    ASSERT_TRUE(recoverImageFile(volume.path(), notice, message)) << u8(message);
    EXPECT_EQ(notice, u"");
    EXPECT_TRUE(noJournalBeside(volume.image()));
    expectFsckClean(volume.image());
    const std::string listing = lowerCase(mdirListing(volume.image()));
    EXPECT_NE(listing, lowerCase(oldListing));
    for (const std::string& shown : GetParam().shownAfter)
        EXPECT_NE(listing.find(shown), std::string::npos) << shown << "\n" << listing;
    // The folder that no row touches must survive the change.
    EXPECT_NE(listing.find("some folder"), std::string::npos) << listing;
}

// The texts follow mdir's columns of name, extension and size; 2000 and 700 are the sizes
// Fat32OnFile gave the new files.
INSTANTIATE_TEST_SUITE_P(
    Changes, KilledVolumeSave,
    testing::Values(KillRow{"add_files_and_folder",
                            addFilesAndFolder,
                            {"directory for ::/new folder", "a second, longer name.bin",
                             "first    txt      2000", "third    dat       700"}},
                    KillRow{"remove_and_add",
                            removeAndAdd,
                            {"directory for ::/new folder", "a second, longer name.bin",
                             "first    txt      2000", "third    dat       700"}},
                    KillRow{"label", changeLabel, {" volume in drive : is newlabel"}}),
    test::RowName());

// A WorkProgress that says stop leaves the volume as it was.
TEST(CancelledVolumeSave, LeavesTheOldVolumeAtEveryReport) {
    if (!havePeers())
        GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    const Fat32OnFile volume(40, {"-s", "1", "-S", "512"});
    // At 512 bytes per cluster this file fills 4,883 clusters, which gives the save data to report
    // on while it copies.
    volume.dir().writeFile("new/big.bin", randomBytes(2500000, 6));
    auto edit = [&](DiskImage& image, std::u16string& message) {
        return addFilesAndFolder(image, volume.dir(), message) &&
               addHostFile(image, image.root, (volume.dir() / "new/big.bin").u16string(), message);
    };

    // How many reports a whole save makes, on a copy.
    const fs::path copy = volume.dir() / "copy.img";
    // The counting run completes its save and so changes the volume it works on; the cancelled
    // runs need the original untouched.
    fs::copy_file(volume.image(), copy);
    int reports = 0;
    {
        DiskImage image;
        std::u16string message;
        ASSERT_TRUE(load(image, copy.u16string(), message)) << u8(message);
        ASSERT_TRUE(edit(image, message)) << u8(message);
        WorkProgress counting;
        counting.report = [&](uint64_t, uint64_t, std::u16string_view) {
            ++reports;
            return true;
        };
        ASSERT_TRUE(writeImageFile(image, copy.u16string(), message, nullptr, &counting))
            << u8(message);
    }
    ASSERT_GE(reports, 3) << "the save reports before and while it copies";

    const std::vector<uint8_t> old = readImage(volume.image());
    const std::string oldListing = mdirListing(volume.image());
    // Stops once at each report counted above. The image is loaded and edited anew in each pass,
    // while the volume file is reused because a stopped save must leave it valid.
    for (int stopAt = 1; stopAt <= reports; ++stopAt) {
        SCOPED_TRACE("stopped at report " + std::to_string(stopAt));
        DiskImage image;
        std::u16string message;
        ASSERT_TRUE(load(image, volume.path(), message)) << u8(message);
        ASSERT_TRUE(edit(image, message)) << u8(message);
        int seen = 0;
        WorkProgress stopping;
        // Returns false at report number stopAt: with 1 the very first report stops the save, with
        // 3 two go through and the third stops it.
        stopping.report = [&](uint64_t, uint64_t, std::u16string_view) { return ++seen < stopAt; };
        // A marker that the save has to clear: an empty message with a false result is how a
        // cancel differs from a failure, and an empty start would prove nothing.
        message = u"untouched";
        EXPECT_FALSE(writeImageFile(image, volume.path(), message, nullptr, &stopping));
        EXPECT_EQ(message, u"");
        // No further report may come after the one that said stop.
        EXPECT_EQ(seen, stopAt);
        EXPECT_TRUE(noJournalBeside(volume.image()));
        ASSERT_NO_FATAL_FAILURE(expectOldExceptFreeClusters(old, readImage(volume.image())));
        expectFsckClean(volume.image());
        EXPECT_EQ(mdirListing(volume.image()), oldListing);
    }
}

// What /proc says this process handed to write calls so far.
uint64_t bytesWritten() {
    // Reads pairs split at whitespace, so the key keeps its colon. The result is 0 if the line is
    // missing.
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "wchar:")
            return value;
    }
    return 0;
}

TEST(LargeVolumeSave, OneFileAddWritesLittleMoreThanTheFile) {
    if (!havePeers())
        GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!fs::exists("/proc/self/io"))
        GTEST_SKIP() << "/proc/self/io is not there to count the bytes written";
    // 2 GiB, sparse on the host: a save that rewrote the whole volume would miss the limit below
    // by far.
    const Fat32OnFile volume(2048, {});
    const size_t fileBytes = 100000;
    volume.dir().writeFile("new/added.bin", randomBytes(fileBytes, 7));

    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(load(image, volume.path(), message)) << u8(message);
    ASSERT_TRUE(
        addHostFile(image, image.root, (volume.dir() / "new/added.bin").u16string(), message))
        << u8(message);
    std::vector<test::HostCall> calls;
    uint64_t written = 0;
    {
        const test::ScopedHostFault recording(test::recordInto(calls));
        // Taken after the load and the edit, so the difference covers the save alone. The counter
        // belongs to the whole process, so nothing else should write between the two readings.
        const uint64_t before = bytesWritten();
        ASSERT_TRUE(writeImageFile(image, volume.path(), message)) << u8(message);
        written = bytesWritten() - before;
    }
    size_t writes = 0;
    // Counted for the failure message; the limits below are on bytes.
    for (const test::HostCall& call : calls)
        writes += call.operation == HostOperation::Write;
    // The lower limit shows that the counter really saw the file's data; the upper one, 262,144 +
    // 100,000 = 362,144 bytes, leaves 256 KiB for the journal and the changed structure.
    EXPECT_GT(written, fileBytes);
    EXPECT_LT(written, 256 * 1024 + fileBytes) << writes << " write calls";
    expectFsckClean(volume.image());
    const std::string listing = lowerCase(mdirListing(volume.image()));
    EXPECT_NE(listing.find("added    bin    100000"), std::string::npos) << listing;
}

} // namespace
} // namespace kestrine
