// What a FAT volume is, read cheaply from its window: the boot sector, and the
// root directory for the label. Naming the volumes of a disk needs no more,
// and reading the tree of each would cost far more on a large disk.
#pragma once

#include <cstdint>
#include <string>

#include "engine/fat/disk_image.h"

namespace kestrine {

class VolumeWindow;

struct VolumeSummary {
    unsigned fatType = 0;    // 12, 16 or 32
    uint64_t totalBytes = 0; // the sectors the boot sector describes
    // As DiskImage::label: the root's label entry, else the boot sector's label
    // unless it is "NO NAME"; byte codes, upper-cased a-z.
    std::u16string label;
    DiskFormat layout{};
};

// The FAT type, size and label of the volume in `window`; fails with a message
// when the boot sector is not a FAT one or cannot be read.
bool readVolumeSummary(const VolumeWindow& window, VolumeSummary& summary, std::u16string& message);

} // namespace kestrine
