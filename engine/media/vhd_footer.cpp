#include "engine/media/vhd_footer.h"

#include <algorithm>
#include <ctime>
#include <random>

namespace kestrine {

namespace {

constexpr uint64_t kMaxGeometrySectors = 65535ull * 16 * 255;
constexpr std::time_t kVhdEpoch = 946684800; // 2000-01-01 00:00:00 UTC

// The footer's numbers are big-endian.
void putBig(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * (width - 1 - i)));
}

} // namespace

VhdGeometry vhdGeometry(uint64_t sectors) {
    sectors = std::min(sectors, kMaxGeometrySectors);
    uint64_t perTrack = 0;
    uint64_t heads = 0;
    uint64_t cylinderTimesHeads = 0;
    if (sectors >= 65535ull * 16 * 63) {
        perTrack = 255;
        heads = 16;
        cylinderTimesHeads = sectors / perTrack;
    } else {
        perTrack = 17;
        cylinderTimesHeads = sectors / perTrack;
        heads = std::max<uint64_t>((cylinderTimesHeads + 1023) / 1024, 4);
        if (cylinderTimesHeads >= heads * 1024 || heads > 16) {
            perTrack = 31;
            heads = 16;
            cylinderTimesHeads = sectors / perTrack;
        }
        if (cylinderTimesHeads >= heads * 1024) {
            perTrack = 63;
            heads = 16;
            cylinderTimesHeads = sectors / perTrack;
        }
    }
    return {uint16_t(cylinderTimesHeads / heads), uint8_t(heads), uint8_t(perTrack)};
}

std::vector<uint8_t> fixedVhdFooter(uint64_t diskBytes) {
    std::vector<uint8_t> footer(512, 0);
    std::copy_n("conectix", 8, footer.begin());
    putBig(footer, 8, 2, 4);             // features: the reserved bit that is always set
    putBig(footer, 12, 0x00010000, 4);   // format version 1.0
    putBig(footer, 16, ~uint64_t(0), 8); // no dynamic header: a fixed disk
    const std::time_t now = std::time(nullptr);
    putBig(footer, 24, uint32_t(now > kVhdEpoch ? now - kVhdEpoch : 0), 4);
    // QEMU takes the disk's size from the geometry, which rounds it down, unless
    // the creator is one known to give the exact size; Hyper-V's is such.
    std::copy_n("win ", 4, footer.begin() + 28); // creator application
    putBig(footer, 32, 0x00010000, 4);           // its version
    std::copy_n("Wi2k", 4, footer.begin() + 36); // creator host, as most writers give it
    putBig(footer, 40, diskBytes, 8);            // original size
    putBig(footer, 48, diskBytes, 8);            // current size
    const VhdGeometry geometry = vhdGeometry(diskBytes / 512);
    putBig(footer, 56, geometry.cylinders, 2);
    footer[58] = geometry.heads;
    footer[59] = geometry.sectorsPerTrack;
    putBig(footer, 60, 2, 4); // disk type: fixed
    std::random_device random;
    for (size_t i = 0; i < 16; i += 4)
        putBig(footer, 68 + i, random(), 4);
    footer[68 + 6] = uint8_t((footer[68 + 6] & 0x0F) | 0x40); // a version 4 (random) UUID
    footer[68 + 8] = uint8_t((footer[68 + 8] & 0x3F) | 0x80);
    uint32_t sum = 0;
    for (uint8_t byte : footer)
        sum += byte;
    putBig(footer, 64, ~sum, 4);
    return footer;
}

} // namespace kestrine
