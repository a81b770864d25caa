// What a FAT volume is, read cheaply from its window: the boot sector, and the
// root directory for the label. Naming the volumes of a disk needs no more,
// and reading the tree of each would cost far more on a large disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

// Reads and checks the boot sector of the volume in `window` as the reader does,
// with its messages (`shownPath` names the volume): "%s is too small to be a
// floppy image", "%s is not a FAT floppy image", "%s is truncated: ...", "%s
// uses an unsupported disk layout (REASON)", or a read error. `sector` receives
// the whole first sector.
bool readBootLayout(const VolumeWindow& window, const std::u16string& shownPath, DiskFormat& layout,
                    std::vector<uint8_t>& sector, std::u16string& message);

// The FAT type, size and label of the volume in `window`; messages as
// readBootLayout, named by the window's file, and "The image is damaged: ..."
// for a root directory chain that cannot be followed.
bool readVolumeSummary(const VolumeWindow& window, VolumeSummary& summary, std::u16string& message);

// The label field of a boot sector (bytes 43-53, or 71-81 with the FAT32
// fields), trailing spaces dropped; byte codes.
std::u16string bootSectorLabel(std::span<const uint8_t> sector, const DiskFormat& layout);

} // namespace kestrine
