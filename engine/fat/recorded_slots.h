// What the writer made of an entry as it was read, worked out from the slots
// the reader recorded rather than at every read: only a save needs it, and
// most commands only read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestrine {

// What the writer makes of the entry the reader builds from `slots` (its
// long-name slots, then its short entry), given the first cluster it then
// keeps (none for a file without data). The reader takes a long name only from
// a run of exactly the slots the name needs, so the recorded slots are the
// whole run and give the same name again.
std::vector<uint8_t> writtenFromSlots(std::span<const uint8_t> slots);

} // namespace kestrine
