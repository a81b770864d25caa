// One copy of a volume's FAT, read through the volume's window: a sector at a
// time as chains are followed, or whole. Entries are 12, 16 or 28 bits wide
// (the top 4 bits of a FAT32 entry are not part of it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/fat/disk_image.h"

namespace kestrine {

class VolumeWindow;

// The first value of each kind for a FAT of `type` bits: reserved values,
// the bad-cluster mark, and the end-of-chain marks (which run to the top).
uint32_t fatReservedFrom(unsigned type);
uint32_t fatBadMark(unsigned type);
uint32_t fatEndFrom(unsigned type);

// The entry of `cluster` in FAT bytes of `type` bits (the end mark of the type
// for an entry that lies past them).
uint32_t fatEntryIn(std::span<const uint8_t> fat, unsigned type, uint32_t cluster);

// Appends the clusters 2 .. clusterCount + 1 whose entry is the bad mark. The
// whole FAT of a large volume is scanned at every open, so the 16- and 32-bit
// forms take a loop the compiler can keep tight.
void findBadClusters(std::span<const uint8_t> fat, unsigned type, uint32_t clusterCount,
                     std::vector<uint32_t>& bad);

class FatTable {
public:
    // The copy `copy` of a checked layout; by default the one that is read.
    FatTable(const VolumeWindow& window, const DiskFormat& layout);
    FatTable(const VolumeWindow& window, const DiskFormat& layout, uint32_t copy);

    unsigned type() const { return type_; }
    uint32_t clusterCount() const { return clusterCount_; }
    uint64_t clusterOffset(uint32_t cluster) const;

    // Reads the whole copy at once; entries then come from memory.
    bool loadAll(std::u16string& message);
    std::span<const uint8_t> bytes() const { return {whole_.get(), wholeBytes_}; }

    // The entry of `cluster` (2 .. clusterCount + 1).
    bool entry(uint32_t cluster, uint32_t& value, std::u16string& message);

    // Calls visit(cluster) for each cluster of the chain from `first`, in order,
    // at most `limit` of them; fails as the reader does on bad ends, clusters past
    // the disk and loops. A visit that returns false stops the walk, which then
    // returns false (with `message` left as the visit left it).
    bool walk(uint32_t first, uint32_t limit, const std::function<bool(uint32_t)>& visit,
              std::u16string& message);

private:
    const VolumeWindow& window_;
    unsigned type_ = 12;
    uint32_t clusterCount_ = 0;
    uint64_t fatStart_ = 0; // byte offset of the copy in the window
    uint64_t fatBytes_ = 0;
    uint64_t dataStart_ = 0; // byte offset of cluster 2
    uint32_t clusterBytes_ = 0;
    // Not zeroed first: every byte is read over at once, and a FAT32 FAT may
    // run to tens of megabytes.
    std::unique_ptr<uint8_t[]> whole_;
    size_t wholeBytes_ = 0;
    // The last piece read on demand, from byte `pieceStart_` of the copy.
    std::vector<uint8_t> piece_;
    uint64_t pieceStart_ = UINT64_MAX;
};

} // namespace kestrine
