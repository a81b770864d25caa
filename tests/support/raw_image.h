// Raw FAT12 images built byte by byte, without the engine's writer, so that the
// reader can be tested against images we control exactly, including broken ones.
//
// The layout (where the FATs, the root directory and the clusters lie) is fixed
// when the builder is made and never follows later changes to boot sector
// fields: a test can write a deliberately wrong boot sector over a sound layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine::test {

// The layout values of a geometry, kept apart from the engine's own table.
struct RawGeometry {
    std::string key;       // a row key, or any name for a layout of a test's own
    uint32_t totalSectors; // in bytes 19-20, or in bytes 32-35 when wider
    uint8_t sectorsPerCluster;
    uint16_t rootEntries;
    uint8_t media;
    uint16_t sectorsPerFat;
    uint16_t sectorsPerTrack;
    uint16_t heads;
    uint16_t reservedSectors = 1;
    uint8_t fatCount = 2;
    uint32_t hiddenSectors = 0;
    uint32_t sectorBytes = 512;

    uint32_t clusterBytes() const { return sectorsPerCluster * sectorBytes; }
    uint32_t rootStartSector() const { return reservedSectors + fatCount * sectorsPerFat; }
    uint32_t dataStartSector() const {
        return rootStartSector() + (rootEntries * 32u + sectorBytes - 1) / sectorBytes;
    }
    uint32_t clusterCount() const { return (totalSectors - dataStartSector()) / sectorsPerCluster; }
    uint64_t imageBytes() const { return uint64_t(totalSectors) * sectorBytes; }
};

// The table's geometries, in table order.
const std::vector<RawGeometry>& rawGeometries();
const RawGeometry& rawGeometry(std::string_view key);

// Attribute bits of a directory entry.
inline constexpr uint8_t kRawReadOnly = 0x01;
inline constexpr uint8_t kRawHidden = 0x02;
inline constexpr uint8_t kRawSystem = 0x04;
inline constexpr uint8_t kRawVolumeLabel = 0x08;
inline constexpr uint8_t kRawFolder = 0x10;
inline constexpr uint8_t kRawArchive = 0x20;
inline constexpr uint8_t kRawLongName = 0x0F;

// One 32-byte directory entry. `name` holds the 11 bytes of the name field as
// they are stored (base and extension space-filled, no dot); shorter text is
// filled with spaces.
struct RawEntry {
    std::string name;
    uint8_t attributes = 0;
    uint16_t firstCluster = 0;
    uint32_t size = 0;
    uint16_t date = 0x0021;
    uint16_t time = 0;
    uint8_t caseBits = 0; // byte 12, which other systems use for lower-case names

    std::vector<uint8_t> bytes() const;
};

RawEntry rawFile(std::string name11, uint16_t firstCluster, uint32_t size);
RawEntry rawFolder(std::string name11, uint16_t firstCluster);
RawEntry rawLabel(std::string name11, uint16_t date = 0, uint16_t time = 0);
// A long-name entry as other systems write them before the short entry (the
// characters themselves do not matter to us).
RawEntry rawLongNameEntry(uint8_t sequence);

// The VFAT slots of a long name for the short entry whose name field is
// `name11`, in disk order (sequence n with 0x40 first, 1 last), built from the
// published layout: 13 UTF-16 units per slot, a zero unit after the name and
// 0xFFFF padding, the checksum of the 11 bytes in every slot.
std::vector<std::vector<uint8_t>> rawLongNameSlots(std::u16string_view longName,
                                                   std::string_view name11);
uint8_t rawShortNameChecksum(std::string_view name11);

class RawImage {
public:
    // A blank image of the geometry: a boot sector describing it (with 55 AA,
    // extended signature, serial 0x12345678, label bytes "NO NAME    "), both FATs
    // starting with media FF FF, everything else zero.
    explicit RawImage(const RawGeometry& geometry);
    explicit RawImage(std::string_view key) : RawImage(rawGeometry(key)) {}

    const RawGeometry& geometry() const { return geometry_; }
    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // Little-endian writes anywhere in the image (boot sector fields included).
    RawImage& put8(size_t offset, uint8_t value);
    RawImage& put16(size_t offset, uint16_t value);
    RawImage& put32(size_t offset, uint32_t value);
    RawImage& putText(size_t offset, std::string_view text);

    // Sets a 12-bit FAT entry in every FAT copy.
    RawImage& setFat(uint32_t cluster, uint16_t value);
    // Links the clusters in the order given; the last one ends the chain (0xFFF).
    RawImage& chain(const std::vector<uint32_t>& clusters);

    size_t rootOffset() const;
    size_t clusterOffset(uint32_t cluster) const;

    RawImage& rootEntry(size_t index, const RawEntry& entry);
    // Entry `index` of a directory starting at `cluster` (may run into the
    // following clusters).
    RawImage& clusterEntry(uint32_t cluster, size_t index, const RawEntry& entry);
    RawImage& writeCluster(uint32_t cluster, const std::vector<uint8_t>& data);
    // The same for 32 bytes given exactly (a long-name slot, a damaged entry).
    RawImage& rootBytes(size_t index, const std::vector<uint8_t>& entry);
    RawImage& clusterBytes(uint32_t cluster, size_t index, const std::vector<uint8_t>& entry);

    RawImage& resize(size_t bytes);

    std::filesystem::path save(const std::filesystem::path& path) const;

private:
    RawGeometry geometry_;
    std::vector<uint8_t> bytes_;
};

// Reads back a 12-bit entry of the FAT that starts at `fatOffset`.
uint16_t rawFatEntry(const std::vector<uint8_t>& image, size_t fatOffset, uint32_t cluster);
uint16_t rawGet16(const std::vector<uint8_t>& bytes, size_t offset);
uint32_t rawGet32(const std::vector<uint8_t>& bytes, size_t offset);
std::string rawText(const std::vector<uint8_t>& bytes, size_t offset, size_t length);

// Packs a DOS date and time from their parts.
constexpr uint16_t dosDate(int year, int month, int day) {
    return uint16_t(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t dosTime(int hour, int minute, int second) {
    return uint16_t((hour << 11) | (minute << 5) | (second / 2));
}

} // namespace kestrine::test
