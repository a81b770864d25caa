// Where a volume was read from: a bare volume or one partition of a disk, raw
// or in a fixed VHD, and the disk's partitions as `info` lists them.
#pragma once

#include <string>
#include <vector>

#include "engine/media/partition_table.h"

namespace kestrine {

struct ListedPartition {
    Partition partition;
    // The FAT type (12, 16 or 32) and label of the volume in a FAT partition
    // whose boot sector could be read; 0 and empty otherwise.
    unsigned fatType = 0;
    std::u16string label; // byte codes, as DiskImage::label
};

struct VolumeOrigin {
    bool vhd = false;
    bool partitioned = false;
    unsigned partition = 0;                  // the volume's partition; 0 for a bare volume
    std::vector<ListedPartition> partitions; // by number; empty for a bare volume
};

} // namespace kestrine
