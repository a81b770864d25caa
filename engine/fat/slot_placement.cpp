#include "engine/fat/slot_placement.h"

#include <algorithm>
#include <map>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_writer.h"
#include "engine/host/host_files.h"

namespace kestrine {

namespace {

// The state of each slot while the plan is made.
class SlotMap {
public:
    explicit SlotMap(std::vector<uint8_t>& bytes)
        : bytes_(bytes), taken_(bytes.size() / kDirEntryBytes, false) {
        // Readers stop at the first never-used slot: whatever lies after it is free.
        end_ = 0;
        while (end_ < taken_.size() && firstByte(end_) != dirent::kEndOfDirectory)
            ++end_;
    }

    size_t size() const { return taken_.size(); }
    uint8_t firstByte(size_t slot) const { return bytes_[slot * kDirEntryBytes]; }
    bool isFree(size_t slot) const {
        if (slot >= taken_.size())
            return true;
        return !taken_[slot] && (slot >= end_ || firstByte(slot) == dirent::kDeleted);
    }
    bool isTaken(size_t slot) const { return slot < taken_.size() && taken_[slot]; }
    void take(size_t first, size_t count) {
        if (first + count > taken_.size()) {
            taken_.resize(first + count, false);
            bytes_.resize(taken_.size() * kDirEntryBytes, 0);
        }
        std::fill_n(taken_.begin() + ptrdiff_t(first), count, true);
    }
    void markDeleted(size_t first, size_t count) {
        for (size_t slot = first; slot < first + count; ++slot) {
            taken_[slot] = false;
            if (slot < end_)
                bytes_[slot * kDirEntryBytes] = dirent::kDeleted;
        }
    }
    // The first run of `count` free slots, which may reach past the end.
    size_t findFree(size_t count) const {
        for (size_t start = 0;; ++start) {
            size_t length = 0;
            while (length < count && isFree(start + length))
                ++length;
            if (length == count)
                return start;
            start += length;
        }
    }
    // Slots from the old end marker on were never used: the slot after the last
    // one now used must end the directory again.
    void closeDirectory() {
        size_t last = taken_.size();
        while (last > 0 && !taken_[last - 1])
            --last;
        if (last >= end_ && last < taken_.size() && !taken_[last] &&
            firstByte(last) != dirent::kEndOfDirectory)
            bytes_[last * kDirEntryBytes] = dirent::kEndOfDirectory;
    }
    size_t inUse() const {
        size_t count = 0;
        for (size_t slot = 0; slot < taken_.size(); ++slot)
            count += !isFree(slot);
        return count;
    }

private:
    std::vector<uint8_t>& bytes_;
    std::vector<bool> taken_; // held by an entry of the plan
    size_t end_;              // the old end marker, or the old size
};

bool holdsRecordedSlots(std::span<const uint8_t> old, const DirectorySlots& slots) {
    const std::span<const uint8_t> bytes = slots.onDisk();
    const uint64_t from = uint64_t(slots.first) * kDirEntryBytes;
    return !bytes.empty() && from + bytes.size() <= old.size() &&
           std::equal(bytes.begin(), bytes.end(), old.begin() + ptrdiff_t(from));
}

} // namespace

bool planFolderSlots(const DiskImage& image, const DiskEntry& folder, std::span<const uint8_t> old,
                     bool isRoot, uint32_t limit, uint32_t clusterBytes, FolderSlots& plan,
                     std::u16string& message) {
    plan.bytes.assign(old.begin(), old.end());
    plan.bytes.resize(plan.bytes.size() / kDirEntryBytes * kDirEntryBytes);
    const size_t children = folder.children.size();
    plan.first.assign(children, UINT32_MAX);
    plan.inPlace.assign(children, false);
    plan.labelSlot = UINT32_MAX;
    SlotMap slots(plan.bytes);

    // A slot run is an entry's only when the folder recorded it and the bytes
    // are still the entry's: an entry put back by Undo after a save that gave
    // its slots away is placed again like a new one.
    std::map<uint32_t, uint32_t> runs(folder.entryRuns.begin(), folder.entryRuns.end());
    std::vector<bool> placed(children, false);
    for (size_t i = 0; i < children; ++i) {
        const DirectorySlots& recorded = folder.children[i]->slotsOnDisk;
        const uint32_t count = recorded.slotCount();
        const auto run = runs.find(recorded.first);
        if (run == runs.end() || run->second != count || !holdsRecordedSlots(plan.bytes, recorded))
            continue;
        bool free = true;
        for (uint32_t slot = recorded.first; slot < recorded.first + count && free; ++slot)
            free = !slots.isTaken(slot);
        if (!free)
            continue;
        slots.take(recorded.first, count);
        plan.first[i] = recorded.first;
        plan.inPlace[i] = true;
        placed[i] = true;
    }
    // The entries that are gone.
    for (const auto& [first, count] : runs) {
        if (uint64_t(first) + count > slots.size())
            continue;
        bool heldByNone = true;
        for (uint32_t slot = first; slot < first + count && heldByNone; ++slot)
            heldByNone = !slots.isTaken(slot);
        if (heldByNone && slots.firstByte(first) != dirent::kDeleted &&
            slots.firstByte(first) != dirent::kEndOfDirectory)
            slots.markDeleted(first, count);
    }
    // Entries whose slot count changed: fewer stay in the end of their run, more move.
    for (size_t i = 0; i < children; ++i) {
        if (!placed[i])
            continue;
        const uint32_t had = folder.children[i]->slotsOnDisk.slotCount();
        const uint32_t needs = directorySlots(*folder.children[i]);
        if (needs == had)
            continue;
        plan.inPlace[i] = false;
        if (needs < had) {
            slots.markDeleted(plan.first[i], had - needs);
            plan.first[i] += had - needs;
        } else {
            slots.markDeleted(plan.first[i], had);
            placed[i] = false;
        }
    }

    size_t unplaced = 0;
    if (isRoot && image.label != image.savedLabel) {
        const bool hadEntry = holdsRecordedSlots(plan.bytes, image.labelSlots) &&
                              image.labelSlots.slotCount() == 1 &&
                              !slots.isTaken(image.labelSlots.first);
        if (hadEntry && image.label.empty()) {
            slots.markDeleted(image.labelSlots.first, 1);
        } else if (!image.label.empty()) {
            const size_t slot = hadEntry ? image.labelSlots.first : slots.findFree(1);
            if (slot < limit) {
                plan.labelSlot = uint32_t(slot);
                slots.take(slot, 1);
            } else {
                unplaced += 1;
            }
        }
    } else if (isRoot && holdsRecordedSlots(plan.bytes, image.labelSlots)) {
        plan.labelSlot = image.labelSlots.first;
    }

    for (size_t i = 0; i < children; ++i) {
        if (placed[i])
            continue;
        const uint32_t needs = directorySlots(*folder.children[i]);
        const size_t first = slots.findFree(needs);
        if (first + needs > limit) {
            unplaced += needs;
            continue;
        }
        slots.take(first, needs);
        plan.first[i] = uint32_t(first);
    }
    if (unplaced > 0) {
        message = formatText(u"The root directory is full: %zu entries needed, %u available",
                             slots.inUse() + unplaced, limit);
        return false;
    }
    slots.closeDirectory();
    // A FAT32 root is a chain of clusters like any folder's directory.
    if (clusterBytes > 0) {
        const size_t size = plan.bytes.size();
        plan.bytes.resize((size + clusterBytes - 1) / clusterBytes * clusterBytes, 0);
    } else if (isRoot) {
        plan.bytes.resize(size_t(limit) * kDirEntryBytes, 0);
    }
    return true;
}

} // namespace kestrine
