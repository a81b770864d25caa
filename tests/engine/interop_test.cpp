// Interoperation with the standard Linux FAT tools, run as black boxes: images
// that mkfs.fat and mcopy make load in ours with the names, sizes and bytes
// mtools reports, and images we write pass fsck.fat and read back through mtools.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "engine/host/host_files.h"
#include "engine/image_opening.h"
#include "support/entry_tree.h"
#include "support/raw_image.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;
using test::runCommand;
using test::u8;

// mtools refuses some floppy geometries without this.
const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1"};

struct Item {
    bool folder = false;
    uint64_t size = 0;
    bool operator==(const Item&) const = default;
};
// Image path (components joined by "/", short names) -> what is there.
using Listing = std::map<std::string, Item>;

std::ostream& operator<<(std::ostream& os, const Item& item) {
    return os << (item.folder ? "<DIR>" : std::to_string(item.size));
}

void listTree(const DiskEntry& folder, const std::string& prefix, Listing& out) {
    for (const auto& child : folder.children) {
        std::string path = prefix + u8(child->shortName);
        out[path] = Item{child->isFolder, child->isFolder ? 0 : child->data.size()};
        if (child->isFolder)
            listTree(*child, path + "/", out);
    }
}

Listing ourListing(const DiskImage& image) {
    Listing out;
    listTree(image.root, "", out);
    return out;
}

std::string upper(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string trimRight(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The short names, kinds and sizes that `mdir -/ -a` shows. An entry line starts
// with the 8-character base, a space and the 3-character extension; mtools shows
// names it stored with case bits in lower case, so they are upper-cased here as
// the bytes on disk are.
Listing peerListing(const fs::path& image) {
    auto result = runCommand({"mdir", "-/", "-a", "-i", image.string(), "::/"}, {}, kMtoolsEnv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    Listing out;
    std::string folder;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Directory for ::/", 0) == 0) {
            folder = line.substr(17);
            if (!folder.empty() && folder.back() != '/')
                folder += '/';
            continue;
        }
        if (line.size() < 14 || line[0] == ' ' || line[8] != ' ')
            continue;
        std::string base = trimRight(line.substr(0, 8));
        std::string ext = trimRight(line.substr(9, 3));
        std::istringstream rest(line.substr(12));
        std::string sizeText;
        rest >> sizeText;
        if (base == "." || base == "..")
            continue;
        Item item;
        if (sizeText == "<DIR>") {
            item.folder = true;
        } else if (!sizeText.empty() && std::isdigit(static_cast<unsigned char>(sizeText[0]))) {
            item.size = std::stoull(sizeText);
        } else {
            continue;
        }
        std::string name = upper(base) + (ext.empty() ? "" : "." + upper(ext));
        out[upper(folder) + name] = item;
    }
    return out;
}

// Every file of our tree, copied out by mcopy under its short name, has our bytes.
void expectPeerBytes(const DiskEntry& folder, const std::string& prefix, const fs::path& image,
                     const test::TempDir& dir) {
    for (const auto& child : folder.children) {
        std::string path = prefix + u8(child->shortName);
        if (child->isFolder) {
            expectPeerBytes(*child, path + "/", image, dir);
            continue;
        }
        fs::path out = dir / "peer-copy";
        fs::remove(out);
        auto result = runCommand({"mcopy", "-n", "-i", image.string(), "::/" + path, out.string()},
                                 {}, kMtoolsEnv);
        ASSERT_EQ(result.exitCode, 0) << path << ": " << result.err;
        EXPECT_EQ(test::readWholeFile(out), child->data) << path;
    }
}

bool havePeers() {
    return test::haveProgram("mkfs.fat") && test::haveProgram("fsck.fat") &&
           test::haveProgram("mcopy") && test::haveProgram("mdir");
}

std::string keyOf(size_t index) {
    auto key = diskFormats()[index].key;
    return std::string(key.begin(), key.end());
}

class PeerImages : public testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        if (!havePeers())
            GTEST_SKIP() << "mtools or dosfstools not installed";
    }
    test::TempDir dir;
};

