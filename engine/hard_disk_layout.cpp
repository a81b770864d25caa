/*
 * Computes where a new disk's volume starts and how its sectors are shared out between reserved
 * area, FATs, root and clusters. planHardDisk checks the size and picks the start and heads, then
 * fatLayoutForVolume settles the FAT type and has chosenLayout try cluster sizes through
 * layoutWithClusters. A layout may come out with a cluster count its type cannot hold, so fitsType
 * must judge it before use. The same trial layouts, searched by size in typeRange, give the limits
 * named in a refusal. Nothing is kept between calls, and results reach the caller only on success.
 */
#include "engine/hard_disk_layout.h"

#include <random>

#include "engine/fat/disk_layout.h"
#include "engine/host/host_files.h"
#include "engine/image_opening.h"

namespace kestrine {

namespace {

constexpr uint64_t kSector = 512;
constexpr uint16_t kSectorsPerTrack = 63;
constexpr uint64_t kSmallDiskSectors = 1024ull * 16 * 63; // what 16 heads reach: 504 MB
constexpr uint32_t kUnalignedMaxSectors = 8192;           // 4 MB: too small to align
constexpr uint32_t kFat32FromSectors = 1048576;           // 512 MB, chosen by size
constexpr uint64_t kMaxSectors = 0xFFFFFFFF;              // what the table and FAT count
constexpr uint64_t kMinDiskBytes = 1024 * 1024;
constexpr uint8_t kMedia = 0xF8;

// Works for any step above 0, not just powers of two: 33 by 4 gives 36, and 32 by 4 stays 32.
uint32_t roundUp(uint32_t value, uint32_t step) {
    return (value + step - 1) / step * step;
}

uint32_t maxClusters(unsigned type) {
    return type == 12 ? kMaxFat12Clusters : type == 16 ? kMaxFat16Clusters : kMaxFat32Clusters;
}

// Each range starts one past the end of the type before it, because the cluster count is what
// tells a reader of the volume its FAT type.
uint32_t minClusters(unsigned type) {
    return type == 12 ? 1 : type == 16 ? kMaxFat12Clusters + 1 : kMaxFat16Clusters + 1;
}

uint8_t fat32ClusterSectors(uint32_t sectors) {
    if (sectors <= 532480)
        return 1;
    if (sectors <= 16777216)
        return 8;
    if (sectors <= 33554432)
        return 16;
    if (sectors <= 67108864)
        return 32;
    return 64;
}

// The layout of one cluster size; its cluster count may be out of the type's range.
DiskFormat layoutWithClusters(uint32_t sectors, unsigned type, uint8_t perCluster, uint16_t heads) {
    const bool aligned = sectors > kUnalignedMaxSectors;
    DiskFormat layout{};
    layout.key = u"custom";
    layout.totalSectors = sectors;
    layout.sectorsPerCluster = perCluster;
    layout.media = kMedia;
    layout.sectorsPerTrack = kSectorsPerTrack;
    layout.heads = heads;
    layout.fatCount = 2;
    const uint32_t reserved = type == 32 ? 32 : 1;
    // Reserved area, each FAT and root are all rounded to whole clusters, so the data area starts
    // on a multiple of the cluster too. With 4 sectors per cluster, FAT16's one reserved sector
    // becomes 4.
    layout.reservedSectors = uint16_t(aligned ? roundUp(reserved, perCluster) : reserved);
    uint32_t rootSectors = 0;
    if (type != 32) {
        rootSectors = aligned ? roundUp(32, perCluster) : 32;
        layout.rootEntries = uint16_t(rootSectors * (kSector / kDirEntryBytes));
    } else {
        layout.fat32Fields = true;
        layout.rootCluster = 2;
        layout.fsInfoSector = 1;
        layout.backupBootSector = 6;
    }
    // Capped at 0 for a volume smaller than its own metadata, which typeRange does try; a plain
    // subtraction would wrap.
    const uint64_t rest =
        uint64_t(sectors) -
        std::min<uint64_t>(sectors, layout.reservedSectors + uint64_t(rootSectors));
    // The fewest FAT sectors that map the clusters left beside the FATs.
    auto clustersWith = [&](uint64_t fatSectors) -> uint32_t {
        const uint64_t fats = fatSectors * layout.fatCount;
        return fats >= rest ? 0 : uint32_t(std::min<uint64_t>((rest - fats) / perCluster, ~0u));
    };
    auto enough = [&](uint64_t fatSectors) {
        return fatBytesNeeded(clustersWith(fatSectors), type) <= fatSectors * kSector;
    };
    // More FAT sectors map more clusters and leave fewer to map, so once a size is enough, every
    // larger one is, and halving finds the smallest. The upper end leaves no clusters at all. A 64
    // MB FAT16 disk starting at sector 63 has a rest of 130973: 127 sectors hold 65024 bytes, too
    // few for 32679 two-byte entries, and 128 are enough.
    uint64_t low = 1;
    uint64_t high = rest / layout.fatCount + 1;
    while (low < high) {
        const uint64_t middle = (low + high) / 2;
        if (enough(middle))
            high = middle;
        else
            low = middle + 1;
    }
    uint32_t fatSectors = uint32_t(std::min<uint64_t>(low, ~0u));
    // Done after the search: rounding up only takes clusters away, so the FAT still maps all that
    // remain.
    if (aligned)
        fatSectors = roundUp(fatSectors, perCluster);
    layout.sectorsPerFat = fatSectors;
    layout.wideTotalSectors = sectors > 0xFFFF;
    return layout;
}

// The data start is compared as well, since the metadata of a tiny volume can reach its end or
// pass it.
bool fitsType(const DiskFormat& layout, unsigned type) {
    const uint32_t clusters = layout.dataClusters();
    return layout.dataStartSector() < layout.totalSectors && clusters >= minClusters(type) &&
           clusters <= maxClusters(type);
}

// The layout mkfs.fat's choice gives, whether or not it fits the type.
DiskFormat chosenLayout(uint32_t sectors, unsigned type, uint16_t heads) {
    if (type == 32)
        return layoutWithClusters(sectors, 32, fat32ClusterSectors(sectors), heads);
    // Takes the smallest cluster size that brings the count down to the type's maximum. As FAT16,
    // 1000000 sectors give far too many clusters at 4 and 8 sectors each, and 62465 at 16. Too few
    // clusters are left for fitsType to refuse.
    DiskFormat layout = layoutWithClusters(sectors, type, 4, heads);
    for (uint8_t perCluster = 8;
         layout.dataClusters() > maxClusters(type) && perCluster <= kMaxSectorsPerCluster;
         perCluster = uint8_t(perCluster * 2))
        layout = layoutWithClusters(sectors, type, perCluster, heads);
    return layout;
}

// The 16 heads are a filler: the head count is only recorded in the layout and does not change any
// size.
bool typeFits(uint32_t sectors, unsigned type) {
    return fitsType(chosenLayout(sectors, type, 16), type);
}

// The volume sizes the type holds, for the message that refuses another.
void typeRange(unsigned type, uint64_t& lowest, uint64_t& highest) {
    // Every size between the smallest and the largest fits: the cluster grows
    // before the count would overflow.
    uint64_t probe = 1;
    // Doubling finds a size that fits, and the smallest lies above the last failure. For FAT12, 32
    // fails and 64 fits, and the search between them ends at 39: 1 boot sector, 2 of FATs, 32 of
    // root and one cluster of 4.
    while (probe < kMaxSectors && !typeFits(uint32_t(probe), type))
        probe = std::min(probe * 2, kMaxSectors);
    uint64_t low = probe / 2 + 1;
    uint64_t high = probe;
    while (low < high) {
        const uint64_t middle = (low + high) / 2;
        if (typeFits(uint32_t(middle), type))
            high = middle;
        else
            low = middle + 1;
    }
    lowest = low;
    // FAT32 ends here, as 64-sector clusters keep its count in range up to the largest size.
    if (typeFits(uint32_t(kMaxSectors), type)) {
        highest = kMaxSectors;
        return;
    }
    low = lowest;
    high = kMaxSectors;
    while (low < high) {
        // Rounded up because `low` moves to `middle` itself; rounded down, 5 and 6 would give 5
        // again and never finish.
        const uint64_t middle = (low + high + 1) / 2;
        if (typeFits(uint32_t(middle), type))
            low = middle;
        else
            high = middle - 1;
    }
    highest = low;
}

uint8_t partitionType(const DiskFormat& layout) {
    switch (layout.fatType()) {
    case 12:
        return 0x01;
    case 16:
        // Type 0x04 is for FAT16 below 32 MB, which is 65536 sectors; 0x06 is for larger ones.
        return layout.totalSectors < 65536 ? 0x04 : 0x06;
    default:
        return 0x0C;
    }
}

} // namespace

uint16_t diskHeads(uint64_t sectors) {
    return sectors <= kSmallDiskSectors ? 16 : 255;
}

bool fatLayoutForVolume(uint32_t sectors, unsigned fatType, uint16_t heads, DiskFormat& layout,
                        std::u16string& message) {
    unsigned type = fatType;
    // FAT12 is tried only with 4-sector clusters, so a volume past about 8 MB becomes FAT16 even
    // though larger clusters could keep it FAT12.
    if (type == 0) {
        type = sectors >= kFat32FromSectors                              ? 32
               : fitsType(layoutWithClusters(sectors, 12, 4, heads), 12) ? 12
                                                                         : 16;
    }
    const DiskFormat chosen = chosenLayout(sectors, type, heads);
    if (!fitsType(chosen, type)) {
        uint64_t lowest = 0;
        uint64_t highest = 0;
        typeRange(type, lowest, highest);
        message = formatText(u"A FAT%u volume cannot be %s (it holds %s to %s)", type,
                             formatDiskSize(uint64_t(sectors) * kSector),
                             formatDiskSize(lowest * kSector), formatDiskSize(highest * kSector));
        return false;
    }
    layout = chosen;
    return true;
}

bool planHardDisk(const HardDiskOptions& options, HardDiskPlan& plan, std::u16string& message) {
    const bool partitioned = options.partitioned;
    const uint64_t start = !partitioned                                           ? 0
                           : options.alignment == HardDiskOptions::Alignment::Dos ? 63
                                                                                  : 2048;
    // A start at 1 MiB needs a second megabyte for the volume. Either minimum is larger than the
    // start, so the subtraction that gives the volume's sectors cannot wrap.
    const uint64_t minBytes = start >= 2048 ? 2 * kMinDiskBytes : kMinDiskBytes;
    if (options.sizeBytes % kSector != 0) {
        message = u"A disk image must be a whole number of 512-byte sectors";
        return false;
    }
    if (options.sizeBytes < minBytes) {
        message = formatText(u"A disk image must be at least %s", formatDiskSize(minBytes));
        return false;
    }
    const uint64_t diskSectors = options.sizeBytes / kSector;
    // Past this check sector numbers fit in 32 bits, so the casts below lose nothing.
    if (diskSectors > kMaxSectors) {
        message =
            formatText(u"A disk image can be at most %s", formatDiskSize(kMaxSectors * kSector));
        return false;
    }
    // Taken from the whole disk, not the volume, since the geometry describes the disk.
    const uint16_t heads = diskHeads(diskSectors);
    const uint32_t volumeSectors = uint32_t(diskSectors - start);
    HardDiskPlan result;
    if (!fatLayoutForVolume(volumeSectors, options.fatType, heads, result.layout, message))
        return false;
    result.partitioned = partitioned;
    result.volumeStart = start;
    // Hidden sectors are those before the volume: 63, 2048, or 0 for a bare one. The layout
    // functions know nothing of the start, so it is filled in here.
    result.layout.hiddenSectors = uint32_t(start);
    if (partitioned) {
        // Needs the finished layout, because the type byte depends on the FAT type and on the
        // sector count.
        result.partition.type = partitionType(result.layout);
        result.partition.active = true;
        result.partition.firstSector = uint32_t(start);
        result.partition.sectorCount = volumeSectors;
        result.partition.heads = heads;
        result.partition.sectorsPerTrack = kSectorsPerTrack;
        result.diskSignature = std::random_device{}();
    }
    plan = result;
    return true;
}

} // namespace kestrine
