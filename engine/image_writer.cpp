/*
 * Builds the bytes of a FAT12 volume from a DiskImage and passes them, followed by the image's
 * trailing bytes, to the host-file functions. layoutImage drives an ImageLayout: layoutFolder
 * walks the tree from the root, placing file data and directories, then finishImage adds the boot
 * sector and the FAT copies. Chain links gather in one separate table during the walk and reach
 * the image only in finishImage, so the walk has to be complete first. If the layout fails, no
 * host-file function is called.
 */
#include "engine/image_writer.h"

#include <algorithm>

#include "engine/boot_sector.h"
#include "engine/disk_image.h"
#include "engine/host_files.h"
#include "engine/long_name_slots.h"
#include "engine/short_names.h"

namespace kestrine {

namespace {

// Low byte first: 0x1234 is stored as 34 12. The vector must already reach offset + 1, as nothing
// here grows it.
void put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes[offset] = uint8_t(value & 0xFF);
    bytes[offset + 1] = uint8_t(value >> 8);
}

void put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

// One 32-byte entry with the given name field, attribute, stamp, cluster and size.
void appendRawEntry(std::vector<uint8_t>& directory, const std::array<uint8_t, 11>& name,
                    uint8_t attributes, uint16_t date, uint16_t time, uint32_t firstCluster,
                    uint32_t size, bool creationStamp) {
    // The entry starts as 32 zero bytes, so fields not set below, such as the creation stamp when
    // creationStamp is false, stay zero.
    const size_t at = directory.size();
    directory.resize(at + kDirEntryBytes, 0);
    std::copy(name.begin(), name.end(), directory.begin() + at + dirent::kName);
    directory[at + dirent::kAttributes] = attributes;
    if (creationStamp) {
        put16(directory, at + dirent::kCreateTime, time);
        put16(directory, at + dirent::kCreateDate, date);
    }
    put16(directory, at + dirent::kTime, time);
    put16(directory, at + dirent::kDate, date);
    // The field holds 16 bits, which is enough for the 12-bit cluster numbers of this FAT.
    put16(directory, at + dirent::kFirstCluster, uint16_t(firstCluster));
    put32(directory, at + dirent::kSize, size);
}

std::array<uint8_t, 11> dotName(size_t dots) {
    std::array<uint8_t, 11> name;
    name.fill(' ');
    std::fill_n(name.begin(), dots, uint8_t('.'));
    return name;
}

} // namespace

// Long-name slots must come directly before their short entry and carry its checksum, so the short
// name is packed first.
void appendEntry(std::vector<uint8_t>& directory, const DiskEntry& child, uint32_t firstCluster) {
    const std::array<uint8_t, 11> name = packShortName(child.shortName);
    if (!child.longName.empty())
        appendLongNameSlots(directory, child.longName, shortNameChecksum(name));
    const uint8_t attributes =
        uint8_t((child.isFolder ? dirent::kAttrFolder : 0) | (child.attributes & kKeptAttributes));
    // FAT records a folder's size as 0; its length follows from its cluster chain.
    appendRawEntry(directory, name, attributes, child.date, child.time, firstCluster,
                   child.isFolder ? 0 : uint32_t(child.data.size()), true);
    // The short entry is the last one appended, so it is found from the end, however many
    // long-name slots precede it.
    const size_t at = directory.size() - kDirEntryBytes;
    directory[at + dirent::kCaseBits] =
        child.caseBits & uint8_t(kLowerCaseBase | kLowerCaseExtension);
    // Stamps read from a disk go back as they were; entries made here repeat
    // the modification stamp as their creation, as appendRawEntry wrote.
    if (child.hasReadStamps) {
        directory[at + dirent::kCreateTenths] = child.createdTenths;
        put16(directory, at + dirent::kCreateTime, child.createdTime);
        put16(directory, at + dirent::kCreateDate, child.createdDate);
        put16(directory, at + dirent::kAccessDate, child.accessedDate);
    }
}

// plan_, imageBytes_ and fatBytes_ are computed from format_, so the class must declare format_
// before them: members are initialized in declaration order.
ImageLayout::ImageLayout(const DiskImage& image, SavedPlacement* placement)
    : format_(*image.format), label_(image.label), labelDate_(image.labelDate),
      labelTime_(image.labelTime), plan_(format_.dataClusters(), format_.clusterBytes()),
      placement_(placement), imageBytes_(format_.imageBytes()),
      fatBytes_(size_t(format_.sectorsPerFat) * kSectorBytes, 0) {
    if (!hasOwnBootProgram(image))
        plan_.keepPlacedEntries(image.root);
}

