#include "engine/fat/conversion.h"

#include "engine/fat/boot_sector.h"
#include "engine/fat/cluster_placement.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/image_writer.h"
#include "engine/host/host_files.h"
#include "engine/media/image_buffer.h"

namespace kestrine {

bool convertImage(DiskImage& image, const DiskFormat& layout, std::u16string& message) {
    if (image.hardDiskVolume) {
        message = u"A hard-disk volume cannot be converted to a floppy format";
        return false;
    }
    if (image.rootEntriesInUse() > layout.rootEntries) {
        message = formatText(u"The root directory is full (%u entries maximum)",
                             uint32_t(layout.rootEntries));
        return false;
    }
    // A copy: the old layout may live in customFormat, which setFormat replaces.
    const DiskFormat previous = *image.format;
    image.setFormat(layout);
    const uint32_t clusterBytes = image.format->clusterBytes();
    const uint64_t needed = image.usedBytes() / clusterBytes;
    const uint64_t available = image.format->dataClusters();
    if (needed > available) {
        const uint64_t missing = needed - available;
        // Named by its size, as the status bar names a disk: the user chose a
        // format and must learn which one the files do not fit.
        const uint32_t diskKb = uint32_t(uint64_t(layout.totalSectors) * kSectorBytes / 1024);
        message = formatText(
            u"The files do not fit on a %u KB disk: %u more cluster(s) needed (%.1f KB over)",
            diskKb, uint32_t(missing), double(missing) * clusterBytes / 1024.0);
        image.setFormat(previous);
        return false;
    }
    // The counts above are the writer's own rules; laying the image out once
    // proves it, so that a converted document always saves. The layout is the
    // fresh one that our own boot sector will get: where entries lay on the old
    // disk means nothing on the new one.
    const bool ownBootSector = image.ownBootSector;
    image.ownBootSector = true;
    // Bad-cluster numbers and the FAT's media byte belong to the old layout,
    // and whatever followed it in its file to the old disk: the new one is
    // exactly its size.
    std::vector<uint32_t> badClusters = std::move(image.badClusters);
    std::vector<uint8_t> fatHead = std::move(image.fatHead);
    if (!previous.sameLayout(*image.format)) {
        image.badClusters.clear();
        image.fatHead.clear();
    } else {
        image.badClusters = badClusters;
        image.fatHead = fatHead;
    }
    ImageBuffer bytes;
    if (!layoutImage(image, bytes, message)) {
        image.ownBootSector = ownBootSector;
        image.badClusters = std::move(badClusters);
        image.fatHead = std::move(fatHead);
        image.setFormat(previous);
        return false;
    }
    buildBootSector(image);
    defragment(image);
    image.trailingBytes.clear();
    return true;
}

} // namespace kestrine
