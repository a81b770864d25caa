// FAT16 and FAT32 volumes that mkfs.fat made and mcopy filled: they load with
// the tree that mdir shows, extract to the bytes that mcopy gives, are never
// written by reading, and refuse hostile FAT32 fields with a message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "engine/fat/cluster_placement.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/entry_names.h"
#include "engine/fat/file_bytes.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "engine/fat/tree_editing.h"
#include "engine/fat/volume_check.h"
#include "engine/host/extraction.h"
#include "engine/image_opening.h"
#include "support/row_name.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;
using test::runCommand;
using test::u8;

// Passed to each mtools command, so that mtools skips its own plausibility checks on the volume.
const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1"};

// The standard fixes the output of mt19937 for a given seed, so a test can build the expected
// contents again from the count and seed, as with randomBytes(70000, 2) for multi.bin, instead of
// keeping them.
std::vector<uint8_t> randomBytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(generator());
    return bytes;
}

bool havePeers() {
    for (const char* tool : {"mkfs.fat", "mcopy", "mdir", "mdel"}) {
        if (!test::haveProgram(tool))
            return false;
    }
    return true;
}

// Returns void because ASSERT_EQ requires it. A failed command ends only this function: the test
// is marked as failed, but its caller carries on.
void mtools(std::vector<std::string> argv) {
    const test::CommandResult result = runCommand(argv, {}, kMtoolsEnv);
    ASSERT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
}

