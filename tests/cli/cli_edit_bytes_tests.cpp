// Edits of disks that other tools made change only the bytes the edit needs:
// the directory slots of the entries it touches, the FAT entries of the
// clusters it takes or frees, the data of the clusters it takes, and the boot
// sector fields it sets. Bad-cluster marks, deleted entries, the label entry
// and fragmented files stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "cli/cli_harness.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

namespace fs = std::filesystem;

// Each case pairs a peer tool with one edit: the fixture builds a disk with that tool, snapshots
// it, runs the CLI edit and snapshots it again. FatView decodes the layout of a snapshot,
// diffImages sorts the differing bytes into boot sector, FAT entries, root slots and data
// clusters, and the row's callback compares those sets with what the edit needs. The views refer
// to the snapshot strings without copying them, so the strings must outlive the views. Checks that
// hold for every edit, such as matching FAT copies and the surviving bad-cluster mark, sit in the
// test body.
constexpr uint32_t kBadCluster = 100; // marked bad in every FAT copy of the peer disks

// The layout values of a FAT12 image, read from its boot sector.
struct FatView {
    // Keeps a reference to `image`, so a temporary string must not be passed for a view that is
    // used later.
    explicit FatView(const std::string& image) : bytes(image) {
        // The cast through uint8_t matters where char is signed: a byte such as 0xF0 would
        // otherwise widen to a huge number.
        const auto u8at = [&](size_t at) { return uint32_t(uint8_t(bytes[at])); };
        sectorBytes = u8at(11) | (u8at(12) << 8);
        clusterSectors = u8at(13);
        const uint32_t reserved = u8at(14) | (u8at(15) << 8);
        fats = u8at(16);
        rootEntries = u8at(17) | (u8at(18) << 8);
        fatSectors = u8at(22) | (u8at(23) << 8);
        // The regions follow each other: reserved sectors, FAT copies, root directory, data. With
        // 512-byte sectors, one reserved sector, two FATs of 9 sectors and 224 root entries, the
        // FAT starts at 512, the root at 9728 and the data at 16896.
        fatStart = size_t(reserved) * sectorBytes;
        rootStart = fatStart + size_t(fats) * fatSectors * sectorBytes;
        dataStart = rootStart + size_t(rootEntries) * 32;
    }
    uint32_t fat(uint32_t cluster, uint32_t copy = 0) const {
        // Each entry takes one and a half bytes, so cluster 100 starts 150 bytes into its FAT
        // copy.
        const size_t at = fatStart + size_t(copy) * fatSectors * sectorBytes + cluster * 3 / 2;
        const uint32_t pair = uint8_t(bytes[at]) | (uint32_t(uint8_t(bytes[at + 1])) << 8);
        return cluster % 2 ? pair >> 4 : pair & 0xFFF;
    }
    std::string rootSlot(uint32_t slot) const { return bytes.substr(rootStart + slot * 32, 32); }
    // The slot whose 11-byte name field is `name`, or -1.
    int findRoot(const std::string& name) const {
        // `name` is the padded form on disk without a dot, such as "C       TXT". Deleting an
        // entry overwrites its first byte, so a deleted C.TXT no longer matches.
        for (uint32_t slot = 0; slot < rootEntries; ++slot) {
            if (rootSlot(slot).substr(0, 11) == name)
                return int(slot);
        }
        return -1;
    }
    int labelSlot() const {
        for (uint32_t slot = 0; slot < rootEntries; ++slot) {
            const std::string entry = rootSlot(slot);
            // The attribute must equal 0x08 exactly. Long-name slots carry 0x0F, which contains
            // the same bit, so a bit test would take them for the label.
            if (entry[0] != '\0' && uint8_t(entry[0]) != 0xE5 && entry[11] == 0x08)
                return int(slot);
        }
        return -1;
    }
    // The first run of `count` free root slots (deleted or never used).
    uint32_t firstFreeRun(uint32_t count, const std::set<uint32_t>& alsoFree = {}) const {
        // Slots in `alsoFree` count as free although they are in use; a rename passes the slot
        // that it gives up itself. Without a run that is long enough the result is UINT32_MAX.
        for (uint32_t start = 0; start < rootEntries; ++start) {
            uint32_t length = 0;
            for (uint32_t slot = start; slot < rootEntries && length < count; ++slot) {
                const uint8_t first = uint8_t(rootSlot(slot)[0]);
                if (first == 0 || first == 0xE5 || alsoFree.count(slot))
                    ++length;
                else
                    break;
            }
            if (length == count)
                return start;
        }
        return UINT32_MAX;
    }
    uint32_t clusterOf(size_t offset) const {
        // Data clusters are numbered from 2. With data at 16896 and 512-byte clusters, offset
        // 17920 is 1024 bytes in and gives cluster 4. The offset must not lie before dataStart, or
        // the unsigned subtraction wraps.
        return uint32_t((offset - dataStart) / (size_t(clusterSectors) * sectorBytes)) + 2;
    }

