/*
 * Converts long names to and from runs of directory slots. Writing emits the highest sequence
 * number first, so the short entry must be appended straight afterwards. Reading takes the slots
 * in disk order through addSlot, which stores each part at its place in units_, and finish then
 * checks the run against the short entry. Both directions share one table of unit offsets.
 */
#include "engine/fat/long_name_slots.h"

#include "engine/fat/disk_image.h"

namespace kestrine {

namespace {

// Where each of the 13 units of a slot lies.
constexpr std::array<size_t, kLongNameSlotUnits> kUnitOffsets = {
    lfn::kUnits1,      lfn::kUnits1 + 2, lfn::kUnits1 + 4, lfn::kUnits1 + 6, lfn::kUnits1 + 8,
    lfn::kUnits2,      lfn::kUnits2 + 2, lfn::kUnits2 + 4, lfn::kUnits2 + 6, lfn::kUnits2 + 8,
    lfn::kUnits2 + 10, lfn::kUnits3,     lfn::kUnits3 + 2};

constexpr uint8_t kSlotAttributes = 0x0F;

} // namespace

uint8_t shortNameChecksum(std::span<const uint8_t, 11> nameField) {
    uint8_t sum = 0;
    // Rotates right by one bit, then adds, dropping the carry: 0x41 then 0x20 gives 0x41, then
    // 0xA0 + 0x20 = 0xC0.
    for (uint8_t byte : nameField)
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + byte);
    return sum;
}

void appendLongNameSlots(std::vector<uint8_t>& directory, std::u16string_view longName,
                         uint8_t checksum) {
    const uint32_t slots = longNameSlots(longName.size());
    for (uint32_t sequence = slots; sequence >= 1; --sequence) {
        const size_t at = directory.size();
        // The zero fill supplies the type and cluster bytes that addSlot requires to be 0. Growing
        // may move the buffer, so the slot pointer is taken afterwards.
        directory.resize(at + kDirEntryBytes, 0);
        uint8_t* slot = directory.data() + at;
        slot[lfn::kOrder] = uint8_t(sequence | (sequence == slots ? lfn::kLastSlot : 0));
        slot[lfn::kAttributes] = kSlotAttributes;
        slot[lfn::kChecksum] = checksum;
        for (size_t i = 0; i < kLongNameSlotUnits; ++i) {
            const size_t position = (sequence - 1) * kLongNameSlotUnits + i;
            // The name ends with one zero unit when it does not fill its last
            // slot; the rest of that slot is 0xFFFF.
            char16_t unit = 0xFFFF;
            if (position < longName.size())
                unit = longName[position];
            else if (position == longName.size())
                unit = 0;
            slot[kUnitOffsets[i]] = uint8_t(unit & 0xFF);
            slot[kUnitOffsets[i] + 1] = uint8_t(unit >> 8);
        }
    }
}

void LongNameRun::addSlot(std::span<const uint8_t> slot) {
    const uint8_t order = slot[lfn::kOrder];
    const uint8_t sequence = order & lfn::kSequenceMask;
    const uint8_t checksum = slot[lfn::kChecksum];
    // The mask lets through 0 to 31, but units_ has room for sequences 1 to 20 only, so the range
    // check also guards the index below.
    const bool sound = sequence >= 1 && sequence <= lfn::kMaxSlots && slot[lfn::kType] == 0 &&
                       slot[lfn::kCluster] == 0 && slot[lfn::kCluster + 1] == 0;
    // A flagged slot starts a new run even while another is open, dropping the earlier one.
    if (order & lfn::kLastSlot) {
        active_ = sound;
        slots_ = sequence;
        checksum_ = checksum;
    } else if (!active_ || !sound || sequence + 1 != expected_ || checksum != checksum_) {
        active_ = false;
    }
    if (!active_)
        return;
    expected_ = sequence;
    for (size_t i = 0; i < kLongNameSlotUnits; ++i) {
        const size_t at = kUnitOffsets[i];
        units_[(sequence - 1) * kLongNameSlotUnits + i] = char16_t(slot[at] | (slot[at + 1] << 8));
    }
}

std::u16string LongNameRun::finish(std::span<const uint8_t, 11> nameField) {
    const bool complete = active_ && expected_ == 1 && checksum_ == shortNameChecksum(nameField);
    active_ = false;
    if (!complete)
        return {};
    // Reaching sequence 1 means every slot up to slots_ was filled, so no units from an earlier
    // run are read here. A 13-unit name has no zero unit and stops at this bound.
    const size_t units = size_t(slots_) * kLongNameSlotUnits;
    size_t length = 0;
    while (length < units && units_[length] != 0)
        ++length;
    // A name ends in its last slot; one that ends in an earlier slot announced
    // more slots than it needs.
    if (length == 0 || length > kMaxLongNameUnits || longNameSlots(length) != slots_)
        return {};
    return std::u16string(units_.data(), length);
}

} // namespace kestrine
