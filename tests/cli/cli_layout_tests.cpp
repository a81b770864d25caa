// Every FAT12 floppy layout the peer tools make, the new rows against the
// peers' own images, and conversion between formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "cli/cli_harness.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

// The files every test copies in, with mcopy or with add.
void writeSampleTree(const TempDir& dir) {
    // In 1 KB clusters README.TXT takes one, NOTE.TXT five and DEEP.BIN two, the second for its
    // last byte alone; ZERO.DAT takes none. The cluster sums in the conversion tests rest on these
    // sizes, so changing one here changes the expected figures there.
    dir.writeFile("in/README.TXT", "read me\n");
    dir.writeFile("in/DOCS/NOTE.TXT", std::string(5000, 'n'));
    dir.writeFile("in/DOCS/SUB/DEEP.BIN", std::string(1025, '\xE5'));
    dir.writeFile("in/DOCS/SUB/ZERO.DAT", "");
}

// Returns the half-open range from..to, so 11 to 29 gives the 18 bytes at offsets 11-28. A file
// shorter than `to` gives an empty vector instead of a partial one. `from` must not exceed `to`.
std::vector<uint8_t> bytesOf(const std::filesystem::path& path, size_t from, size_t to) {
    const std::vector<uint8_t> all = readWholeFile(path);
    if (all.size() < to)
        return {};
    return std::vector<uint8_t>(all.begin() + ptrdiff_t(from), all.begin() + ptrdiff_t(to));
}