    const std::string& bytes;
    uint32_t sectorBytes, clusterSectors, fats, rootEntries, fatSectors;
    size_t fatStart, rootStart, dataStart;
};

// Which parts of an image an edit changed.
struct ByteDiff {
    std::set<size_t> bootBytes;        // offsets in sector 0
    std::set<uint32_t> fatEntries;     // entries whose value changed in the first FAT
    std::set<uint32_t> strayFatCopies; // entries whose copies do not change alike
    std::set<uint32_t> rootSlots;
    std::set<uint32_t> dataClusters;
    size_t otherBytes = 0; // anywhere else
};

ByteDiff diffImages(const std::string& before, const std::string& after) {
    ByteDiff diff;
    EXPECT_EQ(before.size(), after.size());
    const FatView old(before);
    const FatView now(after);
    // After a size mismatch has been reported above, the loop stays within the shorter image.
    const size_t end = std::min(before.size(), after.size());
    const size_t fatEnd = old.rootStart;
    for (size_t at = 0; at < end; ++at) {
        if (before[at] == after[at])
            continue;
        // The regions are those of the image before the edit. What fits none of them, such as
        // reserved sectors after the first, counts as otherBytes, which the test requires to be
        // zero.
        if (at < old.sectorBytes)
            diff.bootBytes.insert(at);
        else if (at >= old.fatStart && at < fatEnd)
            continue; // compared entry by entry below
        else if (at >= old.rootStart && at < old.dataStart)
            diff.rootSlots.insert(uint32_t((at - old.rootStart) / 32));
        else if (at >= old.dataStart)
            diff.dataClusters.insert(old.clusterOf(at));
        else
            ++diff.otherBytes;
    }
    // Nine sectors hold 4608 * 2 / 3 = 3072 entries. They are compared as values because
    // neighbours share a byte: clusters 2 and 3 both use byte 4 of the FAT, so a byte difference
    // alone would not tell which one changed.
    const uint32_t entries = old.fatSectors * old.sectorBytes * 2 / 3;
    for (uint32_t cluster = 0; cluster < entries; ++cluster) {
        if (old.fat(cluster) != now.fat(cluster))
            diff.fatEntries.insert(cluster);
        for (uint32_t copy = 1; copy < old.fats; ++copy) {
            // The first condition finds a copy that disagrees with the first FAT after the edit.
            // The second finds a copy that changed while the first FAT did not, even if the two
            // agree now.
            if (now.fat(cluster, copy) != now.fat(cluster) ||
                (old.fat(cluster, copy) != now.fat(cluster, copy) &&
                 old.fat(cluster) == now.fat(cluster)))
                diff.strayFatCopies.insert(cluster);
        }
    }
    return diff;
}

std::set<uint32_t> range(uint32_t first, uint32_t count) {
    std::set<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i)
        out.insert(first + i);
    return out;
}

