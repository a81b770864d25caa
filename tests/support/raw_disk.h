// Whole disks built byte by byte: partition tables, extended boot records,
// volumes placed at a sector, and the headers and footers of disk containers,
// so that the reading of media can be tested on tables we control exactly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace kestrine::test {

inline constexpr uint32_t kRawDiskSector = 512;

// One 16-byte entry of a partition table; type 0 leaves the slot empty.
struct RawTableEntry {
    uint8_t type = 0;
    uint32_t firstSector = 0; // as stored: relative to the table's base
    uint32_t sectorCount = 0;
    bool active = false;
};

class RawDisk {
public:
    // A zero-filled disk of `sectors` 512-byte sectors.
    explicit RawDisk(uint64_t sectors);

    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // A table at `sector` (0 for the master boot record, or an extended boot
    // record): the entries in slot order, the rest of the slots empty, and 55 AA.
    RawDisk& table(uint64_t sector, std::initializer_list<RawTableEntry> entries);
    // Bytes anywhere (a volume at a partition's start, a signature).
    RawDisk& put(uint64_t offset, const std::vector<uint8_t>& data);
    RawDisk& putText(uint64_t offset, std::string_view text);
    // Appends the 512-byte footer of a VHD of this disk: disk type 2 fixed,
    // 3 dynamic, 4 differencing.
    RawDisk& appendVhdFooter(uint32_t diskType);

    std::filesystem::path save(const std::filesystem::path& path) const;

private:
    std::vector<uint8_t> bytes_;
};

} // namespace kestrine::test
