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
#include <vector>

namespace kestrine {

struct DiskEntry;
struct DiskImage;

class ClusterPlan {
public:
    // The data area holds clusters 2 to dataClusters + 1.
    ClusterPlan(uint32_t dataClusters, uint32_t clusterBytes);

    // Claims the clusters of every entry below `folder` that has them, as many as
    // its data or directory still needs (directoryBytes). An entry
    // whose clusters lie outside the disk or were claimed by an entry before it
    // (a cross-linked image) claims nothing and is placed like a new one.
    void keepPlacedEntries(const DiskEntry& folder);

    // The chain for `entry`, which needs `bytes` bytes (0 gives an empty chain):
    // its claimed clusters as far as they are needed (any others become free),
    // followed by free clusters when it grew; new clusters for an entry without
    // a claim. Fails with "The disk is full: %u more cluster(s) needed (%.1f KB
    // over)" when too few clusters are free.
    bool chainFor(const DiskEntry& entry, uint64_t bytes, std::vector<uint32_t>& chain,
                  std::u16string& message);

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

// The chain each entry got in a save, by entry.
using SavedPlacement = std::unordered_map<const DiskEntry*, std::vector<uint32_t>>;

// After a successful save: records in every entry below the root the clusters it
// now lies on, so that the next save of the same tree keeps them.
void rememberPlacement(DiskImage& image, const SavedPlacement& placement);

// Forgets where every entry lies: the next save lays the whole image out afresh
// and contiguously, whatever its boot program.
void defragment(DiskImage& image);

} // namespace kestrine
