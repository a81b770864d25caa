// Where a new hard disk's volume lies and how it is laid out: the partition,
// the geometry, and the FAT type and cluster size chosen by size as mkfs.fat
// chooses them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/fat/disk_image.h"
#include "engine/hard_disk_creation.h"
#include "engine/media/master_boot_record.h"

namespace kestrine {

struct HardDiskPlan {
    bool partitioned = true;
    uint64_t volumeStart = 0; // sector of the disk
    DiskFormat layout{};      // the volume's, hidden sectors = volumeStart
    MbrPartition partition;   // when partitioned
    uint32_t diskSignature = 0;
};

// Heads of the CHS geometry given to a disk of `sectors`: 16, or 255 above
// 504 MB, always with 63 sectors per track.
uint16_t diskHeads(uint64_t sectors);

// The layout of a volume of `sectors` (FAT type 0: by size). FAT12 and FAT16
// start at 4 sectors per cluster and double until the clusters fit, FAT32's
// size follows its table (1 up to 260 MB, 8 up to 8 GB, 16, 32, then 64 above
// 32 GB); volumes of more than 4 MB have their FATs, root and data aligned to
// the cluster. False with "A FAT%u volume cannot be %s (it holds %s to %s)".
bool fatLayoutForVolume(uint32_t sectors, unsigned fatType, uint16_t heads, DiskFormat& layout,
                        std::u16string& message);

// Everything about the disk that the options decide. Messages as
// fatLayoutForVolume's and "A disk image must be at least %s", "A disk image
// can be at most %s", "A disk image must be a whole number of 512-byte sectors".
bool planHardDisk(const HardDiskOptions& options, HardDiskPlan& plan, std::u16string& message);

} // namespace kestrine
