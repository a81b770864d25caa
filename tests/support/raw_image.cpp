/*
 * Builds FAT12 images in a byte vector and reads values back from such bytes. The constructor
 * copies a geometry and writes a boot sector and the FAT heads from it; later calls compute their
 * offsets from that copy, not from the bytes. Directory entries are first made as 32-byte records
 * and then copied into the root or a cluster. FAT links, directory entries and cluster data are
 * independent, so a test has to write each of them itself, in whatever order it likes.
 */
#include "support/raw_image.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace kestrine::test {

const std::vector<RawGeometry>& rawGeometries() {
    // For "1440" the root starts at sector 1 + 2 * 9 = 19 and takes 224 * 32 / 512 = 14 sectors,
    // so clusters begin at sector 33. The last row spells out the defaulted fields because its
    // sectors are 1024 bytes.
    static const std::vector<RawGeometry> rows = {
        {"1440", 2880, 1, 224, 0xF0, 9, 18, 2},
        {"720", 1440, 2, 112, 0xF9, 3, 9, 2},
        {"1200", 2400, 1, 224, 0xF9, 7, 15, 2},
        {"360", 720, 2, 112, 0xFD, 2, 9, 2},
        {"2880", 5760, 2, 240, 0xF0, 9, 36, 2},
        {"160", 320, 1, 64, 0xFE, 1, 8, 1},
        {"180", 360, 1, 64, 0xFC, 2, 9, 1},
        {"320", 640, 2, 112, 0xFF, 1, 8, 2},
        {"1680", 3360, 4, 16, 0xF0, 3, 21, 2},
        {"1232", 1232, 1, 192, 0xFE, 2, 8, 2, 1, 2, 0, 1024},
    };
    return rows;
}

const RawGeometry& rawGeometry(std::string_view key) {
    for (const auto& row : rawGeometries())
        if (row.key == key)
            return row;
    throw std::invalid_argument("no such geometry");
}

std::vector<uint8_t> RawEntry::bytes() const {
    std::vector<uint8_t> out(32, 0);
    // A name longer than 11 bytes is cut; zero bytes inside it are kept as they are.
    for (size_t i = 0; i < 11; ++i)
        out[i] = i < name.size() ? uint8_t(name[i]) : 0x20;
    out[11] = attributes;
    out[12] = caseBits;
    out[14] = uint8_t(time);
    out[15] = uint8_t(time >> 8);
    out[16] = uint8_t(date);
    out[17] = uint8_t(date >> 8);
    // The one date and time pair serves as both the creation stamp (bytes 14-17) and the last
    // write stamp (bytes 22-25).
    out[22] = uint8_t(time);
    out[23] = uint8_t(time >> 8);
    out[24] = uint8_t(date);
    out[25] = uint8_t(date >> 8);
    out[26] = uint8_t(firstCluster);
    out[27] = uint8_t(firstCluster >> 8);
    for (int i = 0; i < 4; ++i)
        out[28 + i] = uint8_t(size >> (8 * i));
    return out;
}

RawEntry rawFile(std::string name11, uint16_t firstCluster, uint32_t size) {
    RawEntry e;
    e.name = std::move(name11);
    e.firstCluster = firstCluster;
    e.size = size;
    return e;
}

RawEntry rawFolder(std::string name11, uint16_t firstCluster) {
    RawEntry e;
    e.name = std::move(name11);
    e.attributes = kRawFolder;
    e.firstCluster = firstCluster;
    return e;
}

RawEntry rawLabel(std::string name11, uint16_t date, uint16_t time) {
    RawEntry e;
    e.name = std::move(name11);
    e.attributes = kRawVolumeLabel;
    e.date = date;
    e.time = time;
    return e;
}

RawEntry rawLongNameEntry(uint8_t sequence) {
    // Byte 0 is the sequence number; the rest of the "name" is UTF-16 text that
    // we fill with letters, as other systems would.
    RawEntry e;
    // The length 9 is given because the literal contains zero bytes and would otherwise stop after
    // the "l". Resizing to 11 with zeros keeps bytes() from padding the last UTF-16 unit with a
    // space.
    e.name = std::string(1, char(sequence)) + std::string("l\0o\0n\0g\0n", 9);
    e.name.resize(11, '\0');
    e.attributes = kRawLongName;
    e.date = 0;
    e.time = 0;
    return e;
}