// A sparse file of `megabytes` formatted by mkfs.fat with `options`, then
// filled by mcopy: long names, nested folders, an empty file, a file of many
// clusters and one that a deleted file's gap leaves fragmented.
fs::path makeFilledVolume(const test::TempDir& dir, const std::vector<std::string>& options,
                          uint64_t megabytes) {
    const fs::path image = dir / "volume.img";
    std::ofstream(image).close();
    fs::resize_file(image, megabytes << 20);
    std::vector<std::string> mkfs = {"mkfs.fat"};
    mkfs.insert(mkfs.end(), options.begin(), options.end());
    mkfs.insert(mkfs.end(), {"-n", "HARDDISK", image.string()});
    // EXPECT is used because the function returns a path, and a fatal assertion cannot return from
    // such a function.
    EXPECT_EQ(runCommand(mkfs).exitCode, 0);

    dir.writeFile("src/Long Folder Name/sub/a file with a long name.txt", "hello\n");
    dir.writeFile("src/Long Folder Name/Second file.TXT", randomBytes(9000, 1));
    dir.writeFile("src/empty.dat", "");
    dir.writeFile("src/multi.bin", randomBytes(70000, 2));
    // Copied one after the other, so that keep.bin takes the clusters behind gap.bin. Deleting
    // gap.bin then leaves a hole with used space on both sides, too small for the 60,000 bytes of
    // fragmented.bin.
    dir.writeFile("gap/gap.bin", randomBytes(3000, 3));
    dir.writeFile("gap/keep.bin", randomBytes(3000, 4));
    dir.writeFile("frag/fragmented.bin", randomBytes(60000, 5));
    const std::string target = image.string();
    mtools({"mcopy", "-s", "-i", target, (dir / "src/Long Folder Name").string(),
            (dir / "src/empty.dat").string(), (dir / "src/multi.bin").string(), "::"});
    mtools({"mcopy", "-i", target, (dir / "gap/gap.bin").string(), (dir / "gap/keep.bin").string(),
            "::"});
    mtools({"mdel", "-i", target, "::/gap.bin"});
    // mtools goes on from FAT32's next-free hint; without one it fills the gap.
    std::vector<uint8_t> bytes = test::readWholeFile(image);
    // Bytes 22 and 23 are the 16-bit count of sectors per FAT, which is zero on FAT32. FAT16
    // volumes have no FSInfo sector and skip this block.
    if (bytes[22] == 0 && bytes[23] == 0) {
        // The FSInfo sector's number at 48 times the bytes per sector at 11 gives its position,
        // and the hint is 492 bytes into it. With sector 1 and 512-byte sectors that is 1004.
        const size_t hint =
            size_t(bytes[48] | (bytes[49] << 8)) * (bytes[11] | (bytes[12] << 8)) + 492;
        // 0xFFFFFFFF means that the hint is unknown, so the search for free clusters starts at the
        // beginning and comes to the gap first.
        std::fill_n(bytes.begin() + ptrdiff_t(hint), 4, uint8_t(0xFF));
        std::ofstream(image, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    mtools({"mcopy", "-i", target, (dir / "frag/fragmented.bin").string(), "::"});
    return image;
}

// "::/PATH" for files and "::/PATH/" for folders, as `mdir -/ -b` prints them.
void ourPaths(const DiskEntry& folder, const std::string& prefix, std::set<std::string>& out) {
    // Walks down the tree and adds each folder before what is in it. The results go into a set, so
    // the order of directory entries does not matter when they are compared with mdir's.
    for (const auto& child : folder.children) {
        const std::string path = prefix + u8(shownName(*child, NamingOptions()));
        out.insert(child->isFolder ? path + "/" : path);
        if (child->isFolder)
            ourPaths(*child, path + "/", out);
    }
}

std::set<std::string> peerPaths(const fs::path& image) {
    const test::CommandResult result =
        runCommand({"mdir", "-/", "-b", "-i", image.string(), "::"}, {}, kMtoolsEnv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::set<std::string> paths;
    std::istringstream lines(result.out);
    // Each line of mdir's brief listing is one full path; blank lines are dropped, as they would
    // count as entries of their own.
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            paths.insert(line);
    }
    return paths;
}

// Relative path -> bytes of every file below `folder` ("name/" for folders).
std::map<std::string, std::vector<uint8_t>> hostTree(const fs::path& folder) {
    // Folders are kept with empty contents, so a folder missing from one side shows up even when
    // it has no files. The slash keeps it distinct from an empty file of the same name.
    std::map<std::string, std::vector<uint8_t>> tree;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(item.path(), folder).string();
        if (item.is_directory())
            tree[relative + "/"] = {};
        else
            tree[relative] = test::readWholeFile(item.path());
    }
    return tree;
}

// Looks only at direct children and compares the shown name exactly, including case. The result
// points into the image's tree and is valid only while that image is alive and the entry stays in
// it; null means not found.
const DiskEntry* findChild(const DiskEntry& folder, std::u16string_view name) {
    for (const auto& child : folder.children) {
        if (shownName(*child, NamingOptions()) == name)
            return child.get();
    }
    return nullptr;
}

// What a file looked like at one moment. The modification time is kept beside the bytes because a
// rewrite with identical bytes would not show in the contents.
struct FileState {
    std::vector<uint8_t> bytes;
    struct timespec modified {};
};

FileState stateOf(const fs::path& path) {
    FileState state;
    state.bytes = test::readWholeFile(path);
    struct stat info {};
    ::stat(path.c_str(), &info);
    state.modified = info.st_mtim;
    return state;
}

void expectUnchanged(const FileState& before, const fs::path& path) {
    const FileState after = stateOf(path);
    // Compared inside EXPECT_TRUE so that a difference prints one short message and not megabytes
    // of bytes.
    EXPECT_TRUE(after.bytes == before.bytes) << "the image was written";
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
    // The nanoseconds catch a rewrite within the same second.
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
}

struct VolumeRow {
    const char* name;
    std::vector<std::string> mkfsOptions;
    uint64_t megabytes;
    // The type that loading must report, which the engine has to find out from the volume itself.
    unsigned fatType;
};

// Runs one whole round of loading, listing, extracting, checking and saving for each kind of
// volume.
class FilledVolume : public testing::TestWithParam<VolumeRow> {};

TEST_P(FilledVolume, ListsAndExtractsWhatThePeersShow) {
    if (!havePeers())
        GTEST_SKIP() << "mkfs.fat or mtools is not installed";
    const VolumeRow& row = GetParam();
    test::TempDir dir;
    const fs::path imagePath = makeFilledVolume(dir, row.mkfsOptions, row.megabytes);
    // Taken before the first load, so the comparison at the end covers reading, extracting and
    // checking as well as the save.
    const FileState before = stateOf(imagePath);

    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(load(image, dir.u16("volume.img"), message)) << u8(message);
    EXPECT_EQ(image.format->fatType(), row.fatType);
    EXPECT_TRUE(image.hardDiskVolume);
    EXPECT_EQ(u8(image.label), "HARDDISK");

    std::set<std::string> ours;
    ourPaths(image.root, "::/", ours);
    EXPECT_EQ(ours, peerPaths(imagePath));

    // The files stay on the medium, and their chains are as the FAT has them.
    const DiskEntry* fragmented = findChild(image.root, u"fragmented.bin");
    ASSERT_NE(fragmented, nullptr);
    // On a hard-disk volume the entry holds only its cluster chain. Its data vector is empty, so
    // the size has to come from fileSize and not from data.size().
    EXPECT_TRUE(fragmented->dataOnMedium);
    EXPECT_TRUE(fragmented->data.empty());
    EXPECT_EQ(fileSize(*fragmented), 60000u);
    // One step between neighbouring clusters that is not +1 is enough to call the file fragmented.
    // Without this check the extraction below could pass without ever following a broken chain.
    bool broken = false;
    for (size_t i = 1; i < fragmented->clusters.size(); ++i)
        broken = broken || fragmented->clusters[i] != fragmented->clusters[i - 1] + 1;
    EXPECT_TRUE(broken) << "the test meant to make a fragmented file";

    // Everything extracted is what mcopy extracts.
    std::vector<const DiskEntry*> all;
    for (const auto& child : image.root.children)
        all.push_back(child.get());
    uint64_t reported = 0;
    fs::create_directory(dir / "ours");
    // The callback must return true for the extraction to go on. It also keeps the last figure
    // reported, which has to end at exactly the total that extractionBytes gives for the same
    // entries.
    ASSERT_TRUE(extractEntries(image, all, dir.u16("ours"), message, NamingOptions(), {},
                               [&reported](uint64_t done, uint64_t total) {
                                   EXPECT_LE(done, total);
                                   reported = done;
                                   return true;
                               }))
        << u8(message);
    EXPECT_EQ(reported, extractionBytes(all));
    fs::create_directory(dir / "peer");
    // The pattern is matched inside the image, so each entry of the root is copied, and -s takes
    // the folders with all that they hold.
    mtools({"mcopy", "-s", "-i", imagePath.string(), "::/*", (dir / "peer").string()});
    EXPECT_TRUE(hostTree(dir / "ours") == hostTree(dir / "peer"));

    // The FAT copies agree and FSInfo (where there is one) is sound.
    std::vector<std::u16string> problems;
    // A true result means only that the check could run; what it found is in the list, so both are
    // tested.
    ASSERT_TRUE(checkVolumeStructures(image, problems, message)) << u8(message);
    EXPECT_TRUE(problems.empty()) << u8(problems.empty() ? u"" : problems.front());

    // Saving what nothing changed writes nothing.
    EXPECT_TRUE(writeImageFile(image, dir.u16("volume.img"), message)) << u8(message);
    expectUnchanged(before, imagePath);
}

// The second row has 4096-byte sectors, so code that takes 512 for granted fails there. The FAT32
// row forces one sector per cluster: 40 MB are 81,920 sectors, which leaves roughly 80,000
// clusters, above the 65,525 where FAT32 begins.
INSTANTIATE_TEST_SUITE_P(
    Volumes, FilledVolume,
    testing::Values(VolumeRow{"fat16", {"-F", "16"}, 16, 16},
                    VolumeRow{"fat16_4096_byte_sectors", {"-F", "16", "-S", "4096"}, 64, 16},
                    VolumeRow{"fat32", {"-F", "32", "-S", "512", "-s", "1"}, 40, 32}),
    test::RowName());

// A FAT32 volume to take apart: its boot sector values and byte access.
class Fat32Volume : public testing::Test {
protected:
    // A skip or fatal failure in SetUp keeps the test body from running, so the tests below can
    // rely on a filled volume.
    void SetUp() override {
        if (!havePeers())
            GTEST_SKIP() << "mkfs.fat or mtools is not installed";
        path_ = makeFilledVolume(dir_, {"-F", "32", "-S", "512", "-s", "1"}, 40);
        bytes_ = test::readWholeFile(path_);
    }

    // Reads a little-endian field of one to four bytes at a byte offset in the copy of the volume
    // held in memory.
    uint32_t get(size_t at, unsigned width) const {
        uint32_t value = 0;
        for (unsigned i = 0; i < width; ++i)
            value |= uint32_t(bytes_[at + i]) << (8 * i);
        return value;
    }
    // The counterpart of get. It changes only the copy in memory; the file on disk follows when
    // loadEdited is called.
    void put(size_t at, uint32_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i)
            bytes_[at + i] = uint8_t(value >> (8 * i));
    }
    // The reserved sectors, plus one FAT length for each copy before this one, in bytes. Copies
    // count from 0, so with two FATs fatStart(2) is where the data area begins. The factor 512
    // holds because SetUp asks for that sector size.
    size_t fatStart(unsigned copy) const { return (get(14, 2) + size_t(copy) * get(36, 4)) * 512; }
    size_t fsInfo() const { return get(48, 2) * 512; }

    // Writes all of bytes_ over the image and then loads it. The stream is a temporary that is
    // closed at the end of its statement, so the data has reached the file before load opens it.
    bool loadEdited(DiskImage& image, std::u16string& message) {
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
        return load(image, dir_.u16("volume.img"), message);
    }

    test::TempDir dir_;
    fs::path path_;
    // The whole volume as SetUp read it, and the place for a test's edits. It does not follow
    // changes that the engine makes to the file.
    std::vector<uint8_t> bytes_;
};

