#include "engine/fat/recorded_slots.h"

#include <algorithm>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "engine/fat/long_name_slots.h"
#include "engine/media/little_endian.h"

namespace kestrine {

namespace {

bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace

std::vector<uint8_t> writtenFromSlots(std::span<const uint8_t> slots) {
    std::vector<uint8_t> written;
    const size_t count = slots.size() / kDirEntryBytes;
    if (count == 0)
        return written;
    // The entry as the directory reader builds it from a short entry.
    const auto entry = slots.subspan((count - 1) * kDirEntryBytes, kDirEntryBytes);
    DiskEntry read;
    read.shortName = decodeShortName(entry.subspan<0, 11>());
    if (count > 1) {
        LongNameRun longName;
        for (size_t slot = 0; slot + 1 < count; ++slot)
            longName.addSlot(slots.subspan(slot * kDirEntryBytes, kDirEntryBytes));
        read.longName = longName.finish(entry.subspan<0, 11>());
    }
    const uint8_t attributes = entry[dirent::kAttributes];
    read.caseBits = entry[dirent::kCaseBits] & uint8_t(kLowerCaseBase | kLowerCaseExtension);
    read.attributes = attributes & kKeptAttributes;
    read.isFolder = (attributes & dirent::kAttrFolder) != 0;
    read.time = le16(entry, dirent::kTime);
    read.date = le16(entry, dirent::kDate);
    read.hasReadStamps = true;
    read.createdTenths = entry[dirent::kCreateTenths];
    read.createdTime = le16(entry, dirent::kCreateTime);
    read.createdDate = le16(entry, dirent::kCreateDate);
    read.accessedDate = le16(entry, dirent::kAccessDate);
    // A file keeps its first cluster only when it has data; the writer writes
    // the size of the data it holds, which the reader took whole.
    const uint32_t size = read.isFolder ? 0 : le32(entry, dirent::kSize);
    const uint32_t firstCluster =
        read.isFolder || size != 0 ? le16(entry, dirent::kFirstCluster) : 0;
    appendEntry(written, read, firstCluster);
    const size_t at = written.size() - kDirEntryBytes;
    for (size_t i = 0; i < 4; ++i)
        written[at + dirent::kSize + i] = uint8_t(size >> (8 * i));
    return written;
}

bool DirectorySlots::keepsBytesFor(std::span<const uint8_t> made) const {
    if (!writtenOnDemand)
        return sameBytes(made, written);
    // Bytes the writer would make anyway may stay whether or not the entry changed.
    const std::span<const uint8_t> slots = onDisk();
    return sameBytes(made, slots) || sameBytes(made, writtenFromSlots(slots));
}

} // namespace kestrine
