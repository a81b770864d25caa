/*
 * Decodes FAT entries of 12, 16 and 32 bits, collects the clusters marked bad and follows cluster
 * chains. fatEntryIn works on FAT bytes already in memory, while FatTable fetches them through its
 * window: walk asks entry for the next cluster, and entry takes it from the whole copy once
 * loadAll has succeeded, else from a cached piece. The table holds only a reference to the window,
 * which must outlive it. Since entry may replace the cached piece, threads cannot share a table
 * without a lock.
 */
#include "engine/fat/fat_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/host/host_files.h"
#include "engine/media/image_file.h"

namespace kestrine {

namespace {

// Enough for the FAT sectors of a few thousand clusters of one chain in one read.
constexpr uint64_t kPieceBytes = 64 * 1024;

const char16_t kChainEndsBadly[] = u"The image is damaged: a cluster chain ends badly";

// The highest value an entry can hold; the three marks below count back from it. For 12 bits that
// gives 0xFF0 as the first reserved value, 0xFF7 as the bad mark and 0xFF8 as the first end mark.
uint32_t entryMask(unsigned type) {
    return type == 12 ? 0xFFF : type == 16 ? 0xFFFF : 0x0FFFFFFF;
}

} // namespace

uint32_t fatReservedFrom(unsigned type) {
    return entryMask(type) - 0xF;
}

uint32_t fatBadMark(unsigned type) {
    return entryMask(type) - 8;
}

uint32_t fatEndFrom(unsigned type) {
    return entryMask(type) - 7;
}

uint32_t fatEntryIn(std::span<const uint8_t> fat, unsigned type, uint32_t cluster) {
    if (type == 12) {
        // Two 12-bit entries share three bytes. Cluster 2 starts at byte 3 and takes the low 12
        // bits of bytes 3 and 4; cluster 3 starts at byte 4 and takes the high 12 bits of bytes 4
        // and 5.
        const uint64_t p = uint64_t(cluster) + cluster / 2;
        if (p + 1 >= fat.size())
            return 0xFFF;
        const uint32_t v = fat[p] | (uint32_t(fat[p + 1]) << 8);
        return (cluster & 1) ? (v >> 4) : (v & 0xFFF);
    }
    if (type == 16) {
        const uint64_t p = uint64_t(cluster) * 2;
        if (p + 1 >= fat.size())
            return 0xFFFF;
        return fat[p] | (uint32_t(fat[p + 1]) << 8);
    }
    const uint64_t p = uint64_t(cluster) * 4;
    if (p + 3 >= fat.size())
        return 0x0FFFFFFF;
    return (fat[p] | (uint32_t(fat[p + 1]) << 8) | (uint32_t(fat[p + 2]) << 16) |
            (uint32_t(fat[p + 3]) << 24)) &
           0x0FFFFFFF;
}

namespace {

// Does no bounds check: the caller must keep `end` within the whole words of `fat`. Words are
// compared in the machine's own byte order, so this suits little-endian machines only.
template <typename Word>
void findBadWords(std::span<const uint8_t> fat, Word mask, Word mark, uint32_t first, uint32_t end,
                  std::vector<uint32_t>& bad) {
    const uint8_t* bytes = fat.data();
    for (uint32_t cluster = first; cluster < end; ++cluster) {
        Word value;
        std::memcpy(&value, bytes + size_t(cluster) * sizeof(Word), sizeof(Word));
        if (Word(value & mask) == mark)
            bad.push_back(cluster);
    }
}

} // namespace

void findBadClusters(std::span<const uint8_t> fat, unsigned type, uint32_t clusterCount,
                     std::vector<uint32_t>& bad) {
    const uint64_t end = uint64_t(clusterCount) + 2;
    const uint32_t mark = fatBadMark(type);
    if (type == 12 || std::endian::native != std::endian::little) {
        for (uint32_t cluster = 2; cluster < end; ++cluster) {
            if (fatEntryIn(fat, type, cluster) == mark)
                bad.push_back(cluster);
        }
        return;
    }
    // Entries past the bytes read as end marks, never as bad.
    const uint64_t width = type / 8;
    // A FAT too short to reach cluster 2 gives a value below 2 here, and the scan then does
    // nothing.
    const uint32_t inBytes = uint32_t(std::min<uint64_t>(end, fat.size() / width));
    if (type == 16)
        findBadWords<uint16_t>(fat, 0xFFFF, uint16_t(mark), 2, inBytes, bad);
    else
        findBadWords<uint32_t>(fat, 0x0FFFFFFF, mark, 2, inBytes, bad);
}

FatTable::FatTable(const VolumeWindow& window, const DiskFormat& layout)
    : FatTable(window, layout, layout.activeFat()) {}

FatTable::FatTable(const VolumeWindow& window, const DiskFormat& layout, uint32_t copy)
    : window_(window), type_(layout.fatType()), clusterCount_(layout.dataClusters()),
      fatStart_(layout.fatStartSector(copy) * layout.bytesPerSector), fatBytes_(layout.fatBytes()),
      dataStart_(layout.dataStartSector() * layout.bytesPerSector),
      clusterBytes_(layout.clusterBytes()) {}

// Data clusters are numbered from 2, so a smaller number would wrap around in the subtraction.
uint64_t FatTable::clusterOffset(uint32_t cluster) const {
    return dataStart_ + uint64_t(cluster - 2) * clusterBytes_;
}

// For 12 bits the extra byte makes up for the halving that rounds down: 3 clusters make 5 entries,
// 7 bytes after rounding, yet cluster 4 lies in bytes 6 and 7. After a failed read the buffer is
// dropped, so entry goes on reading pieces.
bool FatTable::loadAll(std::u16string& message) {
    // Only the entries of the clusters there are: the rest of the copy is padding.
    const uint64_t used =
        std::min<uint64_t>(fatBytes_, type_ == 12 ? (uint64_t(clusterCount_) + 2) * 3 / 2 + 1
                                                  : (uint64_t(clusterCount_) + 2) * (type_ / 8));
    whole_.reset(new uint8_t[size_t(used)]);
    wholeBytes_ = size_t(used);
    if (window_.read(fatStart_, std::span<uint8_t>(whole_.get(), wholeBytes_), message))
        return true;
    whole_.reset();
    wholeBytes_ = 0;
    return false;
}

bool FatTable::entry(uint32_t cluster, uint32_t& value, std::u16string& message) {
    if (whole_) {
        value = fatEntryIn(bytes(), type_, cluster);
        return true;
    }
    const uint64_t at =
        type_ == 12 ? uint64_t(cluster) + cluster / 2 : uint64_t(cluster) * (type_ / 8);
    const uint64_t width = type_ == 32 ? 4 : 2;
    // Gives the same end mark as fatEntryIn for an entry past the copy, without a read.
    if (at + width > fatBytes_) {
        value = entryMask(type_);
        return true;
    }
    // Both ends are checked because a 12-bit entry can straddle sectors: cluster 341 lies in bytes
    // 511 and 512. The new piece starts at the sector holding the entry's first byte and runs on
    // past it, so it holds both.
    if (pieceStart_ == UINT64_MAX || at < pieceStart_ || at + width > pieceStart_ + piece_.size()) {
        pieceStart_ = at - at % 512;
        piece_.resize(size_t(std::min<uint64_t>(kPieceBytes, fatBytes_ - pieceStart_)));
        if (!window_.read(fatStart_ + pieceStart_, piece_, message)) {
            // The buffer no longer matches any part of the FAT, so the next call has to read
            // again.
            pieceStart_ = UINT64_MAX;
            return false;
        }
    }
    const uint8_t* p = piece_.data() + (at - pieceStart_);
    if (type_ == 12) {
        const uint32_t v = p[0] | (uint32_t(p[1]) << 8);
        value = (cluster & 1) ? (v >> 4) : (v & 0xFFF);
    } else if (type_ == 16) {
        value = p[0] | (uint32_t(p[1]) << 8);
    } else {
        value = (p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)) &
                0x0FFFFFFF;
    }
    return true;
}

