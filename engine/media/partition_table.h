// What an image file holds before any file system is looked at: a bare volume,
// or a disk with an MBR partition table, either of them raw or as a fixed VHD.
// Formats that are not raw underneath (GPT, dynamic VHD, VMDK, qcow, VDI) are
// recognised only to be refused with a way out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrine {

class ImageFile;

// The sector of partition tables and partition starts. Disks of 4,096-byte
// sectors are not read.
inline constexpr uint32_t kTableSectorBytes = 512;

// Partition types that hold a FAT volume (0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E and
// their hidden forms 0x1x), and those that hold a chain of logical partitions.
bool isFatPartitionType(uint8_t type);
bool isExtendedPartitionType(uint8_t type);

struct Partition {
    // 1-4 for the slots of the master boot record in table order, 5 and up for
    // logical partitions in chain order, as Linux numbers them.
    unsigned number = 0;
    uint8_t type = 0;
    bool active = false;      // the boot flag, 0x80
    uint64_t firstSector = 0; // from the start of the disk
    uint64_t sectorCount = 0;
    unsigned container = 0; // the extended partition a logical one lies in; 0 for primaries
    // Why the partition cannot be opened ("it ends past the end of the disk
    // ..."); empty when it can.
    std::u16string problem;

    bool isFat() const { return isFatPartitionType(type); }
    bool isExtended() const { return isExtendedPartitionType(type); }
    uint64_t offset() const { return firstSector * kTableSectorBytes; }
    uint64_t bytes() const { return sectorCount * kTableSectorBytes; }
    uint64_t endSector() const { return firstSector + sectorCount; }
};

enum class MediumLayout {
    Volume,      // the disk is one volume (a floppy or a "superfloppy")
    Partitioned, // the disk starts with an MBR partition table
};

struct Medium {
    MediumLayout layout = MediumLayout::Volume;
    bool vhd = false;       // a fixed VHD: the disk is the file without its footer
    uint64_t diskBytes = 0; // where the disk ends in the file
    // Every partition of the table, extended ones included, by number.
    std::vector<Partition> partitions;
    // What was skipped while reading the table (a chain of logical partitions
    // that loops, goes backwards or runs off the disk), one sentence each.
    std::vector<std::u16string> notices;

    // nullptr when there is no partition of that number.
    const Partition* find(unsigned number) const;
};

// Decides what `file` holds. A file that is neither a partition table nor a
// recognised container reads as one volume, so that the volume's reader says
// what is wrong with it. Fails only for the refused formats ("%s is a dynamic
// VHD ...; make a raw image with: qemu-img convert -O raw IN OUT", "%s has a GUID
// partition table (GPT) ...") and when the file cannot be read.
bool readMedium(const ImageFile& file, Medium& medium, std::u16string& message);

} // namespace kestrine