// The clusters that were free before and are in use after.
std::set<uint32_t> taken(const FatView& before, const FatView& after, const ByteDiff& diff) {
    // When the result equals diff.fatEntries, each changed entry went from free to used, so no
    // existing chain was altered. The add and mkdir rows rely on this.
    std::set<uint32_t> out;
    for (uint32_t cluster : diff.fatEntries) {
        if (before.fat(cluster) == 0 && after.fat(cluster) != 0)
            out.insert(cluster);
    }
    return out;
}

struct Peer {
    std::string name;
    std::function<CommandResult(const std::string& image)> make;
};

struct EditRow {
    std::string name;
    std::vector<std::string> args; // after the image; "@" + name is a host file of the fixture
    // Checks the diff against what the edit needs.
    std::function<void(const FatView& before, const FatView& after, const ByteDiff& diff)> expect;
};

// The combined name, such as mkfs_fat_rename_in_place, becomes the GoogleTest case name. Both
// parts may therefore hold just letters, digits and underscores, and each pair must be unique.
struct EditCase {
    Peer peer;
    EditRow row;
    std::string name() const { return peer.name + "_" + row.name; }
};
void PrintTo(const EditCase& c, std::ostream* out) {
    *out << c.name();
}

void expectNoFatOrData(const ByteDiff& diff) {
    EXPECT_EQ(diff.fatEntries, std::set<uint32_t>{});
    EXPECT_EQ(diff.dataClusters, std::set<uint32_t>{});
}

const std::vector<Peer>& peers() {
    // A function-local static is built on first use, so the list is ready however early the test
    // registration asks for it.
    static const std::vector<Peer> list = {
        {"mkfs_fat",
         [](const std::string& image) {
             return runCommand(
                 {"mkfs.fat", "-C", image, "1440", "-F", "12", "-n", "PEERDISK", "-i", "12345678"});
         }},
        {"mformat",
         [](const std::string& image) {
             return runMtools({"mformat", "-i", image, "-C", "-f", "720", "-v", "MPEER", "::"});
         }},
    };
    return list;
}

