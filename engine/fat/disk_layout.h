// What a boot sector says about a volume's layout, whether that is a FAT12
// floppy layout we can read and write back, and layouts derived from a row.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/fat/disk_image.h"

namespace kestrine {

inline constexpr uint32_t kMaxFat12Clusters = 4084;       // from 4,085 on a volume is FAT16
inline constexpr uint32_t kMaxFat16Clusters = 65524;      // from 65,525 on a volume is FAT32
inline constexpr uint32_t kMaxFat32Clusters = 0x0FFFFFF5; // the last 28-bit cluster number less one
inline constexpr uint8_t kMaxSectorsPerCluster = 64;
inline constexpr uint8_t kMaxFatCount = 2;

// How a layout fails the tests of checkLayout.
enum class LayoutFault {
    None,        // a consistent FAT12, FAT16 or FAT32 layout
    NotFat,      // a count that a FAT volume cannot have, or no room for data
    Unsupported, // FAT-like, but not a layout we handle
};

// The sector size of bytes 11-12 of a boot sector (at least 512 bytes given).
uint16_t bytesPerSectorOf(std::span<const uint8_t> sector);

// True for the sector sizes a volume may have here: 512, 1024, 2048 and 4096.
bool isSupportedSectorSize(uint32_t bytes);

// The layout that a boot sector (at least 512 bytes) describes, keyed
// "custom", without any test (its sector size included): the total sectors
// come from bytes 19-20, or from bytes 32-35 when those are 0.
DiskFormat layoutFromBootSector(std::span<const uint8_t> sector);

// True when none of the counts a FAT volume cannot be without is 0: sectors
// per cluster, FATs, sectors per FAT, total sectors and reserved sectors.
bool hasFatCounts(const DiskFormat& layout);

// Tests, in this order: hasFatCounts (NotFat); sectors per cluster a power of
// two up to 64, one or two FATs, root entries a non-zero multiple of 16 (none
// with the FAT32 fields) (Unsupported); a data area of at least one cluster
// inside the volume (NotFat); the FAT32 fields exactly when the cluster count
// makes FAT32, FATs large enough for the clusters (Unsupported); for FAT32,
// version 0.0, an active FAT that exists, a root cluster in the data area and
// FSInfo and backup boot sectors among the reserved ones (Unsupported). For
// Unsupported, `reason` names what is wrong in a few words ("3 sectors per
// cluster"). Bounded work whatever the values. The writer handles only FAT12
// (fatType() == 12).
LayoutFault checkLayout(const DiskFormat& layout, std::u16string& reason);

// True for the media bytes a FAT volume may carry: 0xF0 and 0xF8-0xFF.
bool isValidMediaByte(uint8_t media);

// "The media byte 0xE0 is not one a FAT disk may carry; saves keep it as it
// is" for a layout with an invalid media byte, else empty text.
std::u16string mediaByteWarning(const DiskFormat& layout);

// Bytes one FAT12 FAT needs for a volume of `clusters` data clusters.
uint32_t fatBytesNeeded(uint32_t clusters);
// The same for a FAT of 12, 16 or 32-bit entries.
uint64_t fatBytesNeeded(uint32_t clusters, unsigned fatType);

// `base` with `rootEntries` entries in its root directory, on the same number
// of sectors; the FATs grow when the data area they must map grows past them.
// Fails with "%u root entries do not fit on a %s disk" (with the base's key)
// when the count is not a multiple of 16 from 16 to 65,520 or leaves no
// consistent layout.
bool layoutWithRootEntries(const DiskFormat& base, uint32_t rootEntries, DiskFormat& layout,
                           std::u16string& message);

} // namespace kestrine
