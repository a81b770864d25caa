// Writes the reader fuzzer's starting corpus: small sound images of each
// geometry (blank, and with nested folders, files and a label), the smallest
// FAT16 and FAT32 volumes, and the hostile images that the reader's tests use.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_writer.h"
#include "engine/host/host_files.h"
#include "support/hostile_images.h"

namespace {

bool writeSeed(const std::string& folder, const std::string& name,
               const std::vector<uint8_t>& bytes) {
    // Truncating replaces a seed of the same name whole, so no tail of a longer one is left
    // behind.
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

void addFile(kestrine::DiskEntry& folder, std::u16string name, size_t size) {
    auto file = std::make_unique<kestrine::DiskEntry>();
    file->shortName = std::move(name);
    // Date, time and contents are fixed, so these entries do not depend on the clock or on chance.
    // The bytes run 0, 7, 14 and so on modulo 256.
    file->date = 0x5821;
    file->time = 0x6000;
    for (size_t i = 0; i < size; ++i)
        file->data.push_back(uint8_t(i * 7));
    // The parent is set before the move, which leaves the local pointer null.
    file->parent = &folder;
    folder.children.push_back(std::move(file));
}

// Returns the folder itself, not its slot in the vector, so the reference stays good when siblings
// are added later.
kestrine::DiskEntry& addFolder(kestrine::DiskEntry& folder, std::u16string name) {
    auto sub = std::make_unique<kestrine::DiskEntry>();
    sub->shortName = std::move(name);
    sub->isFolder = true;
    sub->parent = &folder;
    folder.children.push_back(std::move(sub));
    return *folder.children.back();
}

// Little-endian stores into a raw volume under construction.
void put(std::vector<uint8_t>& bytes, size_t at, uint32_t value, unsigned width) {
    // Only the low "width" bytes are stored: 0x12345678 with width 2 gives 78 56. The range must
    // lie inside the vector, which does not grow here.
    for (unsigned i = 0; i < width; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

void putEntry(std::vector<uint8_t>& bytes, size_t at, const char (&name)[12], uint8_t attributes,
              uint32_t cluster, uint32_t size) {
    // The array's twelfth character is the literal's closing null, which must not spill into the
    // attribute byte.
    std::copy(name, name + 11, bytes.begin() + ptrdiff_t(at));
    bytes[at + 11] = attributes;
    // The cluster number is split, its high half at byte 20 and its low half at byte 26. Cluster
    // 0x10005 is stored as 1 and 5.
    put(bytes, at + 20, cluster >> 16, 2);
    put(bytes, at + 22, 0x6000, 2);
    put(bytes, at + 24, 0x5821, 2);
    put(bytes, at + 26, cluster & 0xFFFF, 2);
    put(bytes, at + 28, size, 4);
}

// A FAT16 or FAT32 volume of 512-byte sectors and clusters, built byte by byte
// (the writer makes FAT12 only) with the fewest clusters its type allows: a
// label, README.TXT over three clusters, and DOCS holding A.TXT.
std::vector<uint8_t> rawHardDiskVolume(unsigned type) {
    const uint32_t reserved = type == 32 ? 32 : 1;
    const uint32_t rootEntries = type == 32 ? 0 : 512;
    // Readers tell the FAT type by the number of clusters: from 4085 on it is FAT16, from 65525 on
    // FAT32. Both counts lie a little above their limit, so lowering them can change the type.
    const uint32_t clusters = type == 32 ? 65600 : 4233;
    // Two entries are added because cluster numbers start at 2, and the bytes are rounded up to
    // sectors. FAT16: 4235 * 2 = 8470 bytes, so 17 sectors. FAT32: 65602 * 4 = 262408 bytes, so
    // 513.
    const uint32_t sectorsPerFat = ((clusters + 2) * (type / 8) + 511) / 512;
    // Data starts at sector 1 + 34 + 32 = 67 for FAT16 and at 32 + 1026 = 1058 for FAT32, whose
    // root is an ordinary cluster chain and has no area of its own.
    const uint32_t dataStart = reserved + 2 * sectorsPerFat + rootEntries * 32 / 512;
    const uint32_t total = dataStart + clusters;
    std::vector<uint8_t> bytes(size_t(total) * 512, 0);
    const uint8_t jump[] = {0xEB, 0x58, 0x90};
    std::copy(jump, jump + 3, bytes.begin());
    std::copy_n("KESTRINE", 8, bytes.begin() + 3);
    put(bytes, 11, 512, 2);
    bytes[13] = 1;
    put(bytes, 14, reserved, 2);
    bytes[16] = 2;
    put(bytes, 17, rootEntries, 2);
    bytes[21] = 0xF8;
    put(bytes, 24, 63, 2);
    put(bytes, 26, 16, 2);
    // The 16-bit total at byte 19 stays zero, which tells a reader to use this 32-bit one.
    put(bytes, 32, total, 4);
    // FAT32 puts its own fields at bytes 36 to 63, which moves the drive number, serial number,
    // label and type text to 64.
    const size_t extended = type == 32 ? 64 : 36;
    if (type == 32) {
        put(bytes, 36, sectorsPerFat, 4);
        put(bytes, 44, 2, 4); // root cluster
        put(bytes, 48, 1, 2); // FSInfo
        put(bytes, 50, 6, 2); // backup boot sector
    } else {
        put(bytes, 22, sectorsPerFat, 2);
    }
    bytes[extended] = 0x80;
    bytes[extended + 2] = 0x29;
    put(bytes, extended + 3, 0x12345678, 4);
    // Label and type text lie side by side, 11 and 8 bytes, so one copy of 19 fills both.
    std::copy_n(type == 32 ? "SEED32     FAT32   " : "SEED16     FAT16   ", 19,
                bytes.begin() + ptrdiff_t(extended + 7));
    put(bytes, 510, 0xAA55, 2);
    const uint32_t end = type == 32 ? 0x0FFFFFFF : 0xFFFF;
    // Clusters: the FAT32 root first, then README.TXT (3), DOCS, A.TXT.
    const uint32_t first = type == 32 ? 3 : 2;
    // For FAT16 README.TXT runs 2, 3, 4, DOCS is 5 and A.TXT 6; for FAT32 each is one higher.
    // Entry 0 is end - 7, so that its low byte 0xF8 repeats the media byte of the boot sector.
    std::vector<std::pair<uint32_t, uint32_t>> links = {
        {0, end - 7},     {1, end},         {first, first + 1}, {first + 1, first + 2},
        {first + 2, end}, {first + 3, end}, {first + 4, end}};
    if (type == 32)
        links.emplace_back(2, end);
    for (uint32_t copy = 0; copy < 2; ++copy) {
        const size_t fat = (reserved + copy * sectorsPerFat) * 512;
        for (const auto& [cluster, value] : links)
            put(bytes, fat + cluster * (type / 8), value, type / 8);
    }
    // The first data cluster is number 2, hence the subtraction: cluster 2 lies at dataStart
    // itself.
    auto clusterAt = [&](uint32_t cluster) { return size_t(dataStart + cluster - 2) * 512; };
    // The FAT16 root is the fixed area right after both FATs, at sector 35.
    const size_t root = type == 32 ? clusterAt(2) : size_t(reserved + 2 * sectorsPerFat) * 512;
    putEntry(bytes, root, "SEED       ", 0x08, 0, 0);
    putEntry(bytes, root + 32, "README  TXT", 0x20, first, 1500);
    putEntry(bytes, root + 64, "DOCS       ", 0x10, first + 3, 0);
    const size_t docs = clusterAt(first + 3);
    putEntry(bytes, docs, ".          ", 0x10, first + 3, 0);
    // The parent is written as 0 for a folder in the root, even on FAT32 where the root has a
    // cluster number.
    putEntry(bytes, docs + 32, "..         ", 0x10, 0, 0);
    putEntry(bytes, docs + 64, "A       TXT", 0x20, first + 4, 10);
    // The file's three clusters follow one another, so its 1500 bytes can be written in one run.
    for (size_t i = 0; i < 1500; ++i)
        bytes[clusterAt(first) + i] = uint8_t(i * 7);
    if (type == 32) {
        put(bytes, 512, 0x41615252, 4);
        put(bytes, 512 + 484, 0x61417272, 4);
        // Six clusters are in use: the root, three of README.TXT, DOCS and A.TXT. They are 2 to 7,
        // so the next free one is first + 5 = 8.
        put(bytes, 512 + 488, clusters - 6, 4);
        put(bytes, 512 + 492, first + 5, 4);
        put(bytes, 512 + 508, 0xAA550000, 4);
        // The backup in sector 6 is taken last, when every boot sector field is in place.
        std::copy_n(bytes.begin(), 512, bytes.begin() + 6 * 512);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    std::vector<std::pair<std::string, kestrine::DiskFormat>> layouts;
    for (const kestrine::DiskFormat& format : kestrine::diskFormats())
        layouts.emplace_back(kestrine::toUtf8(format.key), format);
    // Layouts of no row, so that the fuzzer starts from reserved sectors, FAT
    // counts, hidden sectors and 32-bit totals of other values too.
    kestrine::DiskFormat oneFat = *kestrine::findFormat(u"1440");
    oneFat.fatCount = 1;
    oneFat.rootEntries = 512;
    oneFat.reservedSectors = 4;
    oneFat.hiddenSectors = 63;
    layouts.emplace_back("custom-one-fat", oneFat);
    kestrine::DiskFormat bigClusters = *kestrine::findFormat(u"1440");
    bigClusters.sectorsPerCluster = 16;
    // With 8 KB clusters a 1440 KB disk has fewer than 180 of them, and one 512-byte FAT sector
    // holds 341 entries of 12 bits.
    bigClusters.sectorsPerFat = 1;
    bigClusters.rootEntries = 512;
    bigClusters.wideTotalSectors = true;
    layouts.emplace_back("custom-8k-clusters", bigClusters);
    for (const auto& [key, format] : layouts) {
        for (bool filled : {false, true}) {
            kestrine::DiskImage image;
            image.resetBlank(format, filled ? u"SEED" : u"");
            if (filled) {
                addFile(image.root, u"README.TXT", 1500);
                addFile(image.root, u"EMPTY.DAT", 0);
                kestrine::DiskEntry& docs = addFolder(image.root, u"DOCS");
                addFile(docs, u"A.TXT", 10);
                addFile(addFolder(docs, u"SUB"), u"B.BIN", 3000);
            }
            std::vector<uint8_t> bytes;
            std::u16string message;
            // A layout that fails writes no file and turns ok false, but the loop goes on with the
            // next seed.
            ok = kestrine::layoutImage(image, bytes, message) &&
                 writeSeed(folder, key + (filled ? "-filled.img" : "-blank.img"), bytes) && ok;
        }
    }
    ok = writeSeed(folder, "fat16-filled.img", rawHardDiskVolume(16)) && ok;
    ok = writeSeed(folder, "fat32-filled.img", rawHardDiskVolume(32)) && ok;
    for (const auto& hostile : kestrine::test::hostileImages())
        ok = writeSeed(folder, hostile.name + ".img", hostile.bytes) && ok;
    return ok ? 0 : 1;
}