TEST_F(Fat32Volume, ReadsTheActiveFatWhenMirroringIsOff) {
    // Copy 1 loses every chain; copy 2, the active one, keeps them.
    std::fill(bytes_.begin() + ptrdiff_t(fatStart(0) + 8), bytes_.begin() + ptrdiff_t(fatStart(1)),
              uint8_t(0));
    // Bit 7 turns mirroring off and the low four bits name the active FAT, counted from 0, so 0x81
    // selects the second copy. The first keeps just its two leading entries, the 8 bytes that the
    // fill skipped.
    put(40, 0x81, 2);
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(loadEdited(image, message)) << u8(message);
    const DiskEntry* multi = findChild(image.root, u"multi.bin");
    ASSERT_NE(multi, nullptr);
    std::vector<uint8_t> read;
    // The contents arrive in pieces and are appended in order; returning true asks for the next
    // piece. With the wrong FAT the chain would break after the first cluster, as its entry there
    // is zero.
    ASSERT_TRUE(readFileBytes(
        image, *multi,
        [&read](std::span<const uint8_t> piece) {
            read.insert(read.end(), piece.begin(), piece.end());
            return true;
        },
        message));
    EXPECT_TRUE(read == randomBytes(70000, 2));
    // Copies that are not mirrored may differ.
    std::vector<std::u16string> problems;
    ASSERT_TRUE(checkVolumeStructures(image, problems, message));
    EXPECT_TRUE(problems.empty());
}

