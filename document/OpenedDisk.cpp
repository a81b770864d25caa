/*
 * Opens an image file, reads its medium and tries volumes in order until one opens. The file and
 * any notices or failures stay in the result for the caller.
 */
#include "document/OpenedDisk.h"

#include "engine/image_opening.h"
#include "engine/media/image_file.h"
#include "engine/media/partition_table.h"

bool ReadDiskFile(const std::u16string& path, OpenedDisk& opened, std::u16string& message) {
    opened.file = kestrine::ImageFile::open(path, message);
    kestrine::Medium medium;
    if (!opened.file || !kestrine::readMedium(*opened.file, medium, message))
        return false;
    // A disk of several FAT partitions opens the first that reads; with none,
    // the opening's own choice says what the disk holds.
    std::vector<unsigned> candidates;
    for (const kestrine::Partition& partition : medium.partitions) {
        if (partition.isFat() && partition.problem.empty())
            candidates.push_back(partition.number);
    }
    // A bare volume, or a disk without a usable FAT partition, gets exactly one attempt.
    if (medium.layout == kestrine::MediumLayout::Volume || candidates.empty())
        candidates = {kestrine::kOnlyVolume};
    std::u16string firstFailure;
    for (unsigned number : candidates) {
        // Each attempt starts with a fresh image, so nothing half read from a failed partition
        // carries over.
        auto volume = std::make_unique<kestrine::DiskImage>();
        if (kestrine::openVolume(*volume, opened.file, number, opened.notices, message)) {
            opened.volume = std::move(volume);
            return true;
        }
        opened.failures.emplace_back(number, message);
        if (firstFailure.empty())
            firstFailure = message;
    }
    // Later attempts may have overwritten the message, so the first one is put back.
    message = firstFailure;
    return false;
}
