// The 512-byte footer that makes a raw disk a fixed VHD, as Virtual PC,
// Hyper-V, VirtualBox and QEMU read it.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrine {

struct VhdGeometry {
    uint16_t cylinders = 0;
    uint8_t heads = 0;
    uint8_t sectorsPerTrack = 0;
};

// The CHS geometry the VHD format gives a disk of `sectors` (at most
// 65,535 x 16 x 255 sectors are addressed).
VhdGeometry vhdGeometry(uint64_t sectors);

// The footer of a fixed VHD whose disk is `diskBytes`: cookie "conectix",
// sizes, geometry, a new unique id and its checksum.
std::vector<uint8_t> fixedVhdFooter(uint64_t diskBytes);

} // namespace kestrine