// Data clusters are numbered from 2, and a smaller number would wrap in the unsigned subtraction.
// With data starting at sector 33 and one 512-byte sector per cluster, cluster 5 lies at sector
// 36, byte 18,432.
uint64_t ImageLayout::clusterOffset(uint32_t cluster) const {
    return (uint64_t(format_.dataStartSector()) +
            uint64_t(cluster - 2) * format_.sectorsPerCluster) *
           kSectorBytes;
}

// Two 12-bit entries share three bytes, so the half byte of the neighbour is masked and kept.
// Storing 0x123 for cluster 4 puts 0x23 in byte 6 and 1 in the low half of byte 7; for cluster 5
// it puts 3 in the high half of byte 7 and 0x12 in byte 8.
void ImageLayout::setFatEntry(uint32_t cluster, uint32_t value) {
    const size_t at = cluster + cluster / 2;
    if (cluster % 2 == 0) {
        fatBytes_[at] = uint8_t(value & 0xFF);
        fatBytes_[at + 1] = uint8_t((fatBytes_[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    } else {
        fatBytes_[at] = uint8_t((fatBytes_[at] & 0x0F) | ((value & 0x0F) << 4));
        fatBytes_[at + 1] = uint8_t(value >> 4);
    }
}

// The chain must be long enough for the bytes, because the loop counts clusters. With 512-byte
// clusters, 1,300 bytes need three, and the last receives 276 bytes; the rest of it keeps the
// zeros of the fresh buffer.
void ImageLayout::fillChain(std::span<const uint32_t> chain, std::span<const uint8_t> bytes) {
    const size_t clusterBytes = format_.clusterBytes();
    for (size_t i = 0; i < chain.size(); ++i) {
        setFatEntry(chain[i], i + 1 < chain.size() ? chain[i + 1] : kFatEndOfChain);
        const size_t from = i * clusterBytes;
        if (from < bytes.size()) {
            const size_t take = std::min(clusterBytes, bytes.size() - from);
            std::copy_n(bytes.data() + from, take,
                        imageBytes_.data() + ptrdiff_t(clusterOffset(chain[i])));
        }
    }
}

// Works in three steps: give every child its chain and write file data, write this folder's
// directory, then descend into subfolders. The directory needs the children's first clusters, and
// each subfolder needs this folder's cluster for its ".." entry.
bool ImageLayout::layoutFolder(const DiskEntry& folder, std::span<const uint32_t> chain,
                               uint32_t parentCluster, bool isRoot, std::u16string& message) {
    // The root has no chain and so counts as cluster 0, which is also what FAT expects in the ".."
    // entry of a top-level folder.
    const uint32_t cluster = chain.empty() ? 0 : chain.front();
    std::vector<std::vector<uint32_t>> chains(folder.children.size());
    std::vector<uint32_t> firstClusters;
    firstClusters.reserve(folder.children.size());
    for (size_t i = 0; i < folder.children.size(); ++i) {
        const DiskEntry& child = *folder.children[i];
        const uint64_t size = child.isFolder ? directoryBytes(child) : child.data.size();
        if (!plan_.chainFor(child, size, chains[i], message))
            return false;
        // A folder's chain is linked when its directory is written.
        if (!child.isFolder)
            fillChain(chains[i], child.data);
        firstClusters.push_back(chains[i].empty() ? 0 : chains[i].front());
    }

    std::vector<uint8_t> directory;
    directory.reserve(size_t(directoryBytes(folder)) + kDirEntryBytes);
    if (!isRoot) {
        appendRawEntry(directory, dotName(1), dirent::kAttrFolder, folder.date, folder.time,
                       cluster, 0, true);
        appendRawEntry(directory, dotName(2), dirent::kAttrFolder, folder.date, folder.time,
                       parentCluster, 0, true);
    }
    for (size_t i = 0; i < folder.children.size(); ++i)
        appendEntry(directory, *folder.children[i], firstClusters[i]);
    // The label takes a root entry of its own, cut to 11 characters and padded with spaces.
    if (isRoot && !label_.empty()) {
        std::array<uint8_t, 11> name;
        name.fill(' ');
        for (size_t i = 0; i < label_.size() && i < name.size(); ++i)
            name[i] = uint8_t(label_[i] & 0xFF);
        appendRawEntry(directory, name, dirent::kAttrVolumeLabel, labelDate_, labelTime_, 0, 0,
                       false);
    }

    if (isRoot) {
        // Long-name slots and the label count too: a file with two slots uses three entries. The
        // root area has a fixed size, so this check must precede the copy, which would otherwise
        // run into the data clusters.
        const size_t entries = directory.size() / kDirEntryBytes;
        if (entries > format_.rootEntries) {
            message = formatText(u"The root directory is full: %zu entries needed, %u available",
                                 entries, uint32_t(format_.rootEntries));
            return false;
        }
        std::copy(directory.begin(), directory.end(),
                  imageBytes_.data() + ptrdiff_t(size_t(format_.rootStartSector()) * kSectorBytes));
    } else {
        // The caller only reserved this chain; its links and contents are written here.
        fillChain(chain, directory);
    }

    for (size_t i = 0; i < folder.children.size(); ++i) {
        const DiskEntry& child = *folder.children[i];
        if (child.isFolder && !layoutFolder(child, chains[i], cluster, false, message))
            return false;
        // The chain is moved out only after the recursion, which reads it through a span. Keys are
        // entry addresses, so the placement is usable only while the image's tree stays in place.
        // After a failure it may be partly filled.
        if (placement_ && !chains[i].empty())
            placement_->emplace(&child, std::move(chains[i]));
    }
    return true;
}

void ImageLayout::finishImage(const std::array<uint8_t, 512>& bootSector, uint32_t serial,
                              bool ownBootSector) {
    BootSector sector = bootSector;
    stampSavedFields(sector, format_, serial, label_, ownBootSector);
    std::copy(sector.begin(), sector.end(), imageBytes_.data());
    // Entries 0 and 1 belong to no cluster: a media byte of 0xF0 makes them 0xFF0 and 0xFFF.
    fatBytes_[0] = format_.media;
    fatBytes_[1] = 0xFF;
    fatBytes_[2] = 0xFF;
    for (uint32_t copy = 0; copy < format_.fatCount; ++copy) {
        const size_t at = size_t(format_.fatStartSector(copy)) * kSectorBytes;
        std::copy(fatBytes_.begin(), fatBytes_.end(), imageBytes_.data() + ptrdiff_t(at));
    }
}

bool layoutImage(const DiskImage& image, ImageBuffer& imageBytes, std::u16string& message,
                 SavedPlacement* placement) {
    ImageLayout layout(image, placement);
    if (!layout.layoutFolder(image.root, {}, 0, true, message))
        return false;
    layout.finishImage(image.bootSector, image.serial, image.ownBootSector);
    imageBytes = layout.takeImageBytes();
    // Another layout (after a conversion) reserves other sectors: what the old
    // boot program kept there means nothing to the new one.
    const size_t reserved = size_t(image.format->reservedSectors - 1) * kSectorBytes;
    // The boot sector is not part of these bytes, hence the minus one above and the copy starting
    // at the second sector. With a single reserved sector there is nothing to copy.
    if (image.reservedBytes.size() == reserved)
        std::copy(image.reservedBytes.begin(), image.reservedBytes.end(),
                  imageBytes.data() + kSectorBytes);
    return true;
}

// Leaves the vector untouched on failure; on success it holds a second copy of the whole image
// until the buffer is freed.
bool layoutImage(const DiskImage& image, std::vector<uint8_t>& imageBytes,
                 std::u16string& message) {
    ImageBuffer bytes;
    if (!layoutImage(image, bytes, message))
        return false;
    imageBytes.assign(bytes.data(), bytes.data() + bytes.size());
    return true;
}

bool writeImageFile(const DiskImage& image, const std::u16string& path, std::u16string& message,
                    SavedPlacement* placement) {
    ImageBuffer bytes;
    if (!layoutImage(image, bytes, message, placement))
        return false;
    // The pieces are views, so the buffer and the image must outlive the call below.
    const std::span<const uint8_t> pieces[] = {bytes.bytes(), image.trailingBytes};
    return replaceHostFile(path, pieces, message);
}

bool writeImageFile(const DiskImage& image, const HostFileLock& lock, std::u16string& message,
                    SavedPlacement* placement) {
    ImageBuffer bytes;
    if (!layoutImage(image, bytes, message, placement))
        return false;
    const std::span<const uint8_t> pieces[] = {bytes.bytes(), image.trailingBytes};
    return replaceLockedFile(lock, pieces, message);
}

// No placement is requested, so the caller does not learn which clusters the entries received.
bool createImageFile(const DiskImage& image, const std::u16string& path, std::u16string& message) {
    ImageBuffer bytes;
    if (!layoutImage(image, bytes, message))
        return false;
    const std::span<const uint8_t> pieces[] = {bytes.bytes(), image.trailingBytes};
    return createHostFileExclusively(path, pieces, message);
}

} // namespace kestrine
