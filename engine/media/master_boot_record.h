// A new disk's master boot record: our boot code, which boots the active
// partition, a disk signature and a table of one partition.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrine {

namespace mbr {
inline constexpr size_t kDiskSignature = 0x1B8;  // 4 bytes
inline constexpr size_t kPartitionTable = 0x1BE; // four entries of 16 bytes
} // namespace mbr

struct MbrPartition {
    uint8_t type = 0;
    bool active = true;
    uint32_t firstSector = 0;
    uint32_t sectorCount = 0;
    // The geometry of the CHS fields; sectors beyond cylinder 1023 are written
    // as 1023/254/63.
    uint16_t heads = 255;
    uint16_t sectorsPerTrack = 63;
};

// The three CHS bytes of a table entry for `sector`: head, sector with the
// cylinder's two high bits, the cylinder's low byte.
std::array<uint8_t, 3> chsAddress(uint32_t sector, uint16_t heads, uint16_t sectorsPerTrack);

// Sector 0 of a disk with the one partition in the table's first slot.
std::array<uint8_t, 512> masterBootRecord(const MbrPartition& partition, uint32_t diskSignature);

} // namespace kestrine
