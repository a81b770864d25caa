#include "engine/fat/disk_layout.h"

#include "engine/fat/boot_sector.h"
#include "engine/host/host_files.h"

namespace kestrine {

namespace {

uint16_t le16(std::span<const uint8_t> bytes, size_t offset) {
    return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t le32(std::span<const uint8_t> bytes, size_t offset) {
    return uint32_t(bytes[offset]) | (uint32_t(bytes[offset + 1]) << 8) |
           (uint32_t(bytes[offset + 2]) << 16) | (uint32_t(bytes[offset + 3]) << 24);
}

bool isPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

constexpr uint32_t kRootEntriesPerSector = kSectorBytes / kDirEntryBytes;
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
    layout.wideTotalSectors = total16 == 0 && layout.totalSectors <= 0xFFFF;
    layout.sectorsPerCluster = sector[boot::kSectorsPerCluster];
    layout.rootEntries = le16(sector, boot::kRootEntries);
    layout.media = sector[boot::kMedia];
    layout.sectorsPerFat = le16(sector, boot::kSectorsPerFat);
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

uint32_t fatBytesNeeded(uint32_t clusters) {
    // Entries 0 and 1 are reserved; each entry takes a byte and a half.
    return ((clusters + 2) * 3 + 1) / 2;
}

bool hasFatCounts(const DiskFormat& layout) {
    return layout.sectorsPerCluster != 0 && layout.fatCount != 0 && layout.sectorsPerFat != 0 &&
           layout.totalSectors != 0 && layout.reservedSectors != 0;
}

LayoutFault checkLayout(const DiskFormat& layout, std::u16string& reason) {
    reason.clear();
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
    if (layout.rootEntries == 0 || layout.rootEntries % kRootEntriesPerSector != 0) {
        reason = formatText(u"%u root entries", uint32_t(layout.rootEntries));
        return LayoutFault::Unsupported;
    }
    // Every term is at most 16 bits wide, so the sum cannot overflow.
    if (layout.dataStartSector() >= layout.totalSectors || layout.dataClusters() == 0)
        return LayoutFault::NotFat;
    const uint32_t clusters = layout.dataClusters();
    if (clusters > kMaxFat12Clusters) {
        reason = formatText(u"%u clusters, more than FAT12 can address", clusters);
        return LayoutFault::Unsupported;
    }
    if (layout.fatBytes() < fatBytesNeeded(clusters)) {
        reason = formatText(u"%u sector(s) per FAT, too few for %u clusters",
                            uint32_t(layout.sectorsPerFat), clusters);
        return LayoutFault::Unsupported;
    }
    return LayoutFault::None;
}

bool layoutWithRootEntries(const DiskFormat& base, uint32_t rootEntries, DiskFormat& layout,
                           std::u16string& message) {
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
            message.clear();
            return true;
        }
        const uint32_t clusters = layout.dataClusters();
        if (fault != LayoutFault::Unsupported || clusters > kMaxFat12Clusters ||
            layout.fatBytes() >= fatBytesNeeded(clusters) || layout.sectorsPerFat == 0xFFFF)
            return false;
        layout.sectorsPerFat += 1;
    }
}

} // namespace kestrine
