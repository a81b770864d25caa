// What the writer made of an entry as it was read, worked out from the slots
// the reader recorded rather than at every read: only a save needs it, and
// most commands only read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestrine {

// Whether writtenFromSlots() gives exactly what the writer made of the entry
// the reader built from these slots (its long-name slots, then its short
// entry). It does unless the long name's first slot is not among them: a name
// whose run announced more slots than the name needs, which the reader takes
// but records only the slots the name fills.
bool slotsRebuildEntry(std::span<const uint8_t> slots);

// What the writer makes of the entry the reader builds from `slots`, given
// the first cluster it then keeps (none for a file without data).
std::vector<uint8_t> writtenFromSlots(std::span<const uint8_t> slots);

} // namespace kestrine