RawImage::RawImage(const RawGeometry& geometry)
    : geometry_(geometry), bytes_(geometry.imageBytes(), 0) {
    const uint8_t jump[] = {0xEB, 0x3C, 0x90};
    std::copy(std::begin(jump), std::end(jump), bytes_.begin());
    putText(3, "RAWIMAGE");
    put16(11, uint16_t(geometry.sectorBytes));
    put8(13, geometry.sectorsPerCluster);
    put16(14, geometry.reservedSectors);
    put8(16, geometry.fatCount);
    put16(17, geometry.rootEntries);
    // Just one of the two total fields is filled; the other stays zero, which is how a reader
    // knows where to look.
    if (geometry.totalSectors > 0xFFFF)
        put32(32, geometry.totalSectors);
    else
        put16(19, uint16_t(geometry.totalSectors));
    put8(21, geometry.media);
    put16(22, geometry.sectorsPerFat);
    put16(24, geometry.sectorsPerTrack);
    put16(26, geometry.heads);
    put32(28, geometry.hiddenSectors);
    put8(38, 0x29);
    put32(39, 0x12345678);
    putText(43, "NO NAME    ");
    putText(54, "FAT12   ");
    // The signature stays at 510 even when a sector is 1024 bytes long.
    put8(510, 0x55);
    put8(511, 0xAA);
    // Entries 0 and 1 share the first three bytes of each FAT. With media 0xF0 the bytes F0 FF FF
    // read as 0xFF0 and 0xFFF, and the first entry for a real cluster is number 2.
    for (unsigned copy = 0; copy < geometry.fatCount; ++copy) {
        size_t fat =
            (geometry.reservedSectors + copy * geometry.sectorsPerFat) * geometry.sectorBytes;
        bytes_[fat] = geometry.media;
        bytes_[fat + 1] = 0xFF;
        bytes_[fat + 2] = 0xFF;
    }
}

// The other put calls all end up here, so at() bounds every byte of them. A wider write that
// crosses the end throws only after its earlier bytes are stored.
RawImage& RawImage::put8(size_t offset, uint8_t value) {
    bytes_.at(offset) = value;
    return *this;
}

RawImage& RawImage::put16(size_t offset, uint16_t value) {
    put8(offset, uint8_t(value));
    return put8(offset + 1, uint8_t(value >> 8));
}

RawImage& RawImage::put32(size_t offset, uint32_t value) {
    put16(offset, uint16_t(value));
    return put16(offset + 2, uint16_t(value >> 16));
}

RawImage& RawImage::putText(size_t offset, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
        put8(offset + i, uint8_t(text[i]));
    return *this;
}

// Two 12-bit entries share three bytes, so each write must keep the neighbour's half of the middle
// byte. Linking 2 to 3 and ending at 3 gives the bytes 03 F0 FF from FAT offset 3: cluster 2
// starts at 2 + 1 = 3 and cluster 3 at 3 + 1 = 4. Bits of the value above the twelfth are dropped.
RawImage& RawImage::setFat(uint32_t cluster, uint16_t value) {
    for (unsigned copy = 0; copy < geometry_.fatCount; ++copy) {
        size_t at =
            (geometry_.reservedSectors + copy * geometry_.sectorsPerFat) * geometry_.sectorBytes +
            cluster + cluster / 2;
        if (cluster % 2 == 0) {
            put8(at, uint8_t(value));
            put8(at + 1, uint8_t((bytes_.at(at + 1) & 0xF0) | ((value >> 8) & 0x0F)));
        } else {
            put8(at, uint8_t((bytes_.at(at) & 0x0F) | ((value & 0x0F) << 4)));
            put8(at + 1, uint8_t(value >> 4));
        }
    }
    return *this;
}

// An empty list changes nothing. A loop can't be made this way: {2, 3, 2} sets 2 to 3 and 3 to 2,
// then overwrites entry 2 with 0xFFF. Use setFat for that.
RawImage& RawImage::chain(const std::vector<uint32_t>& clusters) {
    for (size_t i = 0; i < clusters.size(); ++i)
        setFat(clusters[i], i + 1 < clusters.size() ? uint16_t(clusters[i + 1]) : 0xFFF);
    return *this;
}

size_t RawImage::rootOffset() const {
    return size_t(geometry_.rootStartSector()) * geometry_.sectorBytes;
}

// Cluster numbers start at 2, and a lower one would wrap in the unsigned subtraction. On a "1440"
// image cluster 2 lies at 33 * 512 = 16896.
size_t RawImage::clusterOffset(uint32_t cluster) const {
    return (size_t(geometry_.dataStartSector()) +
            size_t(cluster - 2) * geometry_.sectorsPerCluster) *
           geometry_.sectorBytes;
}

// Keep the index below rootEntries: entry 224 of a "1440" image would already be the first bytes
// of cluster 2.
RawImage& RawImage::rootEntry(size_t index, const RawEntry& entry) {
    auto raw = entry.bytes();
    std::copy(raw.begin(), raw.end(), bytes_.begin() + ptrdiff_t(rootOffset() + index * 32));
    return *this;
}

RawImage& RawImage::rootBytes(size_t index, const std::vector<uint8_t>& entry) {
    std::copy(entry.begin(), entry.end(), bytes_.begin() + ptrdiff_t(rootOffset() + index * 32));
    return *this;
}

