/*
 * Reads a volume's layout from its boot sector, decides whether it is a FAT12, FAT16 or FAT32
 * layout the engine accepts, and derives layouts with another root directory size.
 * layoutFromBootSector copies the fields untested, so its result has to pass checkLayout before
 * the counts are relied on. checkLayout does not test the sector size, by which rootSectors
 * divides, so isSupportedSectorSize has to be asked before it. layoutWithRootEntries repeats
 * checkLayout, adding a FAT sector each round until the layout holds or cannot.
 */
#include "engine/fat/disk_layout.h"

#include "engine/fat/boot_sector.h"
#include "engine/host/host_files.h"
#include "engine/media/little_endian.h"

namespace kestrine {

namespace {

bool isPowerOfTwo(uint32_t value) {
    // Subtracting 1 clears the lowest set bit and sets those below it, so the AND is 0 only when a
    // single bit was set: 8 & 7 is 0, 6 & 5 is 4. Zero would pass that test, hence the first one.
    return value != 0 && (value & (value - 1)) == 0;
}

constexpr uint32_t kRootEntriesPerSector = kSectorBytes / kDirEntryBytes;
// 4,095 * 16 = 65,520, the largest multiple of 16 that fits the 16-bit root entry count.
constexpr uint32_t kMaxRootEntries = 0xFFFF / kRootEntriesPerSector * kRootEntriesPerSector;

} // namespace

uint16_t bytesPerSectorOf(std::span<const uint8_t> sector) {
    return le16(sector, boot::kBytesPerSector);
}

bool isSupportedSectorSize(uint32_t bytes) {
    return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
}

DiskFormat layoutFromBootSector(std::span<const uint8_t> sector) {
    DiskFormat layout{};
    layout.key = kCustomFormatKey;
    layout.bytesPerSector = bytesPerSectorOf(sector);
    const uint16_t total16 = le16(sector, boot::kTotalSectors);
    layout.totalSectors = total16 != 0 ? total16 : le32(sector, boot::kTotalSectors32);
    // Remembers that a small total came from the 32-bit field: 2,880 there sets the flag, 100,000
    // does not, since it could not be stored in 16 bits anyway.
    layout.wideTotalSectors = total16 == 0 && layout.totalSectors <= 0xFFFF;
    layout.sectorsPerCluster = sector[boot::kSectorsPerCluster];
    layout.rootEntries = le16(sector, boot::kRootEntries);
    layout.media = sector[boot::kMedia];
    // A 0 here beside a non-zero root entry count stays 0, and hasFatCounts then turns the layout
    // down.
    layout.sectorsPerFat = le16(sector, boot::kSectorsPerFat);
    // FAT32 alone has neither a 16-bit FAT size nor a root directory region.
    if (layout.sectorsPerFat == 0 && layout.rootEntries == 0 && sector.size() >= 512) {
        layout.fat32Fields = true;
        layout.sectorsPerFat = le32(sector, boot::kSectorsPerFat32);
        layout.extFlags = le16(sector, boot::kExtFlags);
        layout.fsVersion = le16(sector, boot::kFsVersion);
        layout.rootCluster = le32(sector, boot::kRootCluster);
        layout.fsInfoSector = le16(sector, boot::kFsInfoSector);
        layout.backupBootSector = le16(sector, boot::kBackupBootSector);
    }
    layout.sectorsPerTrack = le16(sector, boot::kSectorsPerTrack);
    layout.heads = le16(sector, boot::kHeads);
    layout.reservedSectors = le16(sector, boot::kReservedSectors);
    layout.fatCount = sector[boot::kFatCount];
    layout.hiddenSectors = le32(sector, boot::kHiddenSectors);
    return layout;
}

bool isValidMediaByte(uint8_t media) {
    return media == 0xF0 || media >= 0xF8;
}

std::u16string mediaByteWarning(const DiskFormat& layout) {
    if (isValidMediaByte(layout.media))
        return {};
    constexpr char16_t kHex[] = u"0123456789ABCDEF";
    const std::u16string hex{kHex[layout.media >> 4], kHex[layout.media & 15]};
    return formatText(
        u"The media byte 0x%s is not one a FAT disk may carry; saves keep it as it is", hex);
}

// An odd entry count rounds up to a whole byte: 2,847 clusters make 2,849 entries and (8,547 + 1)
// / 2 = 4,274 bytes. The product is 32-bit, so callers pass only counts in the FAT12 range.
uint32_t fatBytesNeeded(uint32_t clusters) {
    // Entries 0 and 1 are reserved; each entry takes a byte and a half.
    return ((clusters + 2) * 3 + 1) / 2;
}

uint64_t fatBytesNeeded(uint32_t clusters, unsigned fatType) {
    if (fatType == 12)
        return fatBytesNeeded(clusters);
    // fatType / 8 is the entry size, 2 or 4 bytes. Widening before the multiplication keeps large
    // FAT32 counts from wrapping.
    return (uint64_t(clusters) + 2) * (fatType / 8);
}

bool hasFatCounts(const DiskFormat& layout) {
    return layout.sectorsPerCluster != 0 && layout.fatCount != 0 && layout.sectorsPerFat != 0 &&
           layout.totalSectors != 0 && layout.reservedSectors != 0;
}

LayoutFault checkLayout(const DiskFormat& layout, std::u16string& reason) {
    reason.clear();
    // Has to come first: dataClusters and fatType, used further down, divide by sectorsPerCluster.
    if (!hasFatCounts(layout))
        return LayoutFault::NotFat;
    if (!isPowerOfTwo(layout.sectorsPerCluster) ||
        layout.sectorsPerCluster > kMaxSectorsPerCluster) {
        reason = formatText(u"%u sectors per cluster", uint32_t(layout.sectorsPerCluster));
        return LayoutFault::Unsupported;
    }
    if (layout.fatCount > kMaxFatCount) {
        reason = formatText(u"%u FATs", uint32_t(layout.fatCount));
        return LayoutFault::Unsupported;
    }
    // A FAT32 boot sector has no root directory region: its root is a chain.
    if (layout.fat32Fields
            ? layout.rootEntries != 0
            : layout.rootEntries == 0 || layout.rootEntries % kRootEntriesPerSector != 0) {
        reason = formatText(u"%u root entries", uint32_t(layout.rootEntries));
        return LayoutFault::Unsupported;
    }
    // With 2,880 sectors, 1 reserved, two FATs of 9 and 224 root entries (14 sectors), data starts
    // at sector 33 and leaves 2,847 one-sector clusters. The second test catches a remainder
    // smaller than one cluster.
    if (layout.dataStartSector() >= layout.totalSectors || layout.dataClusters() == 0)
        return LayoutFault::NotFat;
    const uint32_t clusters = layout.dataClusters();
    const unsigned type = layout.fatType();
    // The cluster count alone decides the type, so a boot sector whose fields are of the other
    // kind contradicts itself and is refused in both directions.
    if (type == 32 && !layout.fat32Fields) {
        reason = formatText(u"%u clusters, more than FAT16 can address", clusters);
        return LayoutFault::Unsupported;
    }
    if (type != 32 && layout.fat32Fields) {
        reason = formatText(u"%u clusters, too few for FAT32", clusters);
        return LayoutFault::Unsupported;
    }
    if (clusters > kMaxFat32Clusters) {
        reason = formatText(u"%u clusters, more than FAT32 can address", clusters);
        return LayoutFault::Unsupported;
    }
    // The FAT may be larger than needed, never smaller: 2,847 FAT12 clusters need 4,274 bytes, and
    // 9 sectors of 512 give 4,608.
    if (layout.fatBytes() < fatBytesNeeded(clusters, type)) {
        reason = formatText(u"%u sector(s) per FAT, too few for %u clusters",
                            uint32_t(layout.sectorsPerFat), clusters);
        return LayoutFault::Unsupported;
    }
    // The tests below read fields that only a FAT32 boot sector fills.
    if (type != 32)
        return LayoutFault::None;
    if (layout.fsVersion != 0) {
        reason = formatText(u"FAT32 version %u.%u", uint32_t(layout.fsVersion >> 8),
                            uint32_t(layout.fsVersion & 0xFF));
        return LayoutFault::Unsupported;
    }
    // activeFat counts from 0 and the message from 1: with mirroring off and active number 2 on a
    // volume of two FATs, the text is "active FAT 3 of 2".
    if (layout.activeFat() >= layout.fatCount) {
        reason =
            formatText(u"active FAT %u of %u", layout.activeFat() + 1, uint32_t(layout.fatCount));
        return LayoutFault::Unsupported;
    }
    // Data clusters are numbered from 2, so the last one is clusters + 1. The limit tested above
    // keeps this sum from overflowing.
    if (layout.rootCluster < 2 || layout.rootCluster >= clusters + 2) {
        reason =
            formatText(u"root directory at cluster %u, outside the data area", layout.rootCluster);
        return LayoutFault::Unsupported;
    }
    // 0 and 0xFFFF both say there is no such sector.
    auto outsideReserved = [&layout](uint16_t sector) {
        return sector != 0 && sector != 0xFFFF && sector >= layout.reservedSectors;
    };
    if (outsideReserved(layout.fsInfoSector)) {
        reason = formatText(u"FSInfo sector %u past the %u reserved sectors",
                            uint32_t(layout.fsInfoSector), uint32_t(layout.reservedSectors));
        return LayoutFault::Unsupported;
    }
    if (outsideReserved(layout.backupBootSector)) {
        reason = formatText(u"backup boot sector %u past the %u reserved sectors",
                            uint32_t(layout.backupBootSector), uint32_t(layout.reservedSectors));
        return LayoutFault::Unsupported;
    }
    return LayoutFault::None;
}

bool layoutWithRootEntries(const DiskFormat& base, uint32_t rootEntries, DiskFormat& layout,
                           std::u16string& message) {
    // Set before any test so that each failing return leaves it in place; only success clears it.
    // After a failure `layout` may hold a half-adjusted copy and is not to be used.
    message = formatText(u"%u root entries do not fit on a %s disk", rootEntries, base.key);
    if (rootEntries == 0 || rootEntries % kRootEntriesPerSector != 0 ||
        rootEntries > kMaxRootEntries)
        return false;
    layout = base;
    layout.rootEntries = uint16_t(rootEntries);
    // A smaller root leaves more clusters to map; each FAT sector added takes
    // sectors from the data area again, so a few rounds settle it.
    for (;;) {
        std::u16string reason;
        const LayoutFault fault = checkLayout(layout, reason);
        if (fault == LayoutFault::None) {
            // A consistent layout that has grown into FAT16 is refused as well.
            if (layout.fatType() != 12)
                return false;
            message.clear();
            return true;
        }
        const uint32_t clusters = layout.dataClusters();
        // Goes on only when too small a FAT is the cause; a FAT already large enough means that
        // another test failed, which more sectors cannot cure. The cluster limit is tested before
        // fatBytesNeeded, whose 32-bit product relies on it. 0xFFFF is the most bytes 22-23 can
        // hold.
        if (fault != LayoutFault::Unsupported || clusters > kMaxFat12Clusters ||
            layout.fatBytes() >= fatBytesNeeded(clusters) || layout.sectorsPerFat == 0xFFFF)
            return false;
        // For example, 350 sectors with 1 reserved, two FATs of 1 sector, 16 root entries and
        // one-sector clusters leave 346 clusters, which need 522 bytes against 512. With 2 sectors
        // per FAT there are 344 clusters and 1,024 bytes, and the next round succeeds.
        layout.sectorsPerFat += 1;
    }
}

} // namespace kestrine