// The same from `kestrine-cli list -R`, in mdir's form.
std::vector<std::string> ourTree(const std::string& image) {
    CommandResult result = runCli({"list", image, "-R"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> paths;
    for (const std::string& line : splitLines(result.out)) {
        // The path is the last tab-separated field; adding 2 steps over the tab and the one
        // character that follows it, which leaves a path relative to the root, as in
        // DOCS/NOTE.TXT.
        std::string path = line.substr(line.rfind('\t') + 2);
        std::replace(path.begin(), path.end(), '\\', '/');
        // A line beginning with 'd' is a folder and gets the trailing slash that mtoolsTree's
        // folder names carry.
        paths.push_back(line[0] == 'd' ? path + "/" : path);
    }
    // Sorting makes the comparison independent of the order in which entries lie on the disk.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Returns the whole line, key included, so callers compare with "format: 1440" and not with
// "1440". The colon is part of the match, which keeps a key from matching a longer one that starts
// alike. A missing key gives an empty string, which fails such a comparison.
std::string infoLine(const std::string& image, const std::string& key) {
    for (const std::string& line : splitLines(runCli({"info", image}).out)) {
        if (line.rfind(key + ":", 0) == 0)
            return line;
    }
    return {};
}

// Takes the image path, so a conversion test can check its source and its result with the same
// helper.
void expectFsckClean(const std::string& image) {
    CommandResult fsck = checkWithFsck(image);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
    EXPECT_EQ(fsckProblems(fsck), std::vector<std::string>{});
}

// One command that makes a foreign image, and the name the CLI must give its layout.
struct PeerLayout {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> make; // "IMG" stands for the image path
    std::string format;            // what info says: a row key or "custom"
};

class PeerLayouts : public testing::TestWithParam<PeerLayout> {
protected:
    void SetUp() override {
        // mformat is looked up separately because some rows create their image with it.
        if (!havePeerTools() || !haveProgram("mformat"))
            GTEST_SKIP() << "dosfstools or mtools missing";
        writeSampleTree(dir);
    }
    std::string img() const { return (dir / "disk.img").string(); }
    TempDir dir;
};

TEST_P(PeerLayouts, LoadListLikeMdirAndKeepTheirLayoutAfterAnAdd) {
    // Works on a copy, since the parameter is const and shared. The table is built before any
    // temporary folder exists, so the real image path can only be filled in here.
    std::vector<std::string> make = GetParam().make;
    for (std::string& arg : make) {
        if (arg == "IMG")
            arg = img();
    }
    // The variable turns off mtools' plausibility checks, which could otherwise reject an unusual
    // layout. mkfs.fat takes no notice of it.
    CommandResult made = runCommand(make, {}, {"MTOOLS_SKIP_CHECK=1"});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    CommandResult copied =
        runMtools({"mcopy", "-i", img(), "-s", "-n", "-m", (dir / "in/README.TXT").string(),
                   (dir / "in/DOCS").string(), "::/"});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;

    EXPECT_EQ(infoLine(img(), "format"), "format: " + GetParam().format);
    EXPECT_EQ(ourTree(img()), mtoolsTree(img()));
    CommandResult extracted = runCli({"extract", img(), "--to", (dir / "out").string()});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(hostTree(dir / "out"), hostTree(dir / "in"));
    EXPECT_EQ(fileText(dir / "out/DOCS/SUB/DEEP.BIN"), fileText(dir / "in/DOCS/SUB/DEEP.BIN"));

    // These boot sector bytes run from the sector size through the cluster size, FAT count, root
    // entries, media byte and track geometry to the low byte of the hidden sector count, 63 in one
    // of the rows. An add has to work with the layout it finds and must not rewrite it as that of
    // a built-in format.
    const std::vector<uint8_t> layoutBefore = bytesOf(img(), 11, 29);
    dir.writeFile("NEW.TXT", std::string(3000, 'x'));
    // Adding to DOCS makes the CLI extend a folder that mcopy wrote and allocate from a FAT the
    // peers filled. 3000 bytes need six clusters of 512 bytes but only one of 8 KB, so the rows
    // exercise chains of different lengths.
    CommandResult added = runCli({"add", img(), (dir / "NEW.TXT").string(), "--to", "DOCS"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(bytesOf(img(), 11, 29), layoutBefore);
    expectFsckClean(img());
    EXPECT_EQ(ourTree(img()), mtoolsTree(img()));
    // Reads the file through mtools, so the check does not depend on the CLI agreeing with itself.
    CommandResult typed = runMtools({"mtype", "-i", img(), "::/DOCS/NEW.TXT"});
    EXPECT_EQ(typed.out, std::string(3000, 'x')) << typed.err;
}

// The tools count differently. mkfs.fat takes the size in KB and the root in entries, while
// mformat's -r is in sectors: 6 sectors of 1024 bytes hold 192 entries of 32 bytes, the same root
// as "-r 192". mformat's -S 3 means 128 shifted left by 3, or 1024 bytes. The 40000 KB image has
// 80000 sectors, more than a 16-bit field can hold, yet with 32 sectors per cluster it stays under
// 2500 clusters and so within FAT12.
INSTANTIATE_TEST_SUITE_P(
    Peers, PeerLayouts,
    testing::Values(
        PeerLayout{"mkfs_1440", {"mkfs.fat", "-C", "IMG", "1440"}, "1440"},
        // The command most people type for a 2.88 MB disk keeps 224 root entries.
        PeerLayout{"mkfs_2880", {"mkfs.fat", "-C", "IMG", "2880"}, "custom"},
        PeerLayout{"mkfs_1440_one_fat", {"mkfs.fat", "-C", "IMG", "1440", "-f", "1"}, "custom"},
        PeerLayout{
            "mkfs_1440_512_root_entries", {"mkfs.fat", "-C", "IMG", "1440", "-r", "512"}, "custom"},
        PeerLayout{
            "mkfs_720_64_root_entries", {"mkfs.fat", "-C", "IMG", "720", "-r", "64"}, "custom"},
        // As QEMU's virtual FAT lays out a floppy: 8 KB clusters, 512 root entries.
        PeerLayout{"mkfs_8k_clusters",
                   {"mkfs.fat", "-C", "IMG", "1440", "-s", "16", "-r", "512"},
                   "custom"},
        // As the FatFs library formats by default: one FAT, 512 root entries.
        PeerLayout{"mkfs_one_fat_512_root_entries",
                   {"mkfs.fat", "-C", "IMG", "1440", "-f", "1", "-r", "512"},
                   "custom"},
        PeerLayout{"mkfs_reserved_and_hidden_sectors",
                   {"mkfs.fat", "-C", "IMG", "1440", "-R", "4", "-h", "63"},
                   "custom"},
        PeerLayout{"mkfs_total_in_32_bits",
                   {"mkfs.fat", "-C", "IMG", "40000", "-F", "12", "-s", "32", "-r", "512"},
                   "custom"},
        PeerLayout{
            "mkfs_dmf",
            {"mkfs.fat", "-C", "IMG", "1680", "-s", "4", "-r", "16", "-g", "2/21", "-M", "0xF0"},
            "1680"},
        PeerLayout{
            "mkfs_1024_byte_sectors", {"mkfs.fat", "-C", "IMG", "1440", "-S", "1024"}, "custom"},
        // Roots that fill whole sectors: where a root ends inside a sector,
        // mtools starts the data area a sector earlier than mkfs.fat and fsck.fat.
        PeerLayout{"mkfs_2048_byte_sectors",
                   {"mkfs.fat", "-C", "IMG", "1440", "-S", "2048", "-r", "256"},
                   "custom"},
        PeerLayout{"mkfs_4096_byte_sectors",
                   {"mkfs.fat", "-C", "IMG", "2880", "-S", "4096", "-r", "128"},
                   "custom"},
        PeerLayout{"mkfs_pc98",
                   {"mkfs.fat", "-C", "IMG", "1232", "-S", "1024", "-s", "1", "-r", "192", "-M",
                    "0xFE", "-g", "2/8"},
                   "1232"},
        PeerLayout{"mformat_pc98",
                   {"mformat", "-C", "-i", "IMG", "-t", "77", "-h", "2", "-s", "8", "-S", "3", "-c",
                    "1", "-r", "6", "-m", "0xFE", "::"},
                   "1232"},
        PeerLayout{"mformat_1440", {"mformat", "-C", "-i", "IMG", "-f", "1440", "::"}, "1440"},
        PeerLayout{"mformat_2880", {"mformat", "-C", "-i", "IMG", "-f", "2880", "::"}, "2880"},
        PeerLayout{"mformat_160", {"mformat", "-C", "-i", "IMG", "-f", "160", "::"}, "160"},
        PeerLayout{"mformat_180", {"mformat", "-C", "-i", "IMG", "-f", "180", "::"}, "180"},
        PeerLayout{"mformat_320", {"mformat", "-C", "-i", "IMG", "-f", "320", "::"}, "320"},
        PeerLayout{"mformat_dmf",
                   {"mformat", "-C", "-i", "IMG", "-t", "80", "-h", "2", "-s", "21", "-c", "4",
                    "-r", "1", "::"},
                   "1680"}),
    [](const auto& row) { return std::string(row.param.name); });

// A blank image of each new row against the peers' blank image of the same
// figures, byte for byte. They differ only in what every formatter writes its
// own way: the OEM string (bytes 3-10), the serial number (39-42, from the
// clock or at random) and the boot program with its message (62-509: ours
// prints "Non-system disk"; mformat's loader also puts a partition-style
// record at 446-461). Geometry, FATs, root directory and data area are equal.
struct NewRowPeer {
    const char* name;
    // The format key handed to `new`. Two rows may share a key when both tools can make that disk,
    // so the test is named after `name` instead.
    std::string key;
    std::vector<std::string> make;
};

// Holds no state: the test creates its own temporary folder and does its own check for the tools.
class NewRowsMatchPeers : public testing::TestWithParam<NewRowPeer> {};

// Offsets count from the start of the image, so only the first sector is ever excused. Still
// compared there are the jump at 0-2, the geometry at 11-38, the label and file system type
// between 43 and 61, and the signature at 510-511.
bool formattersDiffer(size_t offset) {
    return (offset >= 3 && offset <= 10) || (offset >= 39 && offset <= 42) ||
           (offset >= 62 && offset <= 509);
}

TEST_P(NewRowsMatchPeers, ByteForByteApartFromOemSerialAndBootProgram) {
    if (!havePeerTools() || !haveProgram("mformat"))
        GTEST_SKIP() << "dosfstools or mtools missing";
    TempDir dir;
    std::vector<std::string> make = GetParam().make;
    for (std::string& arg : make) {
        if (arg == "IMG")
            arg = (dir / "peer.img").string();
    }
    CommandResult made = runCommand(make, {}, {"MTOOLS_SKIP_CHECK=1"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // No label is given, just as the peer commands name none, so the label field and the root
    // directory can be compared too.
    ASSERT_EQ(runCli({"new", (dir / "ours.img").string(), "--format", GetParam().key}).exitCode, 0);
    const std::vector<uint8_t> peer = readWholeFile(dir / "peer.img");
    const std::vector<uint8_t> ours = readWholeFile(dir / "ours.img");
    // Has to stop the test on a mismatch, because the loop below indexes both images with the size
    // of ours.
    ASSERT_EQ(ours.size(), peer.size());
    // Collects the offsets instead of failing at the first, so that a failure message shows where
    // the images part: in the boot sector, a FAT or the root.
    std::vector<size_t> differing;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (ours[i] != peer[i] && !formattersDiffer(i))
            differing.push_back(i);
    }
    EXPECT_EQ(differing, std::vector<size_t>{});
}

// mformat knows the standard sizes by name, while mkfs.fat gets each figure spelled out, with -g
// as heads/sectors. For 160 KB that is 1 head and 8 sectors: 40 tracks of 8 sectors of 512 bytes.
// The DMF root is "-r 1" for mformat, one sector, and "-r 16" for mkfs.fat, the entries in that
// sector.
INSTANTIATE_TEST_SUITE_P(
    Rows, NewRowsMatchPeers,
    testing::Values(
        NewRowPeer{"mformat_160", "160", {"mformat", "-C", "-i", "IMG", "-f", "160", "::"}},
        NewRowPeer{"mformat_180", "180", {"mformat", "-C", "-i", "IMG", "-f", "180", "::"}},
        NewRowPeer{"mformat_320", "320", {"mformat", "-C", "-i", "IMG", "-f", "320", "::"}},
        NewRowPeer{"mformat_dmf",
                   "1680",
                   {"mformat", "-C", "-i", "IMG", "-t", "80", "-h", "2", "-s", "21", "-c", "4",
                    "-r", "1", "::"}},
        NewRowPeer{"mkfs_160",
                   "160",
                   {"mkfs.fat", "-C", "IMG", "160", "-F", "12", "-s", "1", "-r", "64", "-M", "0xFE",
                    "-g", "1/8"}},
        NewRowPeer{"mkfs_180",
                   "180",
                   {"mkfs.fat", "-C", "IMG", "180", "-F", "12", "-s", "1", "-r", "64", "-M", "0xFC",
                    "-g", "1/9"}},
        NewRowPeer{"mkfs_320",
                   "320",
                   {"mkfs.fat", "-C", "IMG", "320", "-F", "12", "-s", "2", "-r", "112", "-M",
                    "0xFF", "-g", "2/8"}},
        NewRowPeer{"mkfs_dmf",
                   "1680",
                   {"mkfs.fat", "-C", "IMG", "1680", "-F", "12", "-s", "4", "-r", "16", "-M",
                    "0xF0", "-g", "2/21"}},
        NewRowPeer{"mkfs_pc98",
                   "1232",
                   {"mkfs.fat", "-C", "IMG", "1232", "-S", "1024", "-F", "12", "-s", "1", "-r",
                    "192", "-M", "0xFE", "-g", "2/8"}},
        NewRowPeer{"mformat_pc98",
                   "1232",
                   {"mformat", "-C", "-i", "IMG", "-t", "77", "-h", "2", "-s", "8", "-S", "3", "-c",
                    "1", "-r", "6", "-m", "0xFE", "::"}}),
    [](const auto& row) { return std::string(row.param.name); });

class CliConvert : public testing::Test {
protected:
    void SetUp() override {
        if (!havePeerTools())
            GTEST_SKIP() << "mkfs.fat, fsck.fat, mcopy or mdir missing";
        writeSampleTree(dir);
    }
    // The default is the source disk; a second name gives the target of a conversion with -o.
    std::string img(const char* name = "disk.img") const { return (dir / name).string(); }
    // A 1.44 MB disk made by the peers: their boot program, OEM string and label.
    void makePeerDisk() {
        // The label and serial are fixed so that the tests can look for exact values; left to
        // itself, mkfs.fat picks a new serial on each run.
        CommandResult made =
            runCommand({"mkfs.fat", "-C", img(), "1440", "-n", "TRAVELLER", "-i", "C0FFEE42"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        CommandResult copied =
            runMtools({"mcopy", "-i", img(), "-s", "-n", "-m", (dir / "in/README.TXT").string(),
                       (dir / "in/DOCS").string(), "::/"});
        ASSERT_EQ(copied.exitCode, 0) << copied.err;
    }
    // Compares the whole extracted tree with in/, so `out` should name a folder not used before in
    // the same test: files left by an earlier extraction would otherwise be compared as well.
    void expectSameFilesAsTheHost(const std::string& image, const std::string& out) {
        CommandResult extracted = runCli({"extract", image, "--to", (dir / out).string()});
        ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
        EXPECT_EQ(hostTree(dir / out), hostTree(dir / "in"));
        for (const char* file :
             {"README.TXT", "DOCS/NOTE.TXT", "DOCS/SUB/DEEP.BIN", "DOCS/SUB/ZERO.DAT"})
            EXPECT_EQ(fileText(dir / out / file), fileText(dir / "in" / file)) << file;
    }
    TempDir dir;
};

TEST_F(CliConvert, RoundTrip1440To2880To720KeepsTreeLabelSerialAndOem) {
    makePeerDisk();
    // The tree and the listing are taken before the first conversion, because that one overwrites
    // the source.
    const std::vector<std::string> tree = mtoolsTree(img());
    const std::string listed = runCli({"list", img(), "-R"}).out;

    // Without -o the image is converted in place, and success prints nothing.
    CommandResult toBig = runCli({"convert", img(), "--format", "2880"});
    ASSERT_EQ(toBig.exitCode, 0) << toBig.err;
    EXPECT_EQ(toBig.out, "");
    // 2880 KB is 5760 sectors of 512 bytes, 2949120 bytes.
    EXPECT_EQ(std::filesystem::file_size(img()), 2949120u);
    EXPECT_EQ(infoLine(img(), "format"), "format: 2880");
    expectFsckClean(img());
    EXPECT_EQ(mtoolsTree(img()), tree);
    expectSameFilesAsTheHost(img(), "out2880");

    // The source is now the 2880 disk, so whatever the small image still carries has passed
    // through two conversions.
    CommandResult toSmall = runCli({"convert", img(), "--format", "720", "-o", img("small.img")});
    ASSERT_EQ(toSmall.exitCode, 0) << toSmall.err;
    EXPECT_EQ(std::filesystem::file_size(img()), 2949120u) << "the source is left alone";
    EXPECT_EQ(infoLine(img("small.img"), "format"), "format: 720");
    expectFsckClean(img("small.img"));
    EXPECT_EQ(mtoolsTree(img("small.img")), tree);
    // Compares the full text of the listing, not just the paths as mtoolsTree does.
    EXPECT_EQ(runCli({"list", img("small.img"), "-R"}).out, listed);
    expectSameFilesAsTheHost(img("small.img"), "out720");

    EXPECT_EQ(runCli({"label", img("small.img")}).out, "TRAVELLER\n");
    EXPECT_EQ(infoLine(img("small.img"), "serial"), "serial: C0FFEE42");
    // The OEM field is eight bytes, which "mkfs.fat" fills exactly.
    EXPECT_EQ(infoLine(img("small.img"), "oem"), "oem: mkfs.fat");
    CommandResult peerLabel = runMtools({"mlabel", "-i", img("small.img"), "-s", "::"});
    EXPECT_NE(peerLabel.out.find("TRAVELLER"), std::string::npos) << peerLabel.out;
    // The boot program is ours now: it prints the text found on the old disk.
    const std::vector<uint8_t> program = bytesOf(img("small.img"), 62, 88);
    EXPECT_EQ(program, (std::vector<uint8_t>{0x31, 0xC0, 0x8E, 0xD8, 0xBE, 0x58, 0x7C, 0xAC, 0x08,
                                             0xC0, 0x74, 0x06, 0xB4, 0x0E, 0xCD, 0x10, 0xEB, 0xF5,
                                             0x30, 0xE4, 0xCD, 0x16, 0xCD, 0x19, 0xEB, 0xFE}));
    // Both images are converted ones by now, so this shows that the second conversion kept the
    // message the first one carried over.
    EXPECT_EQ(runCli({"boot", img("small.img")}).out, runCli({"boot", img()}).out);
}

TEST_F(CliConvert, ATreeTooBigIsRefusedAndNothingIsWritten) {
    makePeerDisk();
    // Fills exactly 400 clusters of 1 KB: it fits on the 1440 disk beside the sample tree but not
    // on a 360 one.
    dir.writeFile("big.bin", std::string(400 * 1024, 'b'));
    ASSERT_EQ(runCli({"add", img(), (dir / "big.bin").string()}).exitCode, 0);
    // Taken after the add, so the later comparisons cover every byte of the disk as the conversion
    // found it.
    const std::vector<uint8_t> before = readWholeFile(img());

    CommandResult inPlace = runCli({"convert", img(), "--format", "360"});
    // Exit code 1 is a well-formed command that could not be carried out; wrong usage gives 2.
    EXPECT_EQ(inPlace.exitCode, 1);
    // 400 + 5 + 2 clusters of file data and 3 of directories and README.TXT:
    // 410 clusters of 1 KB against the 354 of a 360 KB disk.
    EXPECT_EQ(inPlace.err,
              "kestrine-cli: The files do not fit on a 360 KB disk: 56 more cluster(s) needed "
              "(56.0 KB over)\n");
    EXPECT_EQ(readWholeFile(img()), before);

    CommandResult toOther = runCli({"convert", img(), "--format", "360", "-o", img("out.img")});
    EXPECT_EQ(toOther.exitCode, 1);
    // A refused conversion must not leave a partial or empty target behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.img"));
    EXPECT_EQ(readWholeFile(img()), before);
}

TEST_F(CliConvert, ARootTooFullIsRefused) {
    // The label matters: it takes a root entry of its own. Sixteen files alone would just fill the
    // 16 entries of the 1680 format, and the label makes it seventeen.
    ASSERT_EQ(runCli({"new", img(), "--label", "many"}).exitCode, 0);
    std::vector<std::string> add{"add", img()};
    // Each file holds a single byte, so the root directory runs out and not the data area.
    for (int i = 0; i < 16; ++i)
        add.push_back(dir.writeFile("F" + std::to_string(i) + ".TXT", "x").string());
    ASSERT_EQ(runCli(add).exitCode, 0);
    const std::vector<uint8_t> before = readWholeFile(img());
    CommandResult result = runCli({"convert", img(), "--format", "1680"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "kestrine-cli: The root directory is full (16 entries maximum)\n");
    EXPECT_EQ(readWholeFile(img()), before);
}

TEST_F(CliConvert, RootEntriesGrowOrShrinkTheRootOfTheSameSize) {
    makePeerDisk();
    // 512 entries of 32 bytes take 32 sectors where 224 take 14. The disk keeps its 2880 sectors,
    // so the data area gives up the other 18.
    CommandResult grown = runCli({"convert", img(), "--format", "1440", "--root-entries", "512"});
    ASSERT_EQ(grown.exitCode, 0) << grown.err;
    // A single figure that departs from the row is enough to make the layout custom.
    EXPECT_EQ(infoLine(img(), "format"), "format: custom");
    EXPECT_EQ(infoLine(img(), "sectors"), "sectors: 2880");
    EXPECT_EQ(infoLine(img(), "layout"), "layout: 512 bytes per cluster, 512 root entries, 2 FATs");
    expectFsckClean(img());
    expectSameFilesAsTheHost(img(), "out512");

    // Back to the row's own root size is the row again.
    ASSERT_EQ(runCli({"convert", img(), "--format", "1440", "--root-entries", "224"}).exitCode, 0);
    EXPECT_EQ(infoLine(img(), "format"), "format: 1440");

    // Sixteen entries on a 720 KB disk free six sectors for data: 716 clusters,
    // which its three FAT sectors still map.
    ASSERT_EQ(runCli({"convert", img(), "--format", "720", "--root-entries", "16"}).exitCode, 0);
    expectFsckClean(img());
    // Of 1440 sectors, one is the boot sector, six are the two FATs and one is the root. The 1432
    // left make 716 clusters of two sectors, where the usual 112 entries would leave 713.
    EXPECT_EQ(infoLine(img(), "capacity"), "capacity: " + std::to_string(716 * 1024));
}

TEST_F(CliConvert, WrongValuesAreUsageErrorsAndImpossibleRootsFail) {
    ASSERT_EQ(runCli({"new", img()}).exitCode, 0);
    const std::vector<uint8_t> before = readWholeFile(img());
    // In turn: not a multiple of 16, below the range, just above it, negative, and not a number.
    // The root entry count is a 16-bit field, so 65520 is the largest multiple of 16 it can hold.
    for (const char* entries : {"17", "0", "65536", "-16", "many"}) {
        CommandResult result =
            runCli({"convert", img(), "--format", "720", "--root-entries", entries});
        EXPECT_EQ(result.exitCode, 2) << entries;
        EXPECT_NE(result.err.find("is not a multiple of 16 from 16 to 65520"), std::string::npos)
            << result.err;
    }
    // Changing only the root size still requires a format, and a bare convert is a usage error as
    // well.
    CommandResult noFormat = runCli({"convert", img()});
    EXPECT_EQ(noFormat.exitCode, 2);
    CommandResult badFormat = runCli({"convert", img(), "--format", "1.44"});
    EXPECT_EQ(badFormat.exitCode, 2);
    // The message lists the keys in a fixed order, so a new format has to be added to this text
    // too.
    EXPECT_NE(badFormat.err.find("use 1440, 720, 1200, 360, 2880, 160, 180, 320, 1680 or 1232"),
              std::string::npos)
        << badFormat.err;
    // 65520 is a valid value, so this gets past the argument check and fails with 1 instead of 2.
    // Such a root would need 4095 sectors, and a 360 KB disk has 720.
    CommandResult tooMany =
        runCli({"convert", img(), "--format", "360", "--root-entries", "65520"});
    EXPECT_EQ(tooMany.exitCode, 1);
    EXPECT_EQ(tooMany.err, "kestrine-cli: 65520 root entries do not fit on a 360 disk\n");
    // One comparison at the end covers all the refused commands, since none of them may touch the
    // image.
    EXPECT_EQ(readWholeFile(img()), before);
}

} // namespace
} // namespace kestrine::test
