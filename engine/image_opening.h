// Opening an image file: what it holds (a floppy, a bare volume, a partitioned
// disk, raw or as a fixed VHD), which of its volumes to read, and reading it.
// The editor and the command line open every image through here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrine {

struct DiskImage;
class ImageFile;

// Open the image's one FAT volume, whichever partition holds it.
inline constexpr unsigned kOnlyVolume = 0;

// Reads the medium of `file`, chooses the volume (`partition`: kOnlyVolume, or a
// partition number: 1-4 primary, 5 and up logical) and loads it into `image`,
// all or nothing; image.origin then says where it came from, with the label of
// every FAT partition of the disk. A volume inside a partition table or a VHD
// is a hard-disk volume. `notices` receives what was skipped while reading the
// partition table (a broken chain of logical partitions).
//
// Fails with the medium's refusals (GPT, dynamic VHD, ...), the volume
// reader's messages (a volume in a partition is named "partition N of PATH"),
// or:
//   "%s holds 2 FAT partitions (1: FAT32 2.0 GB "SYSTEM", 2: FAT16 500 MB
//    "DATA"); choose one with --partition N"
//   "%s holds no FAT volume: partition 1 is 0x83 (100 MB); ..."
//   "%s has no partition table; open it without --partition"
//   "%s has no partition 3 (it has 1, 2, 5)"
//   "partition 1 of %s is not a FAT partition (type 0x83)"
//   "partition 2 of %s is an extended partition, which holds partitions 5, 6"
//   "partition 1 of %s cannot be opened: it ends past the end of the file ..."
bool openVolume(DiskImage& image, const std::shared_ptr<const ImageFile>& file, unsigned partition,
                std::vector<std::u16string>& notices, std::u16string& message);

// Opens `path` and its only FAT volume ("Cannot open %s: REASON", and as
// openVolume); what openVolume notices is dropped.
bool load(DiskImage& image, const std::u16string& path, std::u16string& message);

// A size for people: "512 bytes", "1.5 KB", "500 MB", "2.0 GB" (units of 1,024,
// one decimal below 10).
std::u16string formatDiskSize(uint64_t bytes);

// "0x0C": a partition type as tables are usually shown.
std::u16string partitionTypeText(uint8_t type);

} // namespace kestrine
