#include "engine/fat/volume_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <vector>

#include "engine/fat/boot_sector.h"
#include "engine/fat/cluster_placement.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/entry_names.h"
#include "engine/fat/fat_table.h"
#include "engine/fat/file_bytes.h"
#include "engine/fat/image_writer.h"
#include "engine/fat/slot_placement.h"
#include "engine/host/host_file_lock.h"
#include "engine/host/host_files.h"
#include "engine/host/host_files_internal.h"
#include "engine/media/image_file.h"
#include "engine/media/little_endian.h"
#include "engine/media/rollback_journal.h"
#include "engine/work_progress.h"

namespace kestrine {

namespace {

// DOS and every FAT driver since read at most this many slots in one folder.
constexpr uint32_t kMaxDirectorySlots = 65536;
// FSInfo: its signatures and the two counts it keeps.
constexpr size_t kFsInfoLeadSignature = 0;     // 0x41615252
constexpr size_t kFsInfoStructSignature = 484; // 0x61417272
constexpr size_t kFsInfoFreeCount = 488;
constexpr size_t kFsInfoNextFree = 492;
constexpr size_t kFsInfoTrailSignature = 508; // 0xAA550000

void put16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
    bytes[offset] = uint8_t(value);
    bytes[offset + 1] = uint8_t(value >> 8);
}

void put32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

bool sameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool isFsInfo(std::span<const uint8_t> sector) {
    return sector.size() >= 512 && le32(sector, kFsInfoLeadSignature) == 0x41615252 &&
           le32(sector, kFsInfoStructSignature) == 0x61417272 &&
           le32(sector, kFsInfoTrailSignature) == 0xAA550000;
}

// The entry of `cluster` in FAT bytes; FAT32 entries are 28 bits.
void putFatEntry(std::vector<uint8_t>& fat, unsigned type, uint32_t cluster, uint32_t value) {
    if (type == 12) {
        const size_t at = cluster + cluster / 2;
        if (cluster % 2 == 0) {
            fat[at] = uint8_t(value);
            fat[at + 1] = uint8_t((fat[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
        } else {
            fat[at] = uint8_t((fat[at] & 0x0F) | ((value & 0x0F) << 4));
            fat[at + 1] = uint8_t(value >> 4);
        }
    } else if (type == 16) {
        put16(fat, size_t(cluster) * 2, uint16_t(value));
    } else {
        // The top four bits are reserved: they keep whatever they held.
        const size_t at = size_t(cluster) * 4;
        const uint32_t kept = le32(fat, at) & 0xF0000000u;
        put32(fat, at, kept | (value & 0x0FFFFFFFu));
    }
}

// The "." or ".." entry of a folder new to the disk.
std::vector<uint8_t> dotEntry(size_t dots, const DiskEntry& folder, uint32_t cluster) {
    std::vector<uint8_t> entry(kDirEntryBytes, 0);
    std::fill_n(entry.begin(), 11, uint8_t(' '));
    std::fill_n(entry.begin(), dots, uint8_t('.'));
    entry[dirent::kAttributes] = dirent::kAttrFolder;
    put16(entry, dirent::kCreateTime, folder.time);
    put16(entry, dirent::kCreateDate, folder.date);
    put16(entry, dirent::kTime, folder.time);
    put16(entry, dirent::kDate, folder.date);
    put16(entry, dirent::kFirstClusterHigh, uint16_t(cluster >> 16));
    put16(entry, dirent::kFirstCluster, uint16_t(cluster));
    return entry;
}

struct FolderWork {
    bool planned = false;
    bool fresh = false;       // new to the disk: every cluster is written
    std::vector<uint8_t> old; // the directory as on the disk (planned folders)
    FolderSlots slots;
};

// One file whose bytes go into clusters that were free.
struct DataJob {
    const DiskEntry* entry;
    std::vector<uint32_t> chain;
};

class VolumeUpdate {
public:
    VolumeUpdate(const DiskImage& image, const VolumeWindow& window, int file,
                 const std::u16string& shownPath, const WorkProgress* progress)
        : image_(image), format_(*image.format), window_(window), file_(file),
          hookPath_(toHostPath(shownPath)), shownPath_(shownPath), progress_(progress),
          type_(format_.fatType()), clusterBytes_(format_.clusterBytes()),
          end_(format_.dataClusters() + 2), plan_(format_.dataClusters(), format_.clusterBytes()),
          usedNow_(size_t(end_), false) {}

    bool run(const HostFileLock& lock, SavedPlacement* placement, std::u16string& message);

private:
    uint64_t clusterOffset(uint32_t cluster) const {
        return (format_.dataStartSector() + uint64_t(cluster - 2) * format_.sectorsPerCluster) *
               format_.bytesPerSector;
    }
    bool isPlaced(uint32_t cluster) const {
        return cluster < image_.placedClusters.size() && image_.placedClusters[cluster];
    }
    bool wasFree(uint32_t cluster) const { return fatEntryIn(oldFat_, type_, cluster) == 0; }

    bool needsWriting(const DiskEntry& folder, bool isRoot) const;
    bool readDirectory(const DiskEntry& folder, bool isRoot, std::vector<uint8_t>& bytes,
                       std::u16string& message) const;
    bool planFolder(const DiskEntry& folder, bool isRoot, std::u16string& message);
    bool planFolders(const DiskEntry& folder, bool isRoot, std::u16string& message);
    void folderSizes(const DiskEntry& folder,
                     std::unordered_map<const DiskEntry*, uint64_t>& sizes) const;
    bool placeFolder(const DiskEntry& folder, std::span<const uint32_t> chain,
                     uint32_t parentCluster, bool isRoot, std::u16string& message);
    void linkChain(std::span<const uint32_t> chain, size_t kept, const DiskEntry* entry);
    void moveIntoOneRun(std::vector<uint32_t>& chain, size_t& kept);
    bool unchangedEntry(const DiskEntry& child, std::span<const uint8_t> made) const;
    void writeDirectory(const DiskEntry& folder, FolderWork& work,
                        std::span<const uint32_t> firstClusters, std::span<const uint32_t> chain,
                        uint32_t parentCluster, bool isRoot);
    void keepDirectory(const DiskEntry& folder);
    void addJournaled(uint64_t offset, std::vector<uint8_t> bytes);
    void addChangedSectors(uint64_t offset, std::span<const uint8_t> before,
                           std::span<const uint8_t> after);
    bool planFat(std::u16string& message);
    bool planFsInfo(std::u16string& message);
    bool planBootSector(std::u16string& message);
    bool writeData(std::u16string& message);
    bool writeAt(uint64_t volumeOffset, std::span<const uint8_t> bytes, std::u16string& message);

    const DiskImage& image_;
    const DiskFormat& format_;
    const VolumeWindow& window_;
    int file_;
    std::string hookPath_;
    std::u16string shownPath_;
    const WorkProgress* progress_;
    unsigned type_;
    uint32_t clusterBytes_;
    uint32_t end_;
    ClusterPlan plan_;
    std::vector<uint8_t> oldFat_;
    std::vector<uint8_t> newFat_;
    std::vector<bool> usedNow_; // clusters the tree lies on after the save
    uint32_t lastAllocated_ = 0;
    std::unordered_map<const DiskEntry*, FolderWork> folders_;
    std::unordered_map<const DiskEntry*, std::vector<uint32_t>> chains_;
    SavedPlacement placed_;
    std::vector<DataJob> dataJobs_;
    // Whole clusters that were free, with the bytes they get (directories).
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> freshClusters_;
    // Ranges of the volume that hold something now: journaled.
    std::deque<std::vector<uint8_t>> journaledBytes_;
    std::vector<ImageRange> journaled_;
    bool outside_ = false; // a planned write left the volume: nothing is written
};

// A folder's directory is written when anything in it changed: an entry new,
// gone, renamed, restamped or moved to other clusters, or the folder itself new.
bool VolumeUpdate::needsWriting(const DiskEntry& folder, bool isRoot) const {
    if (isRoot && image_.label != image_.savedLabel)
        return true;
    if (!isRoot &&
        (folder.clusters.empty() || !std::all_of(folder.clusters.begin(), folder.clusters.end(),
                                                 [this](uint32_t c) { return isPlaced(c); })))
        return true;
    if (folder.entryRuns.size() != folder.children.size())
        return true;
    std::vector<uint8_t> made;
    for (size_t i = 0; i < folder.children.size(); ++i) {
        const DiskEntry& child = *folder.children[i];
        const DirectorySlots& slots = child.slotsOnDisk;
        if (slots.slotCount() == 0 || slots.slotCount() != directorySlots(child) ||
            folder.entryRuns[i] != std::make_pair(slots.first, slots.slotCount()))
            return true;
        if (child.clusters.empty() ? fileSize(child) != 0 || child.isFolder
                                   : !isPlaced(child.clusters.front()))
            return true;
        if (!child.isFolder && (!child.dataOnMedium || child.sizeOnMedium != fileSize(child)))
            return true;
        made.clear();
        appendEntry(made, child, child.clusters.empty() ? 0 : child.clusters.front());
        if (!unchangedEntry(child, made))
            return true;
    }
    return false;
}

bool VolumeUpdate::unchangedEntry(const DiskEntry& child, std::span<const uint8_t> made) const {
    if (child.slotsOnDisk.keepsBytesFor(made))
        return true;
    // The bytes read are modelled with the high half of the first cluster 0.
    const std::span<const uint8_t> slots = child.slotsOnDisk.onDisk();
    if (type_ != 32 || slots.size() != made.size() || made.empty())
        return false;
    const size_t high = made.size() - kDirEntryBytes + dirent::kFirstClusterHigh;
    if (le16(slots, high) != le16(made, high))
        return false;
    std::vector<uint8_t> low(made.begin(), made.end());
    put16(low, high, 0);
    return child.slotsOnDisk.keepsBytesFor(low);
}

bool VolumeUpdate::readDirectory(const DiskEntry& folder, bool isRoot, std::vector<uint8_t>& bytes,
                                 std::u16string& message) const {
    if (isRoot && type_ != 32) {
        bytes.resize(size_t(format_.rootEntries) * kDirEntryBytes);
        return window_.read(format_.rootStartSector() * format_.bytesPerSector, bytes, message);
    }
    bytes.resize(folder.clusters.size() * size_t(clusterBytes_));
    for (size_t i = 0; i < folder.clusters.size(); ++i) {
        if (!window_.read(clusterOffset(folder.clusters[i]),
                          std::span<uint8_t>(bytes).subspan(i * clusterBytes_, clusterBytes_),
                          message))
            return false;
    }
    return true;
}

bool VolumeUpdate::planFolder(const DiskEntry& folder, bool isRoot, std::u16string& message) {
    FolderWork& work = folders_[&folder];
    if (work.planned)
        return true;
    work.planned = true;
    const bool onDisk = isRoot || (!folder.clusters.empty() &&
                                   std::all_of(folder.clusters.begin(), folder.clusters.end(),
                                               [this](uint32_t c) { return isPlaced(c); }));
    if (onDisk && !readDirectory(folder, isRoot, work.old, message))
        return false;
    // The clusters hold this folder's directory only while its "." says so:
    // Undo can hand back a folder whose clusters others took since.
    if (!isRoot && onDisk &&
        (work.old.size() < kDirEntryBytes || work.old[0] != '.' ||
         (uint32_t(le16(work.old, dirent::kFirstCluster)) |
          (type_ == 32 ? uint32_t(le16(work.old, dirent::kFirstClusterHigh)) << 16 : 0)) !=
             folder.clusters.front()))
        work.old.clear();
    if (!isRoot && work.old.empty()) {
        work.fresh = true;
        const std::vector<uint8_t> dot = dotEntry(1, folder, 0);
        const std::vector<uint8_t> dotDot = dotEntry(2, folder, 0);
        work.old.insert(work.old.end(), dot.begin(), dot.end());
        work.old.insert(work.old.end(), dotDot.begin(), dotDot.end());
    }
    const bool fixedRoot = isRoot && type_ != 32;
    if (!planFolderSlots(image_, folder, work.old, isRoot,
                         fixedRoot ? format_.rootEntries : UINT32_MAX,
                         fixedRoot ? 0 : clusterBytes_, work.slots, message))
        return false;
    if (!fixedRoot && work.slots.bytes.size() / kDirEntryBytes > kMaxDirectorySlots) {
        message = formatText(u"The folder %s is full (%u entries at most)",
                             isRoot ? std::u16string(u"\\") : shownPath(folder, image_.naming),
                             kMaxDirectorySlots);
        return false;
    }
    return true;
}

bool VolumeUpdate::planFolders(const DiskEntry& folder, bool isRoot, std::u16string& message) {
    if (needsWriting(folder, isRoot) && !planFolder(folder, isRoot, message))
        return false;
    for (const auto& child : folder.children) {
        if (child->isFolder && !planFolders(*child, false, message))
            return false;
    }
    return true;
}

void VolumeUpdate::folderSizes(const DiskEntry& folder,
                               std::unordered_map<const DiskEntry*, uint64_t>& sizes) const {
    for (const auto& child : folder.children) {
        if (!child->isFolder)
            continue;
        const auto work = folders_.find(child.get());
        sizes[child.get()] = work != folders_.end()
                                 ? work->second.slots.bytes.size()
                                 : child->clusters.size() * uint64_t(clusterBytes_);
        folderSizes(*child, sizes);
    }
}

// Links a chain in the new FAT. Links and end marks of the clusters the entry
// already lay on stay as they are where they still hold.
void VolumeUpdate::linkChain(std::span<const uint32_t> chain, size_t kept, const DiskEntry* entry) {
    const uint32_t endMark = fatEndFrom(type_) | 0x7;
    for (size_t i = 0; i < chain.size(); ++i) {
        usedNow_[chain[i]] = true;
        const bool last = i + 1 == chain.size();
        const uint32_t now = fatEntryIn(oldFat_, type_, chain[i]);
        if (i < kept && entry && chain[i] == entry->clusters[i]) {
            if (last ? now >= fatEndFrom(type_) : now == chain[i + 1])
                continue;
        }
        putFatEntry(newFat_, type_, chain[i], last ? endMark : chain[i + 1]);
        if (i >= kept)
            lastAllocated_ = std::max(lastAllocated_, chain[i]);
    }
}

bool VolumeUpdate::placeFolder(const DiskEntry& folder, std::span<const uint32_t> chain,
                               uint32_t parentCluster, bool isRoot, std::u16string& message) {
    const uint32_t cluster = chain.empty() ? 0 : chain.front();
    std::vector<uint32_t> firstClusters;
    firstClusters.reserve(folder.children.size());
    bool moved = false;
    for (const auto& child : folder.children) {
        uint64_t size = fileSize(*child);
        if (child->isFolder) {
            const auto work = folders_.find(child.get());
            size = work != folders_.end() ? work->second.slots.bytes.size()
                                          : child->clusters.size() * uint64_t(clusterBytes_);
        }
        std::vector<uint32_t> childChain;
        size_t kept = 0;
        if (!plan_.chainFor(*child, size, childChain, message, &kept))
            return false;
        if (image_.defragmentAtSave && !child->isFolder && kept == childChain.size())
            moveIntoOneRun(childChain, kept);
        linkChain(childChain, kept, child.get());
        if (!child->isFolder && kept < childChain.size())
            dataJobs_.push_back({child.get(), std::vector<uint32_t>(childChain)});
        const uint32_t first = childChain.empty() ? 0 : childChain.front();
        moved = moved || first != (child->clusters.empty() ? 0 : child->clusters.front());
        firstClusters.push_back(first);
        chains_[child.get()] = std::move(childChain);
    }
    // An entry that had to move (clusters another entry claimed first) changes
    // a folder nothing else changed.
    if (moved && !folders_.count(&folder) && !planFolder(folder, isRoot, message))
        return false;
    const auto work = folders_.find(&folder);
    if (work != folders_.end())
        writeDirectory(folder, work->second, firstClusters, chain, parentCluster, isRoot);
    else
        keepDirectory(folder);
    for (const auto& child : folder.children) {
        if (child->isFolder &&
            !placeFolder(*child, chains_[child.get()], isRoot ? 0 : cluster, false, message))
            return false;
    }
    return true;
}

// A fragmented file moves to the lowest run of free clusters that holds it
// whole, when there is one; its old clusters are freed by the FAT this save
// writes (and not handed out by it, so the copy can be read from them).
void VolumeUpdate::moveIntoOneRun(std::vector<uint32_t>& chain, size_t& kept) {
    bool contiguous = true;
    for (size_t i = 1; i < chain.size() && contiguous; ++i)
        contiguous = chain[i] == chain[i - 1] + 1;
    if (contiguous)
        return;
    const DiskEntry none;
    std::vector<uint32_t> run;
    std::u16string ignored;
    if (!plan_.chainFor(none, uint64_t(chain.size()) * clusterBytes_, run, ignored))
        return;
    for (size_t i = 1; i < run.size(); ++i) {
        // No run was long enough: what was handed out stays unused.
        if (run[i] != run[i - 1] + 1)
            return;
    }
    chain = std::move(run);
    kept = 0;
}

// An unchanged folder: its entries stay in their slots with their bytes.
void VolumeUpdate::keepDirectory(const DiskEntry& folder) {
    placed_.runs[&folder] = folder.entryRuns;
    for (const auto& child : folder.children)
        placed_.entrySlots[child.get()] = child->slotsOnDisk;
    if (&folder == &image_.root)
        placed_.labelSlots = image_.labelSlots;
}

void VolumeUpdate::writeDirectory(const DiskEntry& folder, FolderWork& work,
                                  std::span<const uint32_t> firstClusters,
                                  std::span<const uint32_t> chain, uint32_t parentCluster,
                                  bool isRoot) {
    std::vector<uint8_t> directory = work.slots.bytes;
    if (work.fresh && directory.size() >= 2 * kDirEntryBytes) {
        const uint32_t own = chain.empty() ? 0 : chain.front();
        const std::vector<uint8_t> dot = dotEntry(1, folder, own);
        const std::vector<uint8_t> dotDot = dotEntry(2, folder, parentCluster);
        std::copy(dot.begin(), dot.end(), directory.begin());
        std::copy(dotDot.begin(), dotDot.end(), directory.begin() + kDirEntryBytes);
    }
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    std::vector<uint8_t> made;
    for (size_t i = 0; i < folder.children.size(); ++i) {
        const DiskEntry& child = *folder.children[i];
        made.clear();
        appendEntry(made, child, firstClusters[i]);
        const size_t at = size_t(work.slots.first[i]) * kDirEntryBytes;
        if (!work.slots.inPlace[i] || !unchangedEntry(child, made))
            std::copy(made.begin(), made.end(), directory.begin() + ptrdiff_t(at));
        runs.emplace_back(work.slots.first[i], uint32_t(made.size() / kDirEntryBytes));
        DirectorySlots slots;
        slots.first = work.slots.first[i];
        slots.bytes.assign(directory.begin() + ptrdiff_t(at),
                           directory.begin() + ptrdiff_t(at + made.size()));
        slots.written = std::move(made);
        made = {};
        placed_.entrySlots[&child] = std::move(slots);
    }
    if (isRoot) {
        placed_.labelSlots = {};
        if (work.slots.labelSlot != UINT32_MAX)
            placed_.labelSlots = writeKeptLabel(directory, work.slots.labelSlot, image_);
    }
    placed_.runs[&folder] = std::move(runs);

    if (isRoot && type_ != 32) {
        addChangedSectors(format_.rootStartSector() * format_.bytesPerSector, work.old, directory);
        return;
    }
    for (size_t i = 0; i < chain.size(); ++i) {
        const std::span<const uint8_t> after =
            std::span<const uint8_t>(directory).subspan(i * clusterBytes_, clusterBytes_);
        const bool heldBefore = !work.fresh && (i + 1) * clusterBytes_ <= work.old.size() &&
                                i < folder.clusters.size() && folder.clusters[i] == chain[i];
        if (heldBefore)
            addChangedSectors(
                clusterOffset(chain[i]),
                std::span<const uint8_t>(work.old).subspan(i * clusterBytes_, clusterBytes_),
                after);
        else
            freshClusters_.emplace_back(chain[i], std::vector<uint8_t>(after.begin(), after.end()));
    }
}

void VolumeUpdate::addJournaled(uint64_t offset, std::vector<uint8_t> bytes) {
    if (offset > window_.length() || bytes.size() > window_.length() - offset) {
        outside_ = true;
        return;
    }
    journaledBytes_.push_back(std::move(bytes));
    journaled_.push_back({window_.offset() + offset, journaledBytes_.back()});
}

// The sectors of `after` that differ from `before`, as journaled ranges; runs
// of changed sectors go as one range.
void VolumeUpdate::addChangedSectors(uint64_t offset, std::span<const uint8_t> before,
                                     std::span<const uint8_t> after) {
    const size_t sector = format_.bytesPerSector;
    for (size_t at = 0; at < after.size();) {
        auto differs = [&](size_t from) {
            const size_t length = std::min(sector, after.size() - from);
            return from + length > before.size() ||
                   !std::equal(after.begin() + ptrdiff_t(from),
                               after.begin() + ptrdiff_t(from + length),
                               before.begin() + ptrdiff_t(from));
        };
        if (!differs(at)) {
            at += sector;
            continue;
        }
        size_t stop = at + sector;
        while (stop < after.size() && differs(stop))
            stop += sector;
        stop = std::min(stop, after.size());
        addJournaled(offset + at, std::vector<uint8_t>(after.begin() + ptrdiff_t(at),
                                                       after.begin() + ptrdiff_t(stop)));
        at = stop;
    }
}

// Every changed sector of the FAT goes to each copy that is kept up to date:
// all of them, or only the active one when FAT32 mirroring is off. A copy
// takes just the bytes this save changed; where copies differed, they still do.
bool VolumeUpdate::planFat(std::u16string& message) {
    for (uint32_t cluster = 2; cluster < end_; ++cluster) {
        if (isPlaced(cluster) && !usedNow_[cluster])
            putFatEntry(newFat_, type_, cluster, 0);
    }
    const bool mirrored = !(format_.fat32Fields && (format_.extFlags & 0x80));
    const uint32_t active = format_.activeFat();
    const size_t sector = format_.bytesPerSector;
    for (size_t at = 0; at < newFat_.size(); at += sector) {
        const size_t length = std::min(sector, newFat_.size() - at);
        const auto before = oldFat_.begin() + ptrdiff_t(at);
        const auto after = newFat_.begin() + ptrdiff_t(at);
        if (std::equal(after, after + ptrdiff_t(length), before))
            continue;
        for (uint32_t copy = 0; copy < format_.fatCount; ++copy) {
            if (!mirrored && copy != active)
                continue;
            const uint64_t where = format_.fatStartSector(copy) * sector + at;
            std::vector<uint8_t> bytes(after, after + ptrdiff_t(length));
            if (copy != active) {
                std::vector<uint8_t> theirs(length);
                if (!window_.read(where, theirs, message))
                    return false;
                for (size_t i = 0; i < length; ++i) {
                    if (bytes[i] == before[ptrdiff_t(i)])
                        bytes[i] = theirs[i];
                }
                if (bytes == theirs)
                    continue;
            }
            addJournaled(where, std::move(bytes));
        }
    }
    return true;
}

// FSInfo keeps the free count and where to look for the next free cluster; a
// sector without its signatures is no FSInfo and is left alone.
bool VolumeUpdate::planFsInfo(std::u16string& message) {
    if (type_ != 32 || format_.fsInfoSector == 0 || format_.fsInfoSector == 0xFFFF ||
        format_.fsInfoSector >= format_.reservedSectors)
        return true;
    uint32_t freeCount = 0;
    for (uint32_t cluster = 2; cluster < end_; ++cluster)
        freeCount += fatEntryIn(newFat_, type_, cluster) == 0;
    bool changed = false;
    auto update = [&](uint64_t sectorNumber) {
        std::vector<uint8_t> sector(kSectorBytes);
        if (!window_.read(sectorNumber * format_.bytesPerSector, sector, message))
            return false;
        if (!isFsInfo(sector))
            return true;
        std::vector<uint8_t> now = sector;
        put32(now, kFsInfoFreeCount, freeCount);
        if (lastAllocated_ != 0)
            put32(now, kFsInfoNextFree, lastAllocated_ + 1 < end_ ? lastAllocated_ + 1 : 2);
        changed = now != sector;
        if (changed)
            addJournaled(sectorNumber * format_.bytesPerSector, std::move(now));
        return true;
    };
    if (!update(format_.fsInfoSector))
        return false;
    // The backup follows only a change of its original: other formatters and
    // drivers leave it stale, and a save of nothing writes nothing.
    if (changed && format_.backupBootSector != 0 && format_.backupBootSector != 0xFFFF &&
        uint32_t(format_.backupBootSector) + format_.fsInfoSector < format_.reservedSectors)
        return update(uint32_t(format_.backupBootSector) + format_.fsInfoSector);
    return true;
}

// Sector 0 takes the OEM string, serial and label the image now has; the
// rest of it, a foreign boot program included, stays. A FAT32 backup boot
// sector follows it.
bool VolumeUpdate::planBootSector(std::u16string& message) {
    std::vector<uint8_t> onDisk(kSectorBytes);
    if (!window_.read(0, onDisk, message))
        return false;
    std::vector<uint8_t> sector(image_.bootSector.begin(), image_.bootSector.end());
    const size_t shift = format_.fat32Fields ? boot::kFat32Shift : 0;
    if (sector[boot::kExtendedSignature + shift] == boot::kExtendedSignatureValue) {
        put32(sector, boot::kSerial + shift, image_.serial);
        if (image_.label != image_.savedLabel) {
            for (size_t i = 0; i < boot::kLabelBytes; ++i) {
                const std::u16string& label = image_.label;
                const char16_t c = image_.label.empty() ? u"NO NAME    "[i]
                                   : i < label.size()   ? label[i]
                                                        : u' ';
                sector[boot::kLabel + shift + i] = uint8_t(c & 0xFF);
            }
        }
    }
    // Nothing here changes the layout; a sector that would is a fault of the
    // caller's, and writing it could make the whole volume unreadable.
    const size_t layoutEnd = format_.fat32Fields ? 64 : 36;
    if (!std::equal(sector.begin() + 11, sector.begin() + ptrdiff_t(layoutEnd),
                    onDisk.begin() + 11)) {
        message = formatText(u"The boot sector of %s no longer matches its volume; not saved",
                             shownPath_);
        return false;
    }
    if (sector == onDisk)
        return true;
    if (format_.fat32Fields && format_.backupBootSector != 0 &&
        format_.backupBootSector != 0xFFFF && format_.backupBootSector < format_.reservedSectors)
        addJournaled(uint64_t(format_.backupBootSector) * format_.bytesPerSector, sector);
    addJournaled(0, std::move(sector));
    return true;
}

bool VolumeUpdate::writeAt(uint64_t volumeOffset, std::span<const uint8_t> bytes,
                           std::u16string& message) {
    // Whatever lies outside the volume (a partition table, other partitions, a
    // VHD footer) is never written by an edit of it.
    if (volumeOffset > window_.length() || bytes.size() > window_.length() - volumeOffset) {
        message = formatText(u"%s: a write past the end of the volume was refused; not saved",
                             shownPath_);
        return false;
    }
    if (!hostio::writeAllAt(file_, bytes.data(), bytes.size(), window_.offset() + volumeOffset,
                            hookPath_)) {
        message = hostio::withReason(u"Cannot write %s", shownPath_, errno);
        return false;
    }
    return true;
}

// What goes into clusters that were free: no file, folder or FAT entry of the
// volume as it is refers to them, so they need no journal, and a save that
// stops here leaves the volume as it was.
bool VolumeUpdate::writeData(std::u16string& message) {
    uint64_t total = 0;
    for (const DataJob& job : dataJobs_)
        total += fileSize(*job.entry);
    uint64_t done = 0;
    if (!reportProgress(progress_, 0, total)) {
        message.clear();
        return false;
    }
    for (const DataJob& job : dataJobs_) {
        const std::u16string name = shownName(*job.entry, image_.naming);
        // Consecutive clusters are gathered into one write.
        std::vector<uint8_t> pending;
        size_t next = 0; // the chain index of the cluster pending's bytes start in
        auto flush = [&](bool last) {
            if (last && pending.size() % clusterBytes_ != 0) // a cluster's tail after the file
                pending.resize((pending.size() / clusterBytes_ + 1) * clusterBytes_, 0);
            size_t consumed = 0;
            while (pending.size() - consumed >= clusterBytes_) {
                if (next >= job.chain.size()) {
                    message = formatText(u"Cannot read %s: it grew while it was saved", name);
                    return false;
                }
                const size_t available = (pending.size() - consumed) / clusterBytes_;
                size_t run = 1;
                while (run < available && next + run < job.chain.size() &&
                       job.chain[next + run] == job.chain[next] + run)
                    ++run;
                const size_t length = run * clusterBytes_;
                if (!writeAt(clusterOffset(job.chain[next]),
                             std::span<const uint8_t>(pending).subspan(consumed, length), message))
                    return false;
                consumed += length;
                next += run;
            }
            pending.erase(pending.begin(), pending.begin() + ptrdiff_t(consumed));
            return true;
        };
        bool failed = false;
        const bool read = readFileBytes(
            image_, *job.entry,
            [&](std::span<const uint8_t> piece) {
                pending.insert(pending.end(), piece.begin(), piece.end());
                if (!flush(false)) {
                    failed = true;
                    return false;
                }
                done += piece.size();
                return reportProgress(progress_, done, total, name);
            },
            message);
        if (failed || !read)
            return false;
        if (!flush(true))
            return false;
    }
    for (const auto& [cluster, bytes] : freshClusters_) {
        if (!writeAt(clusterOffset(cluster), bytes, message))
            return false;
    }
    // No sync of its own: the journal is made durable before any structure
    // that points at this data is written, and the image is synced (data and
    // structures at once) before the journal goes; a crash in between rolls
    // the structures back to ones that never pointed here.
    return true;
}

bool VolumeUpdate::run(const HostFileLock& lock, SavedPlacement* placement,
                       std::u16string& message) {
    FatTable fat(window_, format_);
    if (!fat.loadAll(message))
        return false;
    oldFat_.assign(fat.bytes().begin(), fat.bytes().end());
    newFat_ = oldFat_;
    if (!planFolders(image_.root, true, message))
        return false;

    // Clusters the tree does not lie on but the FAT marks (bad, reserved, lost
    // chains, the FAT32 root) stay as they are.
    for (uint32_t cluster = 2; cluster < end_; ++cluster) {
        if (!isPlaced(cluster) && !wasFree(cluster))
            plan_.setUnavailable(cluster);
    }
    std::unordered_map<const DiskEntry*, uint64_t> sizes;
    folderSizes(image_.root, sizes);
    plan_.keepPlacedEntries(image_.root, &sizes);
    // Clusters the save frees are not handed out again by it: until the FAT
    // that frees them is written, they still hold files of the volume.
    for (uint32_t cluster = 2; cluster < end_; ++cluster) {
        if (isPlaced(cluster))
            plan_.setUnavailable(cluster);
    }

    std::vector<uint32_t> rootChain = image_.root.clusters;
    if (type_ == 32) {
        for (uint32_t cluster : rootChain) {
            if (cluster < end_)
                usedNow_[cluster] = true;
        }
        const auto work = folders_.find(&image_.root);
        const uint64_t needed = work != folders_.end() ? work->second.slots.bytes.size() : 0;
        if (needed > rootChain.size() * uint64_t(clusterBytes_)) {
            DiskEntry growth;
            std::vector<uint32_t> more;
            if (!plan_.chainFor(growth, needed - rootChain.size() * uint64_t(clusterBytes_), more,
                                message))
                return false;
            const size_t kept = rootChain.size();
            rootChain.insert(rootChain.end(), more.begin(), more.end());
            linkChain(rootChain, kept, &image_.root);
        }
        placed_.chains[&image_.root] = rootChain;
    }
    if (!placeFolder(image_.root, rootChain, 0, true, message) || !planFat(message) ||
        !planFsInfo(message) || !planBootSector(message))
        return false;

    if (outside_) {
        message = formatText(u"%s: a write past the end of the volume was refused; not saved",
                             shownPath_);
        return false;
    }
    if (!sameFile(lock.fileDescriptor(), window_.file().fileDescriptor())) {
        message = formatText(u"%s was replaced by another program; not saved", lock.shownPath());
        return false;
    }
    if (!writeData(message))
        return false;
    if (!journaled_.empty()) {
        const JournaledFile target{lock.fileDescriptor(), lock.folderDescriptor(),
                                   lock.shownPath()};
        struct stat info {};
        if (::fstat(lock.fileDescriptor(), &info) != 0) {
            message = hostio::withReason(u"Cannot write %s", lock.shownPath(), errno);
            return false;
        }
        if (!writeImageRanges(target, journaled_, uint64_t(info.st_size), message,
                              JournalIdentity::FileIdentity))
            return false;
    }
    if (placement) {
        for (auto& [entry, chain] : chains_)
            placed_.chains[entry] = std::move(chain);
        *placement = std::move(placed_);
    }
    return true;
}

// A FAT12 volume of a partitioned disk or a VHD is held in memory like a
// floppy's: laid out whole, then only the sectors that differ from what was
// read are written into its window.
bool saveVolumeInMemory(const DiskImage& image, const HostFileLock& lock, std::u16string& message,
                        SavedPlacement* placement) {
    uint64_t offset = 0;
    if (image.origin.partitioned) {
        const auto found = std::find_if(
            image.origin.partitions.begin(), image.origin.partitions.end(),
            [&](const ListedPartition& p) { return p.partition.number == image.origin.partition; });
        if (found == image.origin.partitions.end()) {
            message = formatText(u"%s: the partition of this volume is gone; not saved",
                                 lock.shownPath());
            return false;
        }
        offset = found->partition.offset();
    }
    ImageBuffer bytes;
    if (!layoutImage(image, bytes, message, placement))
        return false;
    const std::span<const uint8_t> after = bytes.bytes();
    const std::span<const uint8_t> before = image.savedBytes;
    std::vector<ImageRange> ranges;
    const size_t sector = image.format->bytesPerSector;
    for (size_t at = 0; at < after.size(); at += sector) {
        const size_t length = std::min(sector, after.size() - at);
        if (at + length <= before.size() &&
            std::equal(after.begin() + ptrdiff_t(at), after.begin() + ptrdiff_t(at + length),
                       before.begin() + ptrdiff_t(at)))
            continue;
        if (!ranges.empty() && ranges.back().offset + ranges.back().bytes.size() == offset + at)
            ranges.back().bytes =
                after.subspan(ranges.back().offset - offset, ranges.back().bytes.size() + length);
        else
            ranges.push_back({offset + at, after.subspan(at, length)});
    }
    struct stat info {};
    if (::fstat(lock.fileDescriptor(), &info) != 0) {
        message = hostio::withReason(u"Cannot write %s", lock.shownPath(), errno);
        return false;
    }
    if (!ranges.empty()) {
        const JournaledFile target{lock.fileDescriptor(), lock.folderDescriptor(),
                                   lock.shownPath()};
        if (!writeImageRanges(target, ranges, uint64_t(info.st_size), message,
                              JournalIdentity::FileIdentity))
            return false;
    }
    if (placement)
        placement->imageBytes = SavedBytes(std::move(bytes));
    return true;
}

} // namespace

bool saveVolumeInPlace(const DiskImage& image, const HostFileLock& lock, std::u16string& message,
                       SavedPlacement* placement, const WorkProgress* progress) {
    message.clear();
    if (!image.medium)
        return saveVolumeInMemory(image, lock, message, placement);
    VolumeUpdate update(image, *image.medium, lock.fileDescriptor(), lock.shownPath(), progress);
    return update.run(lock, placement, message);
}

} // namespace kestrine
