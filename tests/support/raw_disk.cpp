/*
 * Keeps a disk as one zeroed byte vector and patches it in place by absolute byte offset. The
 * building calls return the object, so they chain, and a later write replaces an earlier one at
 * the same place. Partition entries are stored little-endian and VHD footer fields big-endian,
 * hence the two sets of helpers. Only the footer lengthens the vector.
 */
#include "support/raw_disk.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace kestrine::test {

namespace {

void putLe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = uint8_t(value >> (8 * i));
}

void putBe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

void putBe64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value) {
    putBe32(bytes, offset, uint32_t(value >> 32));
    putBe32(bytes, offset + 4, uint32_t(value));
}

} // namespace

RawDisk::RawDisk(uint64_t sectors) : bytes_(size_t(sectors * kRawDiskSector), 0) {}

RawDisk& RawDisk::table(uint64_t sector, std::initializer_list<RawTableEntry> entries) {
    if (entries.size() > 4)
        throw std::invalid_argument("a partition table has four slots");
    const size_t base = size_t(sector * kRawDiskSector);
    size_t slot = 0;
    for (const RawTableEntry& entry : entries) {
        // Slot 1 of sector 0 starts at 446 + 16 = 462, and slot 3 ends at 510, right where the
        // signature begins.
        const size_t at = base + 446 + slot * 16;
        // Cleared first, so an entry of type 0 also erases what an earlier call left in this slot.
        std::fill_n(bytes_.begin() + ptrdiff_t(at), 16, 0);
        if (entry.type != 0) {
            bytes_[at] = entry.active ? 0x80 : 0x00;
            // CHS fields as partitioners write them for LBA-only disks.
            bytes_[at + 1] = bytes_[at + 5] = 0xFE;
            bytes_[at + 2] = bytes_[at + 6] = 0xFF;
            bytes_[at + 3] = bytes_[at + 7] = 0xFF;
            bytes_[at + 4] = entry.type;
            putLe32(bytes_, at + 8, entry.firstSector);
            putLe32(bytes_, at + 12, entry.sectorCount);
        }
        ++slot;
    }
    bytes_[base + 510] = 0x55;
    bytes_[base + 511] = 0xAA;
    return *this;
}

RawDisk& RawDisk::put(uint64_t offset, const std::vector<uint8_t>& data) {
    // A write may end exactly at the last byte, but put never grows the disk.
    if (offset + data.size() > bytes_.size())
        throw std::out_of_range("RawDisk::put past the end of the disk");
    std::copy(data.begin(), data.end(), bytes_.begin() + ptrdiff_t(offset));
    return *this;
}

RawDisk& RawDisk::putText(uint64_t offset, std::string_view text) {
    return put(offset, std::vector<uint8_t>(text.begin(), text.end()));
}

RawDisk& RawDisk::appendVhdFooter(uint32_t diskType) {
    // Taken before the footer is added, so the recorded sizes cover the disk alone.
    const uint64_t diskBytes = bytes_.size();
    std::vector<uint8_t> footer(512, 0);
    std::copy_n("conectix", 8, footer.begin());
    putBe32(footer, 8, 2);                                 // features: reserved bit
    putBe32(footer, 12, 0x00010000);                       // format version 1.0
    // A fixed disk has no dynamic header, so its offset is all ones; the other types point at byte
    // 512, where this method writes nothing itself.
    putBe64(footer, 16, diskType == 2 ? UINT64_MAX : 512); // data offset
    putBe64(footer, 40, diskBytes);                        // original size
    putBe64(footer, 48, diskBytes);                        // current size
    putBe32(footer, 60, diskType);
    uint32_t sum = 0;
    // The checksum is the complement of the byte sum taken while its own field is still zero, so
    // the other fields must be filled in before this loop.
    for (uint8_t b : footer)
        sum += b;
    putBe32(footer, 64, ~sum);
    bytes_.insert(bytes_.end(), footer.begin(), footer.end());
    return *this;
}

std::filesystem::path RawDisk::save(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

} // namespace kestrine::test
