/*
 * Identifies a FAT volume without reading its tree. The boot sector is read and checked first, and
 * the layout found there leads to the root directory, which is a fixed region on FAT12 and FAT16
 * and a cluster chain on FAT32. Its entries are scanned for a label only up to the end marker, and
 * the boot sector's own label serves when the root gives none. The summary is filled in last, so a
 * failure leaves it as it was.
 */
#include "engine/fat/volume_summary.h"

#include <algorithm>

#include "engine/fat/boot_sector.h"
#include "engine/fat/disk_layout.h"
#include "engine/fat/fat_table.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "engine/host/host_files.h"
#include "engine/media/image_file.h"

namespace kestrine {

namespace {

constexpr std::u16string_view kNoNameLabel = u"NO NAME";

std::u16string trimmedBytes(std::span<const uint8_t> bytes) {
    std::u16string text;
    for (uint8_t b : bytes)
        text += char16_t(b);
    // Only trailing padding goes, spaces inside a label stay. A field of nothing but spaces
    // becomes the empty text, which later counts as no label.
    while (!text.empty() && text.back() == u' ')
        text.pop_back();
    return text;
}

// Scans directory bytes for the label entry: the last one before the end
// marker counts, as when the tree is read. False once the end marker is seen.
bool scanForLabel(std::span<const uint8_t> bytes, std::u16string& label) {
    for (size_t at = 0; at + kDirEntryBytes <= bytes.size(); at += kDirEntryBytes) {
        const auto entry = bytes.subspan(at, kDirEntryBytes);
        if (entry[0] == dirent::kEndOfDirectory)
            return false;
        // Long-name slots have to be passed over before the label test, because their attribute
        // value includes the volume label bit.
        if (entry[0] == dirent::kDeleted || entry[dirent::kAttributes] == dirent::kAttrLongName)
            continue;
        if (entry[dirent::kAttributes] & dirent::kAttrVolumeLabel)
            label = trimmedBytes(entry.subspan(0, 11));
    }
    return true;
}

} // namespace

std::u16string bootSectorLabel(std::span<const uint8_t> sector, const DiskFormat& layout) {
    // The FAT32 fields push the label 28 bytes further on, from 43 to 71.
    const size_t at = boot::kLabel + (layout.fat32Fields ? boot::kFat32Shift : 0);
    return trimmedBytes(sector.subspan(at, boot::kLabelBytes));
}

bool readBootLayout(const VolumeWindow& window, const std::u16string& shownPath, DiskFormat& layout,
                    std::vector<uint8_t>& sector, std::u16string& message) {
    if (window.length() < kMinImageBytes) {
        message = formatText(u"%s is too small to be a floppy image", shownPath);
        return false;
    }
    // The sector size is not known yet, so a sector of the standard size is read to find it.
    sector.assign(kSectorBytes, 0);
    if (!window.read(0, sector, message))
        return false;
    const std::u16string notFat = formatText(u"%s is not a FAT floppy image", shownPath);
    layout = layoutFromBootSector(sector);
    // This comes before the size test below, which divides by the sector size.
    if (!isSupportedSectorSize(layout.bytesPerSector) || !hasFatCounts(layout)) {
        message = notFat;
        return false;
    }
    // With 512-byte sectors, a layout of 2,880 sectors needs 1,474,560 bytes; a window of
    // 1,474,048 bytes is reported as holding 2,879.
    if (layout.imageBytes() > window.length()) {
        message = formatText(
            u"%s is truncated: the boot sector describes %u sectors but the file holds %llu",
            shownPath, layout.totalSectors, window.length() / layout.bytesPerSector);
        return false;
    }
    std::u16string reason;
    const LayoutFault fault = checkLayout(layout, reason);
    if (fault == LayoutFault::Unsupported) {
        message = formatText(u"%s uses an unsupported disk layout (%s)", shownPath, reason);
        return false;
    }
    if (fault == LayoutFault::NotFat) {
        message = notFat;
        return false;
    }
    // Now that the sector size is known, the sector is read again at its full length, which the
    // size test has shown to lie inside the window.
    sector.resize(layout.bytesPerSector);
    return window.read(0, sector, message);
}

bool readVolumeSummary(const VolumeWindow& window, VolumeSummary& summary,
                       std::u16string& message) {
    const std::u16string& shownPath = window.file().shownPath();
    std::vector<uint8_t> sector;
    DiskFormat layout{};
    if (!readBootLayout(window, shownPath, layout, sector, message))
        return false;
    std::u16string label;
    if (layout.fatType() != 32) {
        // The fixed root region, a sector at a time until its end marker.
        const uint64_t start = layout.rootStartSector() * layout.bytesPerSector;
        const uint64_t rootBytes = uint64_t(layout.rootEntries) * kDirEntryBytes;
        std::vector<uint8_t> piece(layout.bytesPerSector);
        for (uint64_t at = 0; at < rootBytes; at += piece.size()) {
            // The last piece is shorter when the root does not fill its last sector, so that file
            // data after the root is not taken for entries.
            piece.resize(size_t(std::min<uint64_t>(layout.bytesPerSector, rootBytes - at)));
            if (!window.read(start + at, piece, message))
                return false;
            if (!scanForLabel(piece, label))
                break;
        }
    } else {
        FatTable fat(window, layout);
        std::vector<uint8_t> cluster(layout.clusterBytes());
        // Carries the end marker from one cluster to the next: once it is seen, the callback stops
        // the walk at its next call.
        bool more = true;
        // No folder holds more than 65,536 entries: a longer chain is not read on.
        const uint32_t limit = uint32_t(65536 * kDirEntryBytes / layout.clusterBytes()) + 1;
        const bool walked = fat.walk(
            layout.rootCluster, limit,
            [&](uint32_t c) {
                if (!more)
                    return false;
                if (!window.read(fat.clusterOffset(c), cluster, message))
                    return false;
                more = scanForLabel(cluster, label);
                return true;
            },
            message);
        // A walk ended by the callback after the end marker also returns false but leaves no
        // message, so the text alone tells a failure from a normal stop. This relies on `message`
        // being empty when the walk begins.
        if (!walked && !message.empty())
            return false;
    }
    if (label.empty()) {
        label = bootSectorLabel(sector, layout);
        if (label == kNoNameLabel)
            label.clear();
    }
    label.resize(std::min<size_t>(label.size(), 11));
    // Only a-z are changed. Codes above 127 depend on the code page, which is not known here, and
    // stay as they are.
    for (char16_t& c : label) {
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
    }
    summary.fatType = layout.fatType();
    summary.totalBytes = layout.imageBytes();
    summary.label = std::move(label);
    summary.layout = layout;
    return true;
}

} // namespace kestrine