const std::vector<EditRow>& editRows() {
    static const std::vector<EditRow> rows = {
        {"add_takes_the_first_free_slot_and_free_clusters",
         {"add", "@NEW.TXT"},
         [](const FatView& before, const FatView& after, const ByteDiff& diff) {
             EXPECT_EQ(diff.rootSlots, range(before.firstFreeRun(1), 1));
             const std::set<uint32_t> clusters = taken(before, after, diff);
             EXPECT_EQ(diff.fatEntries, clusters);
             EXPECT_FALSE(clusters.empty());
             // A subset, not equality: a cluster that was taken but already held the same bytes
             // does not show up in the data diff.
             EXPECT_TRUE(std::includes(clusters.begin(), clusters.end(), diff.dataClusters.begin(),
                                       diff.dataClusters.end()));
         }},
        {"add_long_name_takes_a_free_run",
         {"add", "@A much longer name.txt"},
         [](const FatView& before, const FatView& after, const ByteDiff& diff) {
             // A long-name slot holds 13 characters, so the 22 of this name need two slots, and
             // the short entry makes three.
             EXPECT_EQ(diff.rootSlots, range(before.firstFreeRun(3), 3));
             EXPECT_EQ(diff.fatEntries, taken(before, after, diff));
         }},
        {"mkdir_takes_one_slot_and_one_cluster",
         {"mkdir", "NEWDIR"},
         [](const FatView& before, const FatView& after, const ByteDiff& diff) {
             EXPECT_EQ(diff.rootSlots, range(before.firstFreeRun(1), 1));
             const std::set<uint32_t> clusters = taken(before, after, diff);
             EXPECT_EQ(clusters.size(), 1u);
             EXPECT_EQ(diff.fatEntries, clusters);
             // The new folder's cluster gets its dot entries, so its data changes along with its
             // FAT entry.
             EXPECT_EQ(diff.dataClusters, clusters);
         }},
        {"add_into_a_folder_changes_its_directory",
         {"add", "@NEW.TXT", "--to", "SUB"},
         [](const FatView& before, const FatView& after, const ByteDiff& diff) {
             // The folder's own entry in the root stays untouched; the new file's entry goes into
             // the cluster that SUB points to.
             EXPECT_EQ(diff.rootSlots, std::set<uint32_t>{});
             const std::string sub = before.rootSlot(uint32_t(before.findRoot("SUB        ")));
             // Bytes 26 and 27 of an entry hold its first cluster, low byte first.
             const uint32_t subCluster = uint8_t(sub[26]) | (uint8_t(sub[27]) << 8);
             std::set<uint32_t> expected = taken(before, after, diff);
             EXPECT_EQ(diff.fatEntries, expected);
             expected.insert(subCluster);
             EXPECT_TRUE(std::includes(expected.begin(), expected.end(), diff.dataClusters.begin(),
                                       diff.dataClusters.end()));
             EXPECT_EQ(diff.dataClusters.count(subCluster), 1u);
         }},
        {"rm_marks_the_slots_and_frees_the_fragmented_chain",
         {"rm", "BIG.BIN"},
         [](const FatView& before, const FatView& after, const ByteDiff& diff) {
             const uint32_t slot = uint32_t(before.findRoot("BIG     BIN"));
             EXPECT_EQ(diff.rootSlots, range(slot, 1));
             EXPECT_EQ(uint8_t(after.rootSlot(slot)[0]), 0xE5);
             // Deletion replaces just the first byte of the name; the size, the first cluster and
             // the rest of the slot stay, and so does the file's data.
             EXPECT_EQ(after.rootSlot(slot).substr(1), before.rootSlot(slot).substr(1));
             EXPECT_EQ(diff.dataClusters, std::set<uint32_t>{});
             std::set<uint32_t> chain;
             const std::string entry = before.rootSlot(slot);
             // The chain is walked in the image before the edit, since its links are zero
             // afterwards. Values from 0xFF8 up mark the end of a chain.
             for (uint32_t c = uint8_t(entry[26]) | (uint8_t(entry[27]) << 8); c >= 2 && c < 0xFF8;
                  c = before.fat(c))
                 chain.insert(c);
             EXPECT_EQ(diff.fatEntries, chain);
             for (uint32_t c : chain)
                 EXPECT_EQ(after.fat(c), 0u) << c;
         }},
        {"rm_long_name_marks_all_its_slots",
         {"rm", "Long File Name Document.txt"},
         [](const FatView& before, const FatView& after, const ByteDiff& diff) {
             const uint32_t slot = uint32_t(before.findRoot("LONGFI~1TXT"));
             // The 27 characters of the name fill three long-name slots, which stand right before
             // the short entry: slot - 3 to slot.
             EXPECT_EQ(diff.rootSlots, range(slot - 3, 4));
             for (uint32_t s : diff.rootSlots)
                 EXPECT_EQ(uint8_t(after.rootSlot(s)[0]), 0xE5) << s;
             EXPECT_EQ(diff.dataClusters, std::set<uint32_t>{});
             // The file is five bytes long, so its chain is a single cluster.
             EXPECT_EQ(diff.fatEntries.size(), 1u);
         }},
        {"rename_in_place",
         {"rename", "C.TXT", "D.TXT"},
         [](const FatView& before, const FatView&, const ByteDiff& diff) {
             EXPECT_EQ(diff.rootSlots, range(uint32_t(before.findRoot("C       TXT")), 1));
             expectNoFatOrData(diff);
         }},
        {"rename_to_more_slots_moves_the_entry",
         {"rename", "A.TXT", "A renamed long name.txt"},
         [](const FatView& before, const FatView& after, const ByteDiff& diff) {
             const uint32_t old = uint32_t(before.findRoot("A       TXT"));
             // 23 characters need two long-name slots plus the short entry. The old slot may be
             // part of the new run; if it is not, it still changes because it is marked deleted,
             // so it is added to the set either way.
             std::set<uint32_t> expected = range(before.firstFreeRun(3, {old}), 3);
             expected.insert(old);
             EXPECT_EQ(diff.rootSlots, expected);
             EXPECT_EQ(after.findRoot("A       TXT"), -1);
             // The moved entry keeps pointing to the same clusters, so neither the FAT nor the
             // data may change.
             expectNoFatOrData(diff);
         }},
        {"label_changes_its_entry_and_the_boot_sector_field",
         {"label", "RELABELED"},
         [](const FatView& before, const FatView&, const ByteDiff& diff) {
             EXPECT_EQ(diff.rootSlots, range(uint32_t(before.labelSlot()), 1));
             // Offsets 43 to 53 are the 11-byte label field. Only the bounds are checked, because
             // letters can coincide: PEERDISK and RELABELED share the E at offset 44, which then
             // shows no change.
             for (size_t at : diff.bootBytes)
                 EXPECT_TRUE(at >= 43 && at < 54) << at;
             expectNoFatOrData(diff);
         }},
        {"boot_serial_changes_four_bytes",
         {"boot", "--serial", "0BADF00D"},
         [](const FatView& before, const FatView&, const ByteDiff& diff) {
             // The peer's serial is random and may share a byte with the new one.
             const char serial[] = {'\x0D', '\xF0', '\xAD', '\x0B'};
             // The serial is stored low byte first, so 0BADF00D becomes 0D F0 AD 0B at offsets 39
             // to 42. Just the bytes that differ from the peer's serial are expected in the diff.
             std::set<size_t> expected;
             for (size_t at = 39; at < 43; ++at) {
                 if (before.bytes[at] != serial[at - 39])
                     expected.insert(at);
             }
             EXPECT_EQ(diff.bootBytes, expected);
             EXPECT_EQ(diff.rootSlots, std::set<uint32_t>{});
             expectNoFatOrData(diff);
         }},
    };
    return rows;
}

