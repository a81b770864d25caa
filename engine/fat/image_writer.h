// Laying out a complete image from the tree and writing it: afresh and
// contiguously, or, when the boot program is not ours, with every file and
// folder kept on the clusters it lies on (see cluster_placement.h). Saving never
// changes the DiskImage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/fat/cluster_placement.h"
#include "engine/fat/slot_placement.h"
#include "engine/media/image_buffer.h"

namespace kestrine {

struct DiskEntry;
struct DiskFormat;
class HostFileLock;
struct DiskImage;
struct WorkProgress;

namespace dirent {
// Offsets within a 32-byte directory entry.
inline constexpr size_t kName = 0;              // 11 bytes
inline constexpr size_t kAttributes = 11;       // 1 byte
inline constexpr size_t kCaseBits = 12;         // 1 byte: lower-case base and extension
inline constexpr size_t kCreateTenths = 13;     // 1 byte: 10 ms units added to the creation time
inline constexpr size_t kCreateTime = 14;       // 2 bytes
inline constexpr size_t kCreateDate = 16;       // 2 bytes
inline constexpr size_t kAccessDate = 18;       // 2 bytes
inline constexpr size_t kFirstClusterHigh = 20; // 2 bytes: FAT32 only
inline constexpr size_t kTime = 22;             // 2 bytes
inline constexpr size_t kDate = 24;             // 2 bytes
inline constexpr size_t kFirstCluster = 26;     // 2 bytes
inline constexpr size_t kSize = 28;             // 4 bytes
inline constexpr uint8_t kAttrVolumeLabel = 0x08;
inline constexpr uint8_t kAttrFolder = 0x10;
inline constexpr uint8_t kAttrLongName = 0x0F; // exactly this value
inline constexpr uint8_t kEndOfDirectory = 0x00;
inline constexpr uint8_t kDeleted = 0xE5;
inline constexpr uint8_t kEscapedE5 = 0x05;
} // namespace dirent

inline constexpr uint32_t kFatEndOfChain = 0xFFF;
inline constexpr uint32_t kFatBadCluster = 0xFF7;
inline constexpr size_t kFatHeadBytes = 3; // FAT entries 0 and 1: media byte and reserved bits

// The writer's working state for one save.
class ImageLayout {
public:
    // Keeps placed entries where they lie when the image's boot program is not
    // ours; then, when the image holds the bytes it was read from, everything an
    // edit does not touch keeps those bytes (see slot_placement.h).
    // `placement`, when given, receives where every entry went.
    explicit ImageLayout(const DiskImage& image, SavedPlacement* placement = nullptr);

    // Plans the directories of a save that keeps entries in their slots. Fails
    // with "The root directory is full: %zu entries needed, %u available".
    bool prepare(std::u16string& message);

    // Lays out one folder's children and directory, then its subfolders depth-first.
    // `chain` holds the folder's directory clusters (empty for the root). Fails with
    // the plan's "The disk is full: %u more cluster(s) needed (%.1f KB over)"; the
    // root with "The root directory is full: %zu entries needed, %u available",
    // counting long-name slots as entries.
    bool layoutFolder(const DiskEntry& folder, std::span<const uint32_t> chain,
                      uint32_t parentCluster, bool isRoot, std::u16string& message);

    // Writes sector 0 and every FAT copy.
    void finishImage(const std::array<uint8_t, 512>& bootSector, uint32_t serial,
                     bool ownBootSector);

    // True when the save keeps the bytes the image was read from.
    bool keepsBytes() const { return keepBytes_; }

    std::span<const uint8_t> imageBytes() const { return imageBytes_.bytes(); }
    ImageBuffer takeImageBytes() { return std::move(imageBytes_); }

private:
    void setFatEntry(uint32_t cluster, uint32_t value);
    uint64_t clusterOffset(uint32_t cluster) const;
    // Links the chain in the FAT and copies `bytes` into its clusters in order;
    // the clusters after the first `kept` (the ones new to the entry) get zeros
    // after the bytes.
    void fillChain(std::span<const uint32_t> chain, std::span<const uint8_t> bytes,
                   size_t kept = 0);
    bool planFolders(const DiskEntry& folder, bool isRoot, std::u16string& message);
    void finishKeptImage(const std::array<uint8_t, 512>& bootSector, uint32_t serial,
                         bool ownBootSector);
    // The directory of a save that keeps slots, with every entry written.
    void writeKeptDirectory(const DiskEntry& folder, std::span<const uint32_t> firstClusters,
                            uint32_t cluster, uint32_t parentCluster, bool isRoot,
                            std::vector<uint8_t>& directory);
    // The fresh directory: ".", "..", the entries in order and, for the root, the label.
    void writeFreshDirectory(const DiskEntry& folder, std::span<const uint32_t> firstClusters,
                             uint32_t cluster, uint32_t parentCluster, bool isRoot,
                             std::vector<uint8_t>& directory);

    const DiskImage& image_;
    const DiskFormat& format_;
    std::u16string label_;
    uint16_t labelDate_;
    uint16_t labelTime_;
    bool keepBytes_;
    ClusterPlan plan_;
    SavedPlacement* placement_;
    ImageBuffer imageBytes_;
    std::vector<uint8_t> fatBytes_;
    std::unordered_map<const DiskEntry*, FolderSlots> folderSlots_;
};

// Appends a file or folder to a directory: its long-name slots, when it has a
// long name, then its 32-byte short entry with the kept attributes, case bits
// and, for an entry read from a disk, its creation and access stamps.
void appendEntry(std::vector<uint8_t>& directory, const DiskEntry& child, uint32_t firstCluster);

// Appends the root's label entry: the label's byte codes padded with spaces.
void appendLabelEntry(std::vector<uint8_t>& directory, std::u16string_view label, uint16_t date,
                      uint16_t time);

// Writes the root's label entry into slot `slot` of a directory that keeps its
// slots, where the label changed since it was read or saved (a label entry
// that was there keeps its other bytes), and returns where it lies and what
// it holds.
DirectorySlots writeKeptLabel(std::vector<uint8_t>& directory, uint32_t slot,
                              const DiskImage& image);

// Builds the whole image in memory; false with a message when it does not fit.
// `placement`, when given, receives where each entry went.
bool layoutImage(const DiskImage& image, ImageBuffer& imageBytes, std::u16string& message,
                 SavedPlacement* placement = nullptr);
bool layoutImage(const DiskImage& image, std::vector<uint8_t>& imageBytes, std::u16string& message);

// Lays out the image and replaces `path` with it, followed by the image's
// trailing bytes, in one of replaceHostFile's safe forms. `placement`, when
// given, receives where each entry went (meaningful only on success).
// A volume on its medium (hard-disk volumes) is instead saved in place
// (saveVolumeInPlace), reporting to `progress`, which may stop it.
bool writeImageFile(const DiskImage& image, const std::u16string& path, std::u16string& message,
                    SavedPlacement* placement = nullptr, const WorkProgress* progress = nullptr);
// The same into the file `lock` holds (replaceLockedFile).
bool writeImageFile(const DiskImage& image, const HostFileLock& lock, std::u16string& message,
                    SavedPlacement* placement = nullptr, const WorkProgress* progress = nullptr);
// Lays out the image and creates `path` with it, which must not exist yet
// (createHostFileExclusively).
bool createImageFile(const DiskImage& image, const std::u16string& path, std::u16string& message);

} // namespace kestrine
