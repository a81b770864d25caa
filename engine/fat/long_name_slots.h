// VFAT long names on the disk: the run of 0x0F entries ("slots") right before a
// short entry, each holding 13 UTF-16 units of the name and the checksum of
// the short entry's 11-byte name field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine {

namespace lfn {
// Offsets within a 32-byte long-name slot.
inline constexpr size_t kOrder = 0;        // sequence number, kLastSlot on the first slot of a run
inline constexpr size_t kUnits1 = 1;       // 5 UTF-16 units
inline constexpr size_t kAttributes = 11;  // always 0x0F
inline constexpr size_t kType = 12;        // 0 for a name slot
inline constexpr size_t kChecksum = 13;    // checksum of the short name field
inline constexpr size_t kUnits2 = 14;      // 6 UTF-16 units
inline constexpr size_t kCluster = 26;     // 2 bytes, always 0
inline constexpr size_t kUnits3 = 28;      // 2 UTF-16 units
inline constexpr uint8_t kLastSlot = 0x40; // marks the slot holding the end of the name
inline constexpr uint8_t kSequenceMask = 0x1F; // sequence numbers 1-20
inline constexpr uint8_t kMaxSlots = 20;       // 20 x 13 units hold the 255 of a long name
} // namespace lfn

// The checksum every slot of a run carries: a rotate-and-add over the 11 bytes.
uint8_t shortNameChecksum(std::span<const uint8_t, 11> nameField);

// Appends the slots of `longName` (1 to 255 UTF-16 units) in disk order: the
// last part of the name first, sequence 1 last, right before its short entry.
void appendLongNameSlots(std::vector<uint8_t>& directory, std::u16string_view longName,
                         uint8_t checksum);

// Gathers the slots met while a directory is walked and hands the long name to
// the short entry that follows them. A run that is broken in any way (a gap or
// a repeat in the sequence, no kLastSlot on its first slot, slots with
// different checksums, a checksum that is not the short entry's, anything
// between the slots and the short entry, more than 255 units) gives no name.
class LongNameRun {
public:
    // A 32-byte entry whose attribute byte is exactly 0x0F.
    void addSlot(std::span<const uint8_t> slot);
    // Any entry that is neither a slot nor the short entry the run belongs to.
    void breakRun() { active_ = false; }
    // At a short entry: the long name the run before it gives, or empty text.
    // The run ends either way.
    std::u16string finish(std::span<const uint8_t, 11> nameField);

private:
    std::array<char16_t, lfn::kMaxSlots * 13> units_{};
    bool active_ = false;
    uint8_t slots_ = 0;    // slots the run announced on its first slot
    uint8_t expected_ = 0; // sequence number of the last slot taken
    uint8_t checksum_ = 0;
};

} // namespace kestrine
