/*
 * Re-reads a volume's FATs and FSInfo sector from its medium and adds each disagreement to a list
 * as a line of text, carrying on to the next test. The active FAT is scanned first, because that
 * pass counts the free clusters that FSInfo is compared with at the end. With mirroring on, the
 * other copies are then compared with the active one piece by piece. Only a failed read makes the
 * check return false, and problems found before it stay in the list.
 */
#include "engine/fat/volume_check.h"

#include <algorithm>
#include <vector>

#include "engine/fat/disk_image.h"
#include "engine/fat/fat_table.h"
#include "engine/host/host_files.h"
#include "engine/media/image_file.h"

namespace kestrine {

namespace {

constexpr uint64_t kPieceBytes = 1 << 20;
constexpr uint32_t kFsInfoLead = 0x41615252;
constexpr uint32_t kFsInfoStruct = 0x61417272;
constexpr uint32_t kFsInfoTrail = 0xAA550000;
constexpr size_t kFsInfoStructAt = 484;
constexpr size_t kFsInfoFreeAt = 488;
constexpr size_t kFsInfoTrailAt = 508;
constexpr uint32_t kFsInfoUnknown = 0xFFFFFFFF;

// Little-endian: the bytes 52 52 61 41 give 0x41615252. The four bytes from `at` must lie inside
// the span.
uint32_t le32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) |
           (uint32_t(bytes[at + 3]) << 24);
}

// Bytes of one FAT copy that hold entries 0 .. clusters + 1.
uint64_t usedFatBytes(const DiskFormat& format) {
    // The two extra entries are the reserved 0 and 1. A FAT12 entry takes a byte and a half, and
    // the sum is rounded up: 5 entries need (15 + 1) / 2 = 8 bytes. The cap at the FAT's own size
    // keeps the scan from running into whatever follows that copy.
    const uint64_t entries = uint64_t(format.dataClusters()) + 2;
    const unsigned type = format.fatType();
    return std::min<uint64_t>(format.fatBytes(),
                              type == 12 ? (entries * 3 + 1) / 2 : entries * (type / 8));
}

// Calls visit(cluster, entry) for entries 2 .. clusters + 1 of one FAT copy and,
// when `other` is given, compares it with that copy, counting the entries that differ.
bool scanFat(const VolumeWindow& medium, const DiskFormat& format, uint32_t copy,
             const uint32_t* other, uint64_t& differing, uint32_t& firstDiffering,
             uint32_t& freeClusters, std::u16string& message) {
    const unsigned type = format.fatType();
    const uint64_t used = usedFatBytes(format);
    // Whole entries per piece: 3 bytes hold two FAT12 entries.
    const uint64_t unit = type == 12 ? 3 : type / 8;
    // Rounded down to whole units, which is 1,048,575 bytes for FAT12, so that no entry straddles
    // two pieces and each piece can be decoded with indexes that start at 0.
    const uint64_t piece = kPieceBytes / unit * unit;
    const uint32_t last = format.dataClusters() + 1;
    std::vector<uint8_t> mine, theirs;
    for (uint64_t at = 0; at < used; at += piece) {
        const size_t length = size_t(std::min(piece, used - at));
        mine.resize(length);
        if (!medium.read(format.fatStartSector(copy) * format.bytesPerSector + at, mine, message))
            return false;
        if (other) {
            theirs.resize(length);
            if (!medium.read(format.fatStartSector(*other) * format.bytesPerSector + at, theirs,
                             message))
                return false;
        }
        const uint64_t firstEntry = type == 12 ? at / 3 * 2 : at / unit;
        // Two bytes left over in FAT12 hold one more whole entry, a single byte holds none: 8
        // bytes give 2 * 2 + 1 = 5 entries.
        const uint64_t entries =
            type == 12 ? (length / 3) * 2 + (length % 3 >= 2 ? 1 : 0) : length / unit;
        for (uint64_t i = 0; i < entries; ++i) {
            const uint64_t cluster = firstEntry + i;
            // Entries 0 and 1 stand for no cluster, so they count neither as free nor as a
            // difference.
            if (cluster < 2 || cluster > last)
                continue;
            const uint32_t value = fatEntryIn(mine, type, uint32_t(i));
            if (value == 0)
                ++freeClusters;
            if (other && value != fatEntryIn(theirs, type, uint32_t(i))) {
                // Entries are visited in ascending order and the caller starts the count at 0, so
                // the cluster kept is the lowest one that differs.
                if (differing++ == 0)
                    firstDiffering = uint32_t(cluster);
            }
        }
    }
    return true;
}

} // namespace

bool checkVolumeStructures(const DiskImage& image, std::vector<std::u16string>& problems,
                           std::u16string& message) {
    if (!image.medium)
        return true;
    const VolumeWindow& medium = *image.medium;
    const DiskFormat& format = *image.format;
    const uint32_t active = format.activeFat();
    // Bit 7 of the FAT32 flags turns mirroring off. Only the active copy is then kept current, so
    // a difference in another copy is no problem.
    const bool mirrored = !(format.fat32Fields && (format.extFlags & 0x80));
    uint32_t freeClusters = 0;
    uint64_t ignored = 0;
    uint32_t ignoredFirst = 0;
    if (!scanFat(medium, format, active, nullptr, ignored, ignoredFirst, freeClusters, message))
        return false;
    if (mirrored) {
        for (uint32_t copy = 0; copy < format.fatCount; ++copy) {
            if (copy == active)
                continue;
            uint64_t differing = 0;
            uint32_t first = 0;
            uint32_t unused = 0;
            if (!scanFat(medium, format, copy, &active, differing, first, unused, message))
                return false;
            if (differing != 0)
                problems.push_back(formatText(
                    u"FAT copy %u differs from copy %u in %llu entries, the first for cluster %u",
                    copy + 1, active + 1, differing, first));
        }
    }
    // Both 0 and 0xFFFF mean that the volume has no FSInfo sector.
    if (format.fatType() == 32 && format.fsInfoSector != 0 && format.fsInfoSector != 0xFFFF) {
        std::vector<uint8_t> sector(format.bytesPerSector);
        if (!medium.read(uint64_t(format.fsInfoSector) * format.bytesPerSector, sector, message))
            return false;
        if (le32(sector, 0) != kFsInfoLead || le32(sector, kFsInfoStructAt) != kFsInfoStruct ||
            le32(sector, kFsInfoTrailAt) != kFsInfoTrail) {
            problems.push_back(u"The FSInfo sector has no valid signatures");
        } else {
            const uint32_t counted = le32(sector, kFsInfoFreeAt);
            // The free count is only a hint, and a volume may mark it as unknown, which is not
            // reported.
            if (counted != kFsInfoUnknown && counted != freeClusters)
                problems.push_back(
                    formatText(u"The FSInfo sector counts %u free clusters; the FAT has %u",
                               counted, freeClusters));
        }
    }
    return true;
}

} // namespace kestrine