std::vector<EditCase> editCases() {
    std::vector<EditCase> cases;
    for (const Peer& peer : peers()) {
        for (const EditRow& row : editRows())
            cases.push_back({peer, row});
    }
    return cases;
}

class CliEditBytes : public testing::TestWithParam<EditCase> {
protected:
    void SetUp() override {
        if (!havePeerTools() || !haveProgram("mformat") || !haveProgram("mmd"))
            GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
        dir.writeFile("A.TXT", std::string(500, 'a'));
        dir.writeFile("Bee file.txt", std::string(1500, 'b'));
        dir.writeFile("C.TXT", std::string(700, 'c'));
        dir.writeFile("BIG.BIN", std::string(3000, 'B'));
        dir.writeFile("Long File Name Document.txt", "long\n");
        dir.writeFile("INNER.TXT", "inner\n");
        dir.writeFile("NEW.TXT", std::string(1300, 'n'));
        dir.writeFile("A much longer name.txt", "longer\n");
    }

    // A peer disk with long names, a deleted entry, a fragmented file, a
    // folder, a label and a bad cluster.
    void makePeerDisk(const Peer& peer) {
        const std::string image = img();
        CommandResult made = peer.make(image);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        // A failed ASSERT leaves just this lambda, not makePeerDisk. The ASSERT_NO_FATAL_FAILURE
        // around the call to makePeerDisk is what ends the test.
        const auto copy = [&](const std::string& host, const std::string& target) {
            CommandResult result = runCommand({"mcopy", "-n", "-i", image, host, "::/" + target},
                                              {}, {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"});
            ASSERT_EQ(result.exitCode, 0) << target << ": " << result.err;
        };
        copy(host("A.TXT"), "A.TXT");
        copy(host("Bee file.txt"), "Bee file.txt");
        copy(host("C.TXT"), "C.TXT");
        // C.TXT is already in place, so this leaves a 1500-byte gap in front of it and deleted
        // slots in the middle of the root. BIG.BIN, 3000 bytes long, does not fit into that gap in
        // one piece.
        ASSERT_EQ(runMtools({"mdel", "-i", image, "::/Bee file.txt"}).exitCode, 0);
        copy(host("BIG.BIN"), "BIG.BIN");
        copy(host("Long File Name Document.txt"), "Long File Name Document.txt");
        ASSERT_EQ(runMtools({"mmd", "-i", image, "::/SUB"}).exitCode, 0);
        copy(host("INNER.TXT"), "SUB/INNER.TXT");
        std::string bytes = fileText(image);
        const FatView view(bytes);
        // Every copy needs the mark, or strayFatCopies would report cluster 100 later. The cluster
        // must be free, as the mark would otherwise cut a file's chain.
        for (uint32_t copyIndex = 0; copyIndex < view.fats; ++copyIndex) {
            const size_t at = view.fatStart +
                              size_t(copyIndex) * view.fatSectors * view.sectorBytes +
                              kBadCluster * 3 / 2;
            // Cluster 100 is even: its 12 bits are the low byte and the low nibble after it.
            bytes[at] = char(0xF7);
            // The high nibble of this byte is the start of cluster 101's entry and has to survive.
            bytes[at + 1] = char((uint8_t(bytes[at + 1]) & 0xF0) | 0x0F);
        }
        dir.writeFile("disk.img", bytes);
        // Problems are ruled out before the edit, so whatever fsck.fat reports at the end of the
        // test comes from the edit.
        CommandResult fsck = checkWithFsck(dir / "disk.img");
        ASSERT_EQ(fsckProblems(fsck), std::vector<std::string>{}) << fsck.out;
    }

    std::string img() const { return (dir / "disk.img").string(); }
    std::string host(std::string_view name) const { return (dir / name).string(); }
    TempDir dir;
};

TEST_P(CliEditBytes, ChangesOnlyWhatTheEditNeeds) {
    ASSERT_NO_FATAL_FAILURE(makePeerDisk(GetParam().peer));
    const std::string before = fileText(img());
    // The image path goes right after the command name: {"add", "@NEW.TXT"} becomes add, the
    // image, and the full host path of NEW.TXT.
    std::vector<std::string> args{GetParam().row.args.front(), img()};
    for (size_t i = 1; i < GetParam().row.args.size(); ++i) {
        const std::string& arg = GetParam().row.args[i];
        args.push_back(arg[0] == '@' ? host(arg.substr(1)) : arg);
    }
    CommandResult edited = runCli(args);
    ASSERT_EQ(edited.exitCode, 0) << edited.err;
    const std::string after = fileText(img());
    const ByteDiff diff = diffImages(before, after);
    EXPECT_EQ(diff.otherBytes, 0u);
    EXPECT_EQ(diff.strayFatCopies, std::set<uint32_t>{});
    // rfind with position 0 is a prefix test. The label and boot rows may touch the boot sector,
    // and their own callbacks check which bytes changed there.
    if (GetParam().row.name.rfind("label", 0) != 0 && GetParam().row.name.rfind("boot", 0) != 0) {
        EXPECT_EQ(diff.bootBytes, std::set<size_t>{});
    }
    // Both views are temporaries that refer to `before` and `after`, which live to the end of the
    // test.
    GetParam().row.expect(FatView(before), FatView(after), diff);

    EXPECT_EQ(FatView(after).fat(kBadCluster), 0xFF7u);
    CommandResult fsck = checkWithFsck(dir / "disk.img");
    EXPECT_EQ(fsckProblems(fsck), std::vector<std::string>{}) << fsck.out;
}

INSTANTIATE_TEST_SUITE_P(PeerDisks, CliEditBytes, testing::ValuesIn(editCases()),
                         [](const testing::TestParamInfo<EditCase>& row) {
                             return row.param.name();
                         });

} // namespace
} // namespace kestrine::test