TEST_P(PeerImages, MadeByMkfsAndMcopyLoadAsThePeersSeeThem) {
    const test::RawGeometry& g = test::rawGeometry(keyOf(GetParam()));
    fs::path image = dir / "peer.img";
    char media[8];
    std::snprintf(media, sizeof media, "0x%02X", unsigned(g.media));
    auto made = runCommand(
        {"mkfs.fat",     "-C",
         image.string(), std::to_string(g.totalSectors / 2),
         "-F",           "12",
         "-s",           std::to_string(g.sectorsPerCluster),
         "-r",           std::to_string(g.rootEntries),
         "-M",           media,
         "-f",           "2",
         "-R",           "1",
         "-g",           std::to_string(g.heads) + "/" + std::to_string(g.sectorsPerTrack),
         "-n",           "PEER DISK",
         "-i",           "1234ABCD"});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // Nested folders, an empty folder, empty and multi-cluster files, a long name
    // that gets a ~1 alias and mixed-case names that mtools marks with case bits.
    dir.writeFile("src/readme.txt", "read me\n");
    dir.writeFile("src/empty.dat", "");
    dir.writeFile("src/big.bin", test::patternBytes(g.clusterBytes() * 7 + 123, 5));
    dir.writeFile("src/Long File Name.txt", "a long name");
    dir.writeFile("src/docs/Notes.TXT", "notes");
    dir.writeFile("src/docs/sub/deep.txt", test::patternBytes(3000, 8));
    dir.writeFile("src/docs/sub/Another Long One.dat", test::patternBytes(10, 1));
    fs::create_directories(dir / "src/emptydir");
    std::vector<std::string> copy = {"mcopy", "-s", "-i", image.string()};
    for (const auto& item : fs::directory_iterator(dir / "src"))
        copy.push_back(item.path().string());
    copy.push_back("::/");
    auto copied = runCommand(copy, {}, kMtoolsEnv);
    ASSERT_EQ(copied.exitCode, 0) << copied.err;

    DiskImage ours;
    std::u16string message;
    ASSERT_TRUE(load(ours, fromHostPath(image.string()), message)) << u8(message);
    EXPECT_EQ(ours.format, &diskFormats()[GetParam()]);
    EXPECT_EQ(ours.label, u"PEER DISK");
    EXPECT_EQ(ours.serial, 0x1234ABCDu);

    Listing expected = peerListing(image);
    EXPECT_EQ(ourListing(ours), expected);
    EXPECT_EQ(expected.count("LONGFI~1.TXT"), 1u) << "the alias mtools made";
    EXPECT_EQ(expected.count("DOCS/SUB/DEEP.TXT"), 1u);
    expectPeerBytes(ours.root, "", image, dir);
}

// A tree with a bit of everything, and one file that fills most of the disk so
// that high cluster numbers and both halves of shared FAT bytes are exercised.
void fillForPeers(DiskImage& image) {
    using test::addFileEntry;
    using test::addFolderEntry;
    uint16_t date = test::dosDate(2003, 12, 31), time = test::dosTime(23, 59, 58);
    addFileEntry(image.root, u"README.TXT", 700, date, time);
    addFileEntry(image.root, u"EMPTY.DAT", 0, date, time);
    DiskEntry& docs = addFolderEntry(image.root, u"DOCS", date, time);
    for (int i = 0; i < 40; ++i) // a directory of several clusters
        addFileEntry(docs, u"NOTE" + test::u16(std::to_string(i)) + u".TXT", size_t(i) * 37, date,
                     time);
    DiskEntry& deep = addFolderEntry(addFolderEntry(docs, u"A", date, time), u"B", date, time);
    addFileEntry(deep, u"DEEP.BIN", 5000, date, time);
    addFolderEntry(image.root, u"EMPTYDIR", date, time);
    const DiskFormat& f = *image.format;
    uint64_t room = f.dataCapacityBytes() - image.usedBytes();
    addFileEntry(image.root, u"FILL.BIN", size_t(room - 3 * f.clusterBytes() - 100), date, time);
}

TEST_P(PeerImages, WrittenByUsPassFsckAndReadBackThroughMtools) {
    DiskImage ours;
    ours.resetBlank(diskFormats()[GetParam()], u"");
    ours.setLabel(u"KESTRINE");
    fillForPeers(ours);
    fs::path image = dir / "ours.img";
    std::u16string message;
    ASSERT_TRUE(writeImageFile(ours, fromHostPath(image.string()), message)) << u8(message);

    auto checked = runCommand({"fsck.fat", "-n", "-v", image.string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;

    auto listed = runCommand({"mdir", "-i", image.string(), "::/"}, {}, kMtoolsEnv);
    EXPECT_NE(listed.out.find("Volume in drive : is KESTRINE"), std::string::npos) << listed.out;
    EXPECT_EQ(peerListing(image), ourListing(ours));
    expectPeerBytes(ours.root, "", image, dir);
}

INSTANTIATE_TEST_SUITE_P(Geometries, PeerImages, testing::Range<size_t>(0, 5),
                         [](const auto& row) { return "fmt_" + keyOf(row.param); });

TEST(PeerImages, BlankImageWeWritePassesFsck) {
    if (!havePeers())
        GTEST_SKIP() << "dosfstools not installed";
    test::TempDir dir;
    DiskImage blank;
    std::u16string message;
    ASSERT_TRUE(writeImageFile(blank, dir.u16("blank.img"), message)) << u8(message);
    auto checked = runCommand({"fsck.fat", "-n", (dir / "blank.img").string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
}

} // namespace
} // namespace kestrine
