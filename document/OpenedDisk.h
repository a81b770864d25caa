// Reading an image file for the document: the medium, and the volume shown
// first (a floppy's or bare volume's, or a disk's first FAT partition that
// reads). Engine work only, so it may run away from the user interface.
#pragma once

#include "engine/fat/disk_image.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrine {
class ImageFile;
}

struct OpenedDisk {
    std::unique_ptr<kestrine::DiskImage> volume;
    // Kept for the partitions read later.
    std::shared_ptr<const kestrine::ImageFile> file;
    // What the partition table skipped (a broken chain of logical partitions).
    std::vector<std::u16string> notices;
    // FAT partitions tried before the one opened, with the reader's message.
    std::vector<std::pair<unsigned, std::u16string>> failures;
};

// Fails with the medium's refusals (GPT, dynamic VHD, qcow2, ...: the engine's
// words, which name qemu-img convert), the volume reader's message (of the
// first partition tried), or the opening's "holds no FAT volume".
bool ReadDiskFile(const std::u16string& path, OpenedDisk& opened, std::u16string& message);
