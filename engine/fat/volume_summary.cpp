#include "engine/fat/volume_summary.h"

#include <vector>

#include "engine/fat/boot_sector.h"
#include "engine/fat/disk_layout.h"
#include "engine/host/host_files.h"
#include "engine/media/image_file.h"

namespace kestrine {

namespace {

constexpr uint8_t kLabelAttribute = 0x08;
constexpr uint8_t kLongNameAttributes = 0x0F;
constexpr size_t kFat32Label = 71; // the label field after the FAT32 fields

std::u16string labelText(const uint8_t* bytes) {
    std::u16string text;
    for (size_t i = 0; i < boot::kLabelBytes; ++i)
        text += char16_t(bytes[i]);
    while (!text.empty() && text.back() == u' ')
        text.pop_back();
    return text;
}

} // namespace

bool readVolumeSummary(const VolumeWindow& window, VolumeSummary& summary,
                       std::u16string& message) {
    std::vector<uint8_t> sector(kSectorBytes);
    if (!window.read(0, sector, message))
        return false;
    const DiskFormat layout = layoutFromBootSector(sector);
    const bool fat32 = layout.sectorsPerFat == 0 && layout.rootEntries == 0;
    if (!isSupportedSectorSize(layout.bytesPerSector) || layout.sectorsPerCluster == 0 ||
        layout.fatCount == 0 || layout.totalSectors == 0 || (!fat32 && !hasFatCounts(layout))) {
        message = formatText(u"%s is not a FAT volume", window.file().shownPath());
        return false;
    }
    summary = VolumeSummary{};
    summary.layout = layout;
    summary.totalBytes = layout.imageBytes();
    if (fat32) {
        summary.fatType = 32;
        summary.label = labelText(sector.data() + kFat32Label);
    } else {
        const uint32_t clusters = layout.dataClusters();
        summary.fatType = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
        summary.label = labelText(sector.data() + boot::kLabel);
        std::vector<uint8_t> root(size_t(layout.rootEntries) * kDirEntryBytes);
        if (window.read(uint64_t(layout.rootStartSector()) * layout.bytesPerSector, root,
                        message)) {
            for (size_t at = 0; at + kDirEntryBytes <= root.size(); at += kDirEntryBytes) {
                if (root[at] == 0)
                    break;
                const uint8_t attributes = root[at + 11];
                if (root[at] != 0xE5 && attributes != kLongNameAttributes &&
                    (attributes & kLabelAttribute)) {
                    summary.label = labelText(&root[at]);
                    break;
                }
            }
        }
        message.clear();
    }
    if (summary.label == u"NO NAME")
        summary.label.clear();
    for (char16_t& c : summary.label)
        c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    return true;
}

} // namespace kestrine
