// Writes the opening fuzzer's starting corpus: whole disks with FAT volumes in
// primary and logical partitions, a fixed VHD, the container signatures that
// are refused, and partition tables built to mislead.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/raw_disk.h"
#include "support/raw_image.h"

namespace {

using kestrine::test::RawDisk;
using kestrine::test::RawImage;

bool writeSeed(const std::string& folder, const std::string& name,
               const std::vector<uint8_t>& bytes) {
    // A failed open needs no test of its own: it puts the stream in a failed state, the write then
    // does nothing, and the final test returns false.
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// A 360 KB volume with a file and a folder: small, so that disks of several
// stay small too.
std::vector<uint8_t> smallVolume() {
    RawImage raw("360");
    raw.rootEntry(0, kestrine::test::rawLabel("SEED"));
    raw.rootEntry(1, kestrine::test::rawFile("README  TXT", 2, 600));
    raw.chain({2, 3});
    raw.rootEntry(2, kestrine::test::rawFolder("DOCS", 4));
    raw.chain({4});
    // "." names the folder's own cluster, 4, and ".." names 0, which stands for a parent that is
    // the root.
    raw.clusterEntry(4, 0, kestrine::test::rawFolder(".", 4));
    raw.clusterEntry(4, 1, kestrine::test::rawFolder("..", 0));
    return raw.bytes();
}

// The length of smallVolume in 512-byte sectors (720 * 512 = 368640 bytes). The tables below use
// it as the partition length, so the two must change together.
constexpr uint32_t kVolumeSectors = 720;

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_disk_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<uint8_t> volume = smallVolume();
    bool ok = writeSeed(folder, "bare-volume.img", volume);

    RawDisk one(63 + kVolumeSectors);
    one.table(0, {{0x01, 63, kVolumeSectors, true}}).put(63 * 512, volume);
    // The write stands before "&& ok", so one failed seed does not keep the later ones from being
    // written.
    ok = writeSeed(folder, "one-partition.img", one.bytes()) && ok;
    // The footer goes onto a copy, since the plain disk is the base of two more seeds below.
    ok = writeSeed(folder, "one-partition.vhd", RawDisk(one).appendVhdFooter(2).bytes()) && ok;

    // The first volume fills sectors 63 to 782 and the second starts at 784. The second table
    // entry says 719 sectors, one fewer than the volume written there.
    RawDisk two(64 + 2 * kVolumeSectors);
    two.table(0, {{0x01, 63, kVolumeSectors}, {0x11, 64 + kVolumeSectors, kVolumeSectors - 1}})
        .put(63 * 512, volume)
        .put((64 + kVolumeSectors) * 512, volume);
    ok = writeSeed(folder, "two-partitions.img", two.bytes()) && ok;

    // An extended partition holding two logical volumes behind two links.
    const uint32_t extended = 100;
    // The extended partition spans sectors 100 to 1541: a link at 100 with its volume at 101, then
    // a link at 821 with its volume at 822.
    RawDisk logical(extended + 2 * (kVolumeSectors + 1) + 1);
    // A volume's start counts from its own link and the next link's start from the extended
    // partition, so 721 in the first link means sector 100 + 721 = 821.
    logical.table(0, {{0x83, 1, 99}, {0x05, extended, 2 * (kVolumeSectors + 1)}})
        .table(extended,
               {{0x01, 1, kVolumeSectors}, {0x05, kVolumeSectors + 1, kVolumeSectors + 1}})
        .table(extended + kVolumeSectors + 1, {{0x01, 1, kVolumeSectors}})
        .put((extended + 1) * 512, volume)
        .put((extended + kVolumeSectors + 2) * 512, volume);
    ok = writeSeed(folder, "logical-partitions.img", logical.bytes()) && ok;

    RawDisk loop(logical);
    // A next link at 0 is sector 100 again, so the second link leads back to the first and the
    // chain has no end.
    loop.table(extended + kVolumeSectors + 1, {{0x01, 1, kVolumeSectors}, {0x05, 0, 10}});
    ok = writeSeed(folder, "chain-loops.img", loop.bytes()) && ok;

    RawDisk overlap(one);
    // Sectors 100 to 149 lie inside the first partition's 63 to 782.
    overlap.table(0, {{0x01, 63, kVolumeSectors}, {0x06, 100, 50}});
    ok = writeSeed(folder, "overlap.img", overlap.bytes()) && ok;

    RawDisk pastEnd(one);
    // The table claims 2880 sectors from sector 63 on, while the disk has only 783 in all.
    pastEnd.table(0, {{0x01, 63, kVolumeSectors * 4}});
    ok = writeSeed(folder, "past-end.img", pastEnd.bytes()) && ok;

    RawDisk gpt(64);
    // The signature sits at the start of sector 1, where a GPT header is looked for.
    gpt.table(0, {{0xEE, 1, 63}}).putText(512, "EFI PART");
    ok = writeSeed(folder, "gpt.img", gpt.bytes()) && ok;
    ok = writeSeed(folder, "dynamic.vhd", RawDisk(8).appendVhdFooter(3).bytes()) && ok;
    return ok ? 0 : 1;
}