RawImage& RawImage::clusterBytes(uint32_t cluster, size_t index,
                                 const std::vector<uint8_t>& entry) {
    // The index counts on through the image and does not follow the FAT. With 512-byte clusters,
    // index 16 is the first entry of the next cluster number, so a longer directory needs
    // consecutive clusters.
    size_t at = clusterOffset(cluster) + index * 32;
    if (at + 32 > bytes_.size())
        throw std::out_of_range("directory entry beyond the image");
    std::copy(entry.begin(), entry.end(), bytes_.begin() + ptrdiff_t(at));
    return *this;
}

uint8_t rawShortNameChecksum(std::string_view name11) {
    uint8_t sum = 0;
    for (size_t i = 0; i < 11; ++i) {
        const uint8_t byte = i < name11.size() ? uint8_t(name11[i]) : uint8_t(' ');
        // Rotate right by one bit, then add, in 8 bits. After "A" the sum is 0x41; for the space
        // that follows it turns to 0xA0 and becomes 0xC0.
        sum = uint8_t((sum >> 1) | (sum << 7));
        sum = uint8_t(sum + byte);
    }
    return sum;
}

std::vector<std::vector<uint8_t>> rawLongNameSlots(std::u16string_view longName,
                                                   std::string_view name11) {
    // Where the 13 units lie in a slot. The gaps hold the attribute, type and checksum (11-13) and
    // the cluster field (26-27), which stays zero.
    static const size_t kUnitAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // Rounded up: 13 units take one slot, 14 take two, and an empty name gives no slots at all.
    const size_t count = (longName.size() + 12) / 13;
    const uint8_t checksum = rawShortNameChecksum(name11);
    std::vector<std::vector<uint8_t>> slots;
    for (size_t n = count; n >= 1; --n) {
        std::vector<uint8_t> slot(32, 0);
        // A two-slot name yields 0x42 first and then 0x01.
        slot[0] = uint8_t(n | (n == count ? 0x40 : 0));
        slot[11] = 0x0F;
        slot[13] = checksum;
        for (size_t i = 0; i < 13; ++i) {
            const size_t at = (n - 1) * 13 + i;
            // For 14 units the second slot holds the last unit, a zero and eleven 0xFFFF. A name
            // that fills its last slot exactly gets neither terminator nor padding.
            const char16_t unit = at < longName.size()    ? longName[at]
                                  : at == longName.size() ? char16_t(0)
                                                          : char16_t(0xFFFF);
            slot[kUnitAt[i]] = uint8_t(unit & 0xFF);
            slot[kUnitAt[i] + 1] = uint8_t(unit >> 8);
        }
        slots.push_back(std::move(slot));
    }
    return slots;
}

RawImage& RawImage::clusterEntry(uint32_t cluster, size_t index, const RawEntry& entry) {
    auto raw = entry.bytes();
    size_t at = clusterOffset(cluster) + index * 32;
    if (at + 32 > bytes_.size())
        throw std::out_of_range("directory entry beyond the image");
    std::copy(raw.begin(), raw.end(), bytes_.begin() + ptrdiff_t(at));
    return *this;
}

// Data longer than a cluster runs on into the next cluster numbers, and shorter data leaves the
// rest of the cluster as it was. The FAT is not touched.
RawImage& RawImage::writeCluster(uint32_t cluster, const std::vector<uint8_t>& data) {
    size_t at = clusterOffset(cluster);
    if (at + data.size() > bytes_.size())
        throw std::out_of_range("cluster data beyond the image");
    std::copy(data.begin(), data.end(), bytes_.begin() + ptrdiff_t(at));
    return *this;
}

// The geometry and the boot sector keep the old size, so this makes truncated or overlong images.
RawImage& RawImage::resize(size_t bytes) {
    bytes_.resize(bytes, 0);
    return *this;
}

std::filesystem::path RawImage::save(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

// The inverse of setFat for one copy: the bytes 03 F0 at offset 3 read as 0xF003, whose low 12
// bits give 3 for cluster 2. An odd cluster takes the high 12 bits instead.
uint16_t rawFatEntry(const std::vector<uint8_t>& image, size_t fatOffset, uint32_t cluster) {
    size_t at = fatOffset + cluster + cluster / 2;
    uint16_t v = uint16_t(image.at(at) | (image.at(at + 1) << 8));
    return cluster % 2 ? uint16_t(v >> 4) : uint16_t(v & 0xFFF);
}

uint16_t rawGet16(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint16_t(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

uint32_t rawGet32(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint32_t(rawGet16(bytes, offset)) | (uint32_t(rawGet16(bytes, offset + 2)) << 16);
}

std::string rawText(const std::vector<uint8_t>& bytes, size_t offset, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i)
        out += char(bytes.at(offset + i));
    return out;
}

} // namespace kestrine::test
