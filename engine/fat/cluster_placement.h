// Deciding which clusters each file and folder gets when an image is saved.
//
// A fresh layout hands clusters out in ascending order, each entry in one
// contiguous run. A layout that keeps placed entries first claims the clusters
// every entry already lies on (DiskEntry::clusters) and hands the remaining free
// clusters to new and grown data: the lowest free run long enough for the whole
// request, or, when no run is, the lowest free clusters one by one. Boot loaders
// such as syslinux and GRUB keep absolute sector numbers of their files, so an
// image whose boot program is not ours is saved that way. With nothing placed
// both ways give the same layout.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/fat/disk_image.h"

namespace kestrine {

struct DirectorySlots;
struct DiskEntry;
struct DiskImage;

class ClusterPlan {
public:
    // The data area holds clusters 2 to dataClusters + 1.
    ClusterPlan(uint32_t dataClusters, uint32_t clusterBytes);

    // Takes a cluster out of use for good (a bad cluster, or one whose FAT entry
    // a save keeps); call before keepPlacedEntries. Clusters outside the data
    // area and repeats are ignored.
    void setUnavailable(uint32_t cluster);

    // Claims the clusters of every entry below `folder` that has them, as many as
    // its data or directory still needs (directoryBytes, or the size in
    // `folderBytes` for a folder listed there). An entry whose clusters lie
    // outside the disk or were claimed by an entry before it (a cross-linked
    // image) claims nothing and is placed like a new one.
    void
    keepPlacedEntries(const DiskEntry& folder,
                      const std::unordered_map<const DiskEntry*, uint64_t>* folderBytes = nullptr);

    // The chain for `entry`, which needs `bytes` bytes (0 gives an empty chain):
    // its claimed clusters as far as they are needed (any others become free),
    // followed by free clusters when it grew; new clusters for an entry without
    // a claim. `kept`, when given, receives how many clusters at the front of the
    // chain the entry already lay on. Fails with "The disk is full: %u more
    // cluster(s) needed (%.1f KB over)" when too few clusters are free.
    bool chainFor(const DiskEntry& entry, uint64_t bytes, std::vector<uint32_t>& chain,
                  std::u16string& message, size_t* kept = nullptr);

private:
    bool allocate(uint32_t count, std::vector<uint32_t>& chain, std::u16string& message);
    void release(uint32_t cluster);

    uint32_t clusterBytes_;
    std::vector<uint8_t> used_; // by cluster number; clusters 0 and 1 count as used
    uint32_t freeCount_;
    uint32_t lowestFree_ = 2; // no free cluster lies below it
    // Entries whose clusters were claimed and not yet handed out, with how many
    // of their clusters (from the front of DiskEntry::clusters) were claimed.
    std::unordered_map<const DiskEntry*, size_t> claimed_;
};

// Where a save put everything, by entry.
struct SavedPlacement {
    std::unordered_map<const DiskEntry*, std::vector<uint32_t>> chains;
    std::unordered_map<const DiskEntry*, DirectorySlots> entrySlots;
    // By folder, the root included: the slot runs of its children.
    std::unordered_map<const DiskEntry*, std::vector<std::pair<uint32_t, uint32_t>>> runs;
    DirectorySlots labelSlots; // the root's label entry; empty bytes: none
    SavedBytes imageBytes;     // the layout as written
};

// After a successful save: records in every entry below the root the clusters
// and directory slots it now lies on, and in the image the bytes written, so
// that the next save of the same tree keeps them.
void rememberPlacement(DiskImage& image, SavedPlacement& placement);

// Forgets where every entry lies and the bytes the image was read from: the
// next save lays the whole image out afresh and contiguously, whatever its
// boot program (bad-cluster marks and the FAT's first entries stay). A volume
// on its medium instead has the next save move each fragmented file into one
// run of free clusters where there is one long enough.
void defragment(DiskImage& image);

} // namespace kestrine
