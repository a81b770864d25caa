/*
 * Hands a file's bytes to a callback in order, from one of three places: a host file, the entry's
 * own data, or the clusters of an open medium. The entry decides which, and the source matters
 * only for the last. Both forms of readFileBytes end in the one that takes a FileSource, whose
 * shared pointer keeps the window alive after the image is gone.
 */
#include "engine/fat/file_bytes.h"

#include <algorithm>
#include <vector>

#include "engine/fat/disk_image.h"
#include "engine/fat/entry_names.h"
#include "engine/host/host_file_source.h"
#include "engine/host/host_files.h"
#include "engine/media/image_file.h"

namespace kestrine {

FileSource fileSourceOf(const DiskImage& image) {
    FileSource source;
    source.medium = image.medium;
    // An image held in memory leaves the format at its zero default, which is not used without a
    // medium.
    if (image.medium)
        source.format = *image.format;
    return source;
}

bool readFileBytes(const DiskImage& image, const DiskEntry& entry,
                   const std::function<bool(std::span<const uint8_t>)>& piece,
                   std::u16string& message) {
    return readFileBytes(fileSourceOf(image), entry, piece, message);
}

bool readFileBytes(const FileSource& source, const DiskEntry& entry,
                   const std::function<bool(std::span<const uint8_t>)>& piece,
                   std::u16string& message) {
    // Cleared first, so that a stop by the callback below can be told from a failed read by its
    // empty message.
    message.clear();
    if (!entry.hostPath.empty() && !entry.dataOnMedium)
        return streamHostFile(entry.hostPath, {entry.sizeOnHost, entry.hostModified}, piece,
                              message);
    if (!entry.dataOnMedium) {
        const std::span<const uint8_t> data(entry.data);
        for (size_t at = 0; at < data.size(); at += kFileBytesPiece) {
            if (!piece(data.subspan(at, std::min(kFileBytesPiece, data.size() - at))))
                return false;
        }
        return true;
    }
    if (!source.medium) {
        message = formatText(u"Cannot read %s: its disk is no longer open",
                             shownName(entry, NamingOptions()));
        return false;
    }
    const VolumeWindow& medium = *source.medium;
    const DiskFormat& format = source.format;
    const uint64_t clusterBytes = format.clusterBytes();
    const uint64_t dataStart = format.dataStartSector() * format.bytesPerSector;
    uint64_t remaining = entry.sizeOnMedium;
    std::vector<uint8_t> buffer;
    const std::vector<uint32_t>& clusters = entry.clusters;
    for (size_t i = 0; i < clusters.size() && remaining > 0;) {
        // A stretch of consecutive clusters is read in as few pieces as it takes.
        size_t length = 1;
        // Joins neighbours up to the piece size: with 4,096-byte clusters, at most 256 at a time.
        while (i + length < clusters.size() && clusters[i + length] == clusters[i] + length &&
               (length + 1) * clusterBytes <= kFileBytesPiece)
            ++length;
        // The last cluster is cut to the file's size. 10,000 bytes on clusters 2, 3 and 7 of 4,096
        // bytes come as pieces of 8,192 and 1,808.
        const uint64_t take = std::min<uint64_t>(remaining, length * clusterBytes);
        buffer.resize(size_t(take));
        if (!medium.read(dataStart + uint64_t(clusters[i] - 2) * clusterBytes, buffer, message))
            return false;
        // The buffer is reused for the next stretch, so the callback must copy what it wants to
        // keep.
        if (!piece(buffer))
            return false;
        remaining -= take;
        i += length;
    }
    return true;
}

} // namespace kestrine
