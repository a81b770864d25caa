// Deciding which 32-byte slots of a folder's directory each entry takes when a
// save keeps entries where they lie.
//
// The directory starts as it was read or last saved. An entry that still holds
// its recorded slots keeps them (rewritten in place when it changed, in the
// last slots of its run when it now needs fewer); the slots of an entry that
// is gone are marked deleted (0xE5) where they are; a new entry, or one that
// needs more slots than it had, takes the first run of free slots (deleted or
// never used) that holds it, growing the directory when none does. The label
// entry, "." and ".." and every slot nobody owns keep their bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrine {

struct DiskEntry;
struct DiskImage;

struct FolderSlots {
    // The directory with removals marked and the label entry written; the
    // entries themselves are written by the caller at `first`.
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> first;     // first slot of each child, in child order
    std::vector<bool> inPlace;       // the child kept the very slots it had
    uint32_t labelSlot = UINT32_MAX; // the root's label entry, when it has one
};

// Plans `folder`'s directory from `old` (whole slots; empty for a folder that
// has no directory yet). For the root `image` supplies the label and `limit`
// the root's entry count; the plan fails with "The root directory is full: %zu
// entries needed, %u available" when the slots do not fit. Other folders pass
// UINT32_MAX and grow as needed; their directory is padded with zeros to whole
// clusters of `clusterBytes` (0 for a root of fixed size; a FAT32 root passes
// its cluster size and UINT32_MAX).
bool planFolderSlots(const DiskImage& image, const DiskEntry& folder, std::span<const uint8_t> old,
                     bool isRoot, uint32_t limit, uint32_t clusterBytes, FolderSlots& plan,
                     std::u16string& message);

} // namespace kestrine