// A FAT32 root is a chain that grows like any folder; its boot sector gives 0
// root entries, which must not read as a root with no room at all.
TEST_F(Fat32Volume, TheRootTakesNewAndLongerNamesWithoutAFixedCount) {
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(loadEdited(image, message)) << u8(message);
    ASSERT_EQ(image.format->rootEntries, 0u);
    ASSERT_FALSE(image.root.children.empty());
    DiskEntry& first = *image.root.children.front();
    // The new name has 41 characters. At 13 to a long-name entry it takes four of these and the
    // short entry, so the root must find five entries for what may have needed fewer before.
    EXPECT_TRUE(changeName(image, first, u"A much longer name than it had before.txt", message))
        << u8(message);
    // A second change to the same root, after the rename has already taken room in it.
    EXPECT_NE(createFolder(image, image.root, u"New folder with a long name", message), nullptr)
        << u8(message);
}

// A host file added to a volume on its medium stays where it is until the
// save streams it in; a file changed in between is not half copied.
TEST_F(Fat32Volume, AddedHostFilesAreStreamedAtTheSave) {
    const std::vector<uint8_t> contents = randomBytes(300000, 9);
    const fs::path host =
        dir_.writeFile("host/added.bin", std::string(contents.begin(), contents.end()));
    // Loaded without edits, so bytes_ still equals the file and can later serve as proof that
    // nothing was written.
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(load(image, dir_.u16("volume.img"), message)) << u8(message);
    DiskEntry* added = addHostFile(image, image.root, dir_.u16("host/added.bin"), message);
    ASSERT_NE(added, nullptr) << u8(message);
    EXPECT_TRUE(added->data.empty()) << "not read into memory";
    // Until the save the entry is only a path and a size; the contents are not checked or read
    // through it before then.
    EXPECT_EQ(added->hostPath, dir_.u16("host/added.bin"));
    EXPECT_EQ(fileSize(*added), contents.size());

    // Changed after it was added: nothing is written.
    std::ofstream(host, std::ios::app) << "more";
    // The four appended bytes make the file differ from what was noted when it was added. The save
    // must notice this before its first write, because the image is expected to be identical
    // afterwards.
    EXPECT_FALSE(writeImageFile(image, dir_.u16("volume.img"), message));
    EXPECT_EQ(message, dir_.u16("host/added.bin") + u" changed after it was added; add it again");
    EXPECT_TRUE(test::readWholeFile(path_) == bytes_) << "the image was written";

    // A fresh load and a second add take in the file as it is now, 300,004 bytes long.
    DiskImage again;
    ASSERT_TRUE(load(again, dir_.u16("volume.img"), message)) << u8(message);
    DiskEntry* second = addHostFile(again, again.root, dir_.u16("host/added.bin"), message);
    ASSERT_NE(second, nullptr) << u8(message);
    // The save reports where it put the data, and rememberPlacement applies that to the image in
    // memory. Until this second step the entry would still point to the host file.
    SavedPlacement placement;
    ASSERT_TRUE(writeImageFile(again, dir_.u16("volume.img"), message, &placement)) << u8(message);
    rememberPlacement(again, placement);
    EXPECT_TRUE(second->dataOnMedium) << "read from the volume from now on";
    EXPECT_TRUE(second->hostPath.empty());
    mtools({"mcopy", "-n", "-i", path_.string(), "::/added.bin", (dir_ / "back.bin").string()});
    // The file as it was at the second add: the random bytes followed by the appended text.
    std::vector<uint8_t> expected = contents;
    for (char c : std::string("more"))
        expected.push_back(uint8_t(c));
    EXPECT_TRUE(test::readWholeFile(dir_ / "back.bin") == expected);
    // With -n the checker only reads; exit code 0 means that it found no errors in the saved
    // volume.
    EXPECT_EQ(runCommand({"fsck.fat", "-n", path_.string()}).exitCode, 0);
}