// A first cluster of 0 is an empty chain and succeeds without a visit. Reaching `limit` also
// succeeds, with the rest of the chain unchecked.
bool FatTable::walk(uint32_t c, uint32_t limit, const std::function<bool(uint32_t)>& visit,
                    std::u16string& message) {
    const uint32_t reservedFrom = fatReservedFrom(type_);
    const uint32_t endFrom = fatEndFrom(type_);
    if (c < 2) {
        if (c == 0)
            return true;
        message = kChainEndsBadly;
        return false;
    }
    for (uint32_t walked = 0; walked < limit; ++walked) {
        // Tested before the disk's size, or a normal end mark would be reported as a cluster past
        // the end.
        if (c >= reservedFrom) {
            if (c >= endFrom)
                return true;
            message = kChainEndsBadly;
            return false;
        }
        if (c >= clusterCount_ + 2) {
            message =
                formatText(u"The image is damaged: cluster %u is past the end of the disk", c);
            return false;
        }
        // After as many visits as the disk has clusters, one more must be a repeat. On a disk of 5
        // clusters, 2 -> 3 -> 2 is visited as 2, 3, 2, 3, 2 before it fails, so a visit can see
        // repeats. A `limit` no larger than the cluster count ends the walk first.
        if (walked == clusterCount_) {
            message = u"The image is damaged: a file's cluster chain loops";
            return false;
        }
        if (!visit(c))
            return false;
        if (!entry(c, c, message))
            return false;
        // A free entry (0) inside a chain ends it like an end mark; 1 is an error.
        if (c < 2) {
            if (c == 0)
                return true;
            message = kChainEndsBadly;
            return false;
        }
    }
    return true;
}

} // namespace kestrine
