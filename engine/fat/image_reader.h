// Reading and validating an image file into a DiskImage. All or nothing: the
// image changes only after the whole file has been accepted.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrine {

struct DirectorySlots;
struct DiskEntry;
struct DiskImage;
class VolumeWindow;

inline constexpr uint64_t kMinImageBytes = 33 * 512; // 16,896: smaller files are refused
// The deepest folder that may be created (the root is depth 0). The reader
// accepts any depth the data area can hold.
inline constexpr unsigned kMaxFolderDepth = 32;

// The boot sector's layout values, computed once per load, and the budget that
// keeps one load bounded by what the disk can really hold.
struct ReaderGeometry {
    // The whole volume in memory; empty when it is read through `medium`.
    std::span<const uint8_t> image;
    // Set for a volume read through its window: directories are read from it
    // cluster by cluster, and files keep only their chains.
    const VolumeWindow* medium = nullptr;
    // The FAT copy that is read, from its first byte (for an image in memory it
    // may run on past the copy, to the end of the image).
    std::span<const uint8_t> fat;
    unsigned fatType = 12;
    uint16_t bytesPerSector = 0;
    uint16_t rootEntries = 0;
    uint32_t totalSectors = 0;
    uint32_t sectorsPerFat = 0;
    uint8_t sectorsPerCluster = 0;
    uint8_t fatCount = 0;
    uint16_t reservedSectors = 0;
    uint64_t rootStart = 0; // sector
    uint32_t rootSectors = 0;
    uint64_t dataStart = 0;    // sector
    uint32_t clusterCount = 0; // clusters in the data area

    // Load budget: a directory cluster is parsed at most once, and the file bytes
    // read may not exceed the data area.
    std::vector<bool> directoryClusterSeen;
    uint64_t fileBytesBudget = UINT64_MAX; // set by the load
    // Length of each chain already walked and accepted, by first cluster (0: not
    // yet walked), so that entries sharing a chain do not walk it again.
    std::vector<uint32_t> acceptedChainLength;
    // The same for a volume on its medium, where a table of every cluster would
    // cost more than the chains it saves walking.
    std::unordered_map<uint32_t, uint32_t> acceptedChainLengths;
    // On a medium, subfolders wait here (in the order met) until their parent's
    // directory has been parsed and its bytes let go: one directory at a time is
    // in memory, however deep the folders nest.
    struct PendingFolder {
        DiskEntry* folder;
        uint32_t firstCluster;
        unsigned depth;
    };
    std::vector<PendingFolder> pendingFolders;

    uint32_t clusterBytes() const { return uint32_t(sectorsPerCluster) * bytesPerSector; }
    uint64_t clusterOffset(uint32_t cluster) const {
        return (uint64_t(cluster - 2) * sectorsPerCluster + dataStart) * bytesPerSector;
    }
    // The FAT entry of a cluster (the end mark when it lies outside the FAT read).
    uint32_t fatEntry(uint32_t cluster) const;
};

// Reads and validates a volume held in memory; on success replaces the image's
// content. `path` only names the file in messages. (Image files are opened with
// load, in engine/image_opening.h.)
bool loadFromBytes(DiskImage& image, std::span<const uint8_t> bytes, const std::u16string& path,
                   std::u16string& message);

// The same on the volume that `window` holds; `shownPath` names it in messages.
// A FAT12 volume of up to 64 MiB is read whole into memory, as `load` does; any
// other stays on its medium: the boot sector, one FAT and the directories are
// read, file data only when asked for (readFileBytes), and the image is marked
// as a hard-disk volume.
bool loadVolume(DiskImage& image, const VolumeWindow& window, const std::u16string& shownPath,
                std::u16string& message);

// Appends the entries of one directory, given as its runs of consecutive bytes
// in order, to `folder`, recursing into subfolders, and records where each
// entry's slots lie. `labelSlots`, when given, receives the slot of the label.
bool parseDirectory(ReaderGeometry& geometry, std::span<const std::span<const uint8_t>> runs,
                    DiskEntry& folder, std::u16string& label, uint16_t& labelDate,
                    uint16_t& labelTime, unsigned depth, std::u16string& message,
                    DirectorySlots* labelSlots = nullptr);

// The clusters of a chain in order; fails on bad ends, clusters past the disk and loops.
bool followChain(const ReaderGeometry& geometry, uint32_t firstCluster,
                 std::vector<uint32_t>& clusters, std::u16string& message);

// The first clusters of a file's chain that hold `size` bytes, checked as
// readFileData checks them, for a volume on its medium.
bool readFileChain(ReaderGeometry& geometry, uint32_t firstCluster, uint32_t size,
                   std::vector<uint32_t>& clusters, std::u16string& message);

// Exactly `size` bytes of a file's chain; `clusters` receives the clusters they
// came from.
bool readFileData(ReaderGeometry& geometry, uint32_t firstCluster, uint32_t size,
                  std::vector<uint8_t>& bytes, std::vector<uint32_t>& clusters,
                  std::u16string& message);

// The text form of an 11-byte name field (a leading 0x05 reads as 0xE5).
std::u16string decodeShortName(std::span<const uint8_t, 11> name);

} // namespace kestrine