TEST_F(Fat32Volume, LoadsFromBytesInMemoryAsFromTheMedium) {
    DiskImage onMedium;
    std::u16string message;
    // loadEdited writes bytes_ back unchanged, so both images come from the same bytes and may
    // differ only in how they were loaded.
    ASSERT_TRUE(loadEdited(onMedium, message)) << u8(message);
    DiskImage inMemory;
    ASSERT_TRUE(loadFromBytes(inMemory, bytes_, u"fuzz.img", message)) << u8(message);
    EXPECT_TRUE(inMemory.hardDiskVolume);
    EXPECT_FALSE(inMemory.medium);
    std::set<std::string> a, b;
    ourPaths(onMedium.root, "::/", a);
    ourPaths(inMemory.root, "::/", b);
    EXPECT_EQ(a, b);
    const DiskEntry* multi = findChild(inMemory.root, u"multi.bin");
    ASSERT_NE(multi, nullptr);
    // With no medium to go back to, the contents must be in memory, the reverse of what a load
    // from a file does.
    EXPECT_FALSE(multi->dataOnMedium);
    EXPECT_TRUE(multi->data == randomBytes(70000, 2));
    // The serial number and label are read on both paths, so neither may skip the boot sector or
    // the root's label entry.
    EXPECT_EQ(inMemory.serial, onMedium.serial);
    EXPECT_EQ(inMemory.label, u"HARDDISK");
    // What cannot be saved cannot be laid out either.
    std::vector<uint8_t> laidOut;
    // Hard-disk volumes are saved by changing the medium, which this image does not have. The call
    // must refuse and give a reason.
    EXPECT_FALSE(layoutImage(inMemory, laidOut, message));
    EXPECT_FALSE(message.empty());
}

