// Reading the little-endian numbers of on-disk structures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrine {

// Bytes 34 12 give 0x1234; offset + 1 must lie within the span.
inline uint16_t le16(std::span<const uint8_t> bytes, size_t offset) {
    return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}

// Widening before the shift keeps a high top byte out of int's sign bit.
inline uint32_t le32(std::span<const uint8_t> bytes, size_t offset) {
    return uint32_t(bytes[offset]) | (uint32_t(bytes[offset + 1]) << 8) |
           (uint32_t(bytes[offset + 2]) << 16) | (uint32_t(bytes[offset + 3]) << 24);
}

} // namespace kestrine
