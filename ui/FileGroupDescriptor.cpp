/*
 * Packs the items of a drag into one zero-filled block: the item count, then a fixed-size record
 * for each item, with every field written at its offset by the same little-endian helper. A file's
 * DOS stamp is converted on the way, and the time flag is set only when that conversion succeeds.
 */
#include "ui/FileGroupDescriptor.h"

#include "engine/fat/disk_image.h"
#include "engine/host/host_files.h"

#include <algorithm>

namespace {

constexpr uint64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 (the file-time epoch) to 1970-01-01 (time_t's).
constexpr int64_t kFileTimeEpochOffset = 11'644'473'600;

// The caller keeps offset + bytes within the block; no bound is checked here. The lowest byte goes
// first, so 592 (0x0250) in 2 bytes becomes 50 02.
void PutLittleEndian(std::vector<uint8_t>& block, size_t offset, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        block[offset + i] = uint8_t(value >> (8 * i));
}

} // namespace

bool DosStampToFileTime(uint16_t date, uint16_t time, uint64_t& fileTime) {
    if (date == 0)
        return false;
    std::time_t moment = 0;
    // On failure fileTime is left untouched, so callers must test the result.
    if (!kestrine::dosToLocalTime(date, time, moment))
        return false;
    // DOS years start at 1980, so the moment is never before the file-time epoch.
    fileTime = uint64_t(int64_t(moment) + kFileTimeEpochOffset) * kTicksPerSecond;
    return true;
}

std::vector<uint8_t> EncodeFileGroupDescriptor(const std::vector<DragItem>& items) {
    using namespace descriptor;
    // The zero fill supplies every field not written below, including the high half of the size
    // and the zero that ends each name. Two items take 4 + 592 * 2 = 1188 bytes.
    std::vector<uint8_t> block(kCountBytes + kRecordBytes * items.size(), 0);
    PutLittleEndian(block, 0, items.size(), kCountBytes);
    for (size_t i = 0; i < items.size(); ++i) {
        const DragItem& item = items[i];
        const size_t record = kCountBytes + kRecordBytes * i;
        uint32_t flags = kFdAttributes | kFdUnicode;
        if (item.entry) {
            flags |= kFdFileSize;
            uint64_t writeTime = 0;
            if (DosStampToFileTime(item.entry->date, item.entry->time, writeTime)) {
                flags |= kFdWritesTime;
                PutLittleEndian(block, record + kLastWriteTime, writeTime, 8);
            }
            PutLittleEndian(block, record + kAttributes, kAttributeNormal, 4);
            PutLittleEndian(block, record + kFileSizeLow, uint32_t(kestrine::fileSize(*item.entry)),
                            4);
        } else {
            PutLittleEndian(block, record + kAttributes, kAttributeDirectory, 4);
        }
        PutLittleEndian(block, record + kFlags, flags, 4);
        // A longer path is cut so that the terminating zero always fits.
        const size_t chars = std::min(item.path.size(), kFileNameChars - 1);
        for (size_t c = 0; c < chars; ++c)
            PutLittleEndian(block, record + kFileName + 2 * c, item.path[c], 2);
    }
    return block;
}