TEST_F(Fat32Volume, CheckReportsDifferingCopiesAndAWrongFreeCount) {
    // Copy 2 loses the chain of the root directory's first cluster.
    const uint32_t root = get(44, 4);
    put(fatStart(1) + root * 4, 0, 4);
    // The true count is kept for the expected message; the sector is then made to claim five more.
    const uint32_t free = get(fsInfo() + 488, 4);
    put(fsInfo() + 488, free + 5, 4);
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(loadEdited(image, message)) << u8(message);
    std::vector<std::u16string> problems;
    ASSERT_TRUE(checkVolumeStructures(image, problems, message)) << u8(message);
    // Both faults must be reported in one run, the FAT difference first, so the check may not stop
    // at its first finding.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(u8(problems[0]),
              "FAT copy 2 differs from copy 1 in 1 entries, the first for cluster " +
                  std::to_string(root));
    EXPECT_EQ(u8(problems[1]), "The FSInfo sector counts " + std::to_string(free + 5) +
                                   " free clusters; the FAT has " + std::to_string(free));
}

TEST_F(Fat32Volume, CheckReportsAnFsInfoSectorWithoutSignatures) {
    // Clearing just the first signature is enough. The counts in the sector are then not to be
    // relied on, so no second problem may be reported about them.
    put(fsInfo(), 0, 4);
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(loadEdited(image, message)) << u8(message);
    std::vector<std::u16string> problems;
    ASSERT_TRUE(checkVolumeStructures(image, problems, message));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(u8(problems[0]), "The FSInfo sector has no valid signatures");
}

TEST_F(Fat32Volume, AFolderThatReusesTheRootsClusterIsRefused) {
    const uint32_t root = get(44, 4);
    const size_t dataStart = fatStart(2);
    // Cluster numbers start at 2, and each cluster is one 512-byte sector here, so cluster 2 lies
    // right at the start of the data area.
    const size_t rootAt = dataStart + (root - 2) * 512;
    size_t entry = rootAt;
    // Goes through the 16 directory entries of the root's first cluster, 32 bytes each, for the
    // short name that mcopy gave "Long Folder Name". The assertion after it stops the test if the
    // name is not there, before anything is overwritten.
    while (entry < rootAt + 512 && std::string(bytes_.begin() + ptrdiff_t(entry),
                                               bytes_.begin() + ptrdiff_t(entry + 8)) != "LONGFO~1")
        entry += 32;
    ASSERT_LT(entry, rootAt + 512);
    // An entry keeps its first cluster in two halves, the high 16 bits at offset 20 and the low
    // ones at 26. Pointing both at the root makes the folder contain itself, which a reader
    // without a check would descend into forever.
    put(entry + 20, root >> 16, 2);
    put(entry + 26, root & 0xFFFF, 2);
    DiskImage image;
    std::u16string message;
    EXPECT_FALSE(loadEdited(image, message));
    EXPECT_EQ(u8(message), "The image is damaged: cluster " + std::to_string(root) +
                               " belongs to more than one folder");
}

TEST_F(Fat32Volume, CancelledExtractionLeavesNoFile) {
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(loadEdited(image, message)) << u8(message);
    const DiskEntry* multi = findChild(image.root, u"multi.bin");
    ASSERT_NE(multi, nullptr);
    const DiskEntry* const one[] = {multi};
    fs::create_directory(dir_ / "out");
    // The callback allows the first report at zero and returns false as soon as a byte is done, so
    // the cancel can come when the output file has already been started.
    EXPECT_FALSE(extractEntries(image, one, dir_.u16("out"), message, NamingOptions(), {},
                                [](uint64_t done, uint64_t) { return done == 0; }));
    // An empty message is how a caller tells a cancel from a failure, as both return false.
    EXPECT_TRUE(message.empty());
    EXPECT_TRUE(test::folderListing(dir_ / "out").empty());
}

struct HostileRow {
    const char* name;
    size_t offset; // into the boot sector, or the root cluster's FAT entry when 0
    uint32_t value;
    unsigned width;
    std::string message; // after the image's path, or whole when it starts with "The"
};

// Fat32Volume already derives from testing::Test, so the parameter comes in through
// WithParamInterface, which adds only GetParam and no second base of that type.
class HostileFat32 : public Fat32Volume, public testing::WithParamInterface<HostileRow> {};

TEST_P(HostileFat32, IsRefusedWithAMessage) {
    if (bytes_.empty())
        GTEST_SKIP();
    const HostileRow& row = GetParam();
    // These rows change the root cluster's entry in the first FAT and not the boot sector. A value
    // of 0 stands for the root's own cluster number, which is known only at run time: an entry
    // that names itself is the shortest loop there is.
    if (row.offset == 0)
        put(fatStart(0) + get(44, 4) * 4, row.value == 0 ? get(44, 4) : row.value, 4);
    else
        put(row.offset, row.value, row.width);
    DiskImage image;
    std::u16string message;
    EXPECT_FALSE(loadEdited(image, message));
    // rfind with position 0 can match only at the start, so it serves as a starts-with test.
    const std::string expected =
        row.message.rfind("The", 0) == 0 ? row.message : path_.string() + row.message;
    EXPECT_EQ(u8(message), expected);
}

// 0x0FFFFFF0 is 268,435,440, far past the clusters of a 40 MB volume. The version's high byte is
// the major number, so 0x0001 reads as 0.1 and 0x0100 as 1.0. In 0x83 the low bits give FAT 3
// counted from 0, which the message shows as 4 of 2. With the 32-bit FAT length at zero as well as
// the 16-bit one, no FAT size is left, so the file is not taken for FAT at all.
INSTANTIATE_TEST_SUITE_P(
    Fields, HostileFat32,
    testing::Values(
        HostileRow{"root_cluster_0", 44, 0, 4,
                   " uses an unsupported disk layout (root directory at cluster 0, outside the "
                   "data area)"},
        HostileRow{"root_cluster_1", 44, 1, 4,
                   " uses an unsupported disk layout (root directory at cluster 1, outside the "
                   "data area)"},
        HostileRow{"root_cluster_past_the_end", 44, 0x0FFFFFF0, 4,
                   " uses an unsupported disk layout (root directory at cluster 268435440, "
                   "outside the data area)"},
        HostileRow{"root_chain_loops", 0, 0, 4,
                   "The image is damaged: a file's cluster chain loops"},
        HostileRow{"sectors_per_fat_0", 36, 0, 4, " is not a FAT floppy image"},
        HostileRow{"fsinfo_past_the_reserved_sectors", 48, 40, 2,
                   " uses an unsupported disk layout (FSInfo sector 40 past the 32 reserved "
                   "sectors)"},
        HostileRow{"version_0_1", 42, 0x0001, 2,
                   " uses an unsupported disk layout (FAT32 version 0.1)"},
        HostileRow{"version_1_0", 42, 0x0100, 2,
                   " uses an unsupported disk layout (FAT32 version 1.0)"},
        HostileRow{"active_fat_past_the_copies", 40, 0x83, 2,
                   " uses an unsupported disk layout (active FAT 4 of 2)"}),
    test::RowName());

} // namespace
} // namespace kestrine
