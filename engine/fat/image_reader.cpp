#include "engine/fat/image_reader.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "engine/fat/boot_sector.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/disk_layout.h"
#include "engine/fat/fat_table.h"
#include "engine/fat/image_writer.h"
#include "engine/fat/long_name_slots.h"
#include "engine/fat/volume_summary.h"
#include "engine/host/host_files.h"
#include "engine/media/image_file.h"
#include "engine/media/little_endian.h"

namespace kestrine {

namespace {

constexpr std::u16string_view kNoNameLabel = u"NO NAME";
// A folder holds at most 65,536 entries; a longer directory on a medium is not
// read into memory.
constexpr uint64_t kMaxDirectoryBytes = uint64_t(65536) * kDirEntryBytes;

const char16_t kChainEndsBadly[] = u"The image is damaged: a cluster chain ends badly";

std::u16string trimTrailingSpaces(std::u16string text) {
    while (!text.empty() && text.back() == u' ')
        text.pop_back();
    return text;
}

std::u16string bytesAsText(std::span<const uint8_t> bytes) {
    std::u16string text;
    for (uint8_t b : bytes)
        text += char16_t(b);
    return text;
}

// Finds the bytes of a directory's chain, claiming its clusters for this folder
// alone: a cluster that a second folder reaches would let a small image describe
// an unbounded tree. The bytes are read in place, as one run per stretch of
// consecutive clusters (nearly every directory is a single run).
bool readDirectoryRuns(ReaderGeometry& geometry, uint32_t firstCluster,
                       std::vector<std::span<const uint8_t>>& runs, std::vector<uint32_t>& clusters,
                       std::vector<uint8_t>& owned, std::u16string& message) {
    if (!followChain(geometry, firstCluster, clusters, message))
        return false;
    if (geometry.directoryClusterSeen.size() < size_t(geometry.clusterCount) + 2)
        geometry.directoryClusterSeen.resize(size_t(geometry.clusterCount) + 2, false);
    for (uint32_t cluster : clusters) {
        if (geometry.directoryClusterSeen[cluster]) {
            message = formatText(
                u"The image is damaged: cluster %u belongs to more than one folder", cluster);
            return false;
        }
        geometry.directoryClusterSeen[cluster] = true;
    }
    // Every cluster of an accepted chain lies inside the file: the data area was
    // checked to end within the total sectors, and those within the file.
    const size_t clusterBytes = geometry.clusterBytes();
    runs.clear();
    if (geometry.medium) {
        if (uint64_t(clusters.size()) * clusterBytes > kMaxDirectoryBytes) {
            message = u"The image is damaged: a folder is longer than 65,536 entries";
            return false;
        }
        owned.resize(clusters.size() * clusterBytes);
        for (size_t i = 0; i < clusters.size();) {
            size_t length = 1;
            while (i + length < clusters.size() && clusters[i + length] == clusters[i] + length)
                ++length;
            if (!geometry.medium->read(
                    geometry.clusterOffset(clusters[i]),
                    std::span(owned).subspan(i * clusterBytes, length * clusterBytes), message))
                return false;
            i += length;
        }
        runs.emplace_back(owned);
        return true;
    }
    for (size_t i = 0; i < clusters.size();) {
        size_t length = 1;
        while (i + length < clusters.size() && clusters[i + length] == clusters[i] + length)
            ++length;
        runs.push_back(geometry.image.subspan(size_t(geometry.clusterOffset(clusters[i])),
                                              length * clusterBytes));
        i += length;
    }
    return true;
}

} // namespace

uint32_t ReaderGeometry::fatEntry(uint32_t cluster) const {
    return fatEntryIn(fat, fatType, cluster);
}

std::u16string decodeShortName(std::span<const uint8_t, 11> name) {
    // Only trailing spaces pad a part: "SP ACE  TXT" is SP ACE.TXT, a legal name
    // that DOS tools make and show.
    size_t baseEnd = 8;
    while (baseEnd > 0 && name[baseEnd - 1] == ' ')
        --baseEnd;
    size_t extensionEnd = 11;
    while (extensionEnd > 8 && name[extensionEnd - 1] == ' ')
        --extensionEnd;
    char16_t text[12];
    size_t length = 0;
    for (size_t i = 0; i < baseEnd; ++i)
        text[length++] = char16_t(name[i]);
    if (length > 0 && text[0] == 0x05)
        text[0] = 0xE5;
    if (extensionEnd > 8)
        text[length++] = u'.';
    for (size_t i = 8; i < extensionEnd; ++i)
        text[length++] = char16_t(name[i]);
    return std::u16string(text, length);
}

namespace {

// Calls visit(cluster) for each cluster of a chain in order; fails on bad ends,
// clusters past the disk and loops. A chain cannot hold more distinct clusters
// than the disk has, so one that goes on longer has come back on itself.
template <typename Visit>
bool walkChain(const ReaderGeometry& geometry, uint32_t c, Visit visit, std::u16string& message) {
    if (c < 2) {
        if (c == 0)
            return true;
        message = kChainEndsBadly;
        return false;
    }
    const uint32_t reservedFrom = fatReservedFrom(geometry.fatType);
    const uint32_t endFrom = fatEndFrom(geometry.fatType);
    for (uint32_t walked = 0;; ++walked) {
        if (c >= reservedFrom) {
            if (c >= endFrom)
                return true;
            message = kChainEndsBadly;
            return false;
        }
        if (c >= geometry.clusterCount + 2) {
            message =
                formatText(u"The image is damaged: cluster %u is past the end of the disk", c);
            return false;
        }
        if (walked == geometry.clusterCount) {
            message = u"The image is damaged: a file's cluster chain loops";
            return false;
        }
        visit(c);
        c = geometry.fatEntry(c);
        if (c < 2) {
            if (c == 0)
                return true;
            message = kChainEndsBadly;
            return false;
        }
    }
}

// The slots of the entry whose short entry is slot `shortSlot` of the
// directory given as `runs`: its long-name slots as well when the long name was
// read from them. Slots that lie in one run are left there, as an offset into
// the image that attachSlotSource() ties to the image's saved bytes; what
// the writer makes of the entry is worked out only when a save asks for it.
void recordSlots(const ReaderGeometry& geometry, std::span<const std::span<const uint8_t>> runs,
                 uint32_t shortSlot, DiskEntry& entry) {
    DirectorySlots& slots = entry.slotsOnDisk;
    const uint32_t count = directorySlots(entry);
    slots.first = shortSlot + 1 - count;
    uint64_t offset = uint64_t(slots.first) * kDirEntryBytes;
    uint64_t remaining = uint64_t(count) * kDirEntryBytes;
    std::span<const uint8_t> inOneRun;
    for (std::span<const uint8_t> run : runs) {
        if (offset >= run.size()) {
            offset -= run.size();
            continue;
        }
        const size_t take = size_t(std::min<uint64_t>(remaining, run.size() - offset));
        // A volume read through its window has no image in memory to point into.
        if (take == remaining && slots.bytes.empty() && !geometry.image.empty()) {
            inOneRun = run.subspan(size_t(offset), take);
            break;
        }
        // An entry whose slots run on into a cluster that does not follow.
        slots.bytes.insert(slots.bytes.end(), run.begin() + ptrdiff_t(offset),
                           run.begin() + ptrdiff_t(offset + take));
        remaining -= take;
        offset = 0;
        if (remaining == 0)
            break;
    }
    if (!inOneRun.empty()) {
        slots.offset = size_t(inOneRun.data() - geometry.image.data());
        slots.count = count;
    }
    slots.writtenOnDemand = true;
}

// Marks the clusters the tree's entries lie on.
void markPlacedClusters(const DiskEntry& folder, std::vector<bool>& placed) {
    for (const auto& child : folder.children) {
        for (uint32_t cluster : child->clusters)
            placed[cluster] = true;
        if (child->isFolder)
            markPlacedClusters(*child, placed);
    }
}

// Points the slots that recordSlots() left in the image read at the image's
// saved copy of its bytes.
void attachSlotSource(DiskEntry& folder, const SavedBytes& saved) {
    for (auto& child : folder.children) {
        if (child->slotsOnDisk.count > 0)
            child->slotsOnDisk.source = saved;
        if (child->isFolder)
            attachSlotSource(*child, saved);
    }
}

} // namespace

bool followChain(const ReaderGeometry& geometry, uint32_t firstCluster,
                 std::vector<uint32_t>& clusters, std::u16string& message) {
    clusters.clear();
    return walkChain(
        geometry, firstCluster, [&clusters](uint32_t cluster) { clusters.push_back(cluster); },
        message);
}

namespace {

// Walks a file's chain once per first cluster, checks that it holds `size`
// bytes and charges them to the load's budget.
bool acceptFileChain(ReaderGeometry& geometry, uint32_t firstCluster, uint32_t size,
                     std::u16string& message) {
    uint32_t length = 0;
    if (geometry.medium) {
        const auto found = geometry.acceptedChainLengths.find(firstCluster);
        if (found != geometry.acceptedChainLengths.end())
            length = found->second;
    } else if (firstCluster < geometry.acceptedChainLength.size()) {
        length = geometry.acceptedChainLength[firstCluster];
    }
    if (length == 0) {
        if (!walkChain(
                geometry, firstCluster, [&length](uint32_t) { ++length; }, message))
            return false;
        if (geometry.medium)
            geometry.acceptedChainLengths[firstCluster] = length;
        else if (firstCluster < geometry.acceptedChainLength.size())
            geometry.acceptedChainLength[firstCluster] = length;
    }
    // Every cluster of an accepted chain lies inside the file: the data area was
    // checked to end within the total sectors, and those within the file.
    const uint32_t clusterBytes = geometry.clusterBytes();
    if (uint64_t(length) * clusterBytes < size) {
        message = u"The image is damaged: a file's data runs past the end of the disk";
        return false;
    }
    // Cross-linked files load, but together they cannot hold more than the data
    // area: otherwise one chain shared by many entries would be copied without end.
    if (size > geometry.fileBytesBudget) {
        message = u"The image is damaged: its files claim more data than the disk holds";
        return false;
    }
    geometry.fileBytesBudget -= size;
    return true;
}

} // namespace

bool readFileChain(ReaderGeometry& geometry, uint32_t firstCluster, uint32_t size,
                   std::vector<uint32_t>& clusters, std::u16string& message) {
    clusters.clear();
    if (size == 0)
        return true;
    if (!acceptFileChain(geometry, firstCluster, size, message))
        return false;
    const uint32_t clusterBytes = geometry.clusterBytes();
    const uint32_t count = uint32_t((uint64_t(size) + clusterBytes - 1) / clusterBytes);
    clusters.reserve(count);
    for (uint32_t cluster = firstCluster; clusters.size() < count;
         cluster = geometry.fatEntry(cluster))
        clusters.push_back(cluster);
    return true;
}

bool readFileData(ReaderGeometry& geometry, uint32_t firstCluster, uint32_t size,
                  std::vector<uint8_t>& bytes, std::vector<uint32_t>& clusters,
                  std::u16string& message) {
    bytes.clear();
    if (!readFileChain(geometry, firstCluster, size, clusters, message))
        return false;
    const uint32_t clusterBytes = geometry.clusterBytes();
    bytes.reserve(size);
    for (uint32_t cluster : clusters) {
        const uint64_t offset = geometry.clusterOffset(cluster);
        const size_t take = std::min<size_t>(clusterBytes, size - bytes.size());
        bytes.insert(bytes.end(), geometry.image.begin() + ptrdiff_t(offset),
                     geometry.image.begin() + ptrdiff_t(offset + take));
    }
    return true;
}

bool parseDirectory(ReaderGeometry& geometry, std::span<const std::span<const uint8_t>> runs,
                    DiskEntry& folder, std::u16string& label, uint16_t& labelDate,
                    uint16_t& labelTime, unsigned depth, std::u16string& message,
                    DirectorySlots* labelSlots) {
    // Every folder takes a directory cluster of its own, so no real disk nests
    // deeper than its data area has clusters.
    if (depth > geometry.clusterCount) {
        message = u"The image nests folders too deeply";
        return false;
    }
    // Slots may run on from one cluster into the next, so the run outlives each.
    LongNameRun longName;
    uint32_t slot = 0; // index of `entry` in the whole directory
    for (std::span<const uint8_t> run : runs) {
        for (size_t at = 0; at + kDirEntryBytes <= run.size(); at += kDirEntryBytes, ++slot) {
            const auto entry = run.subspan(at, kDirEntryBytes);
            const uint8_t first = entry[0];
            const uint8_t attributes = entry[dirent::kAttributes];
            if (first == dirent::kEndOfDirectory)
                return true;
            if (first == dirent::kDeleted) {
                longName.breakRun();
                continue;
            }
            if (attributes == dirent::kAttrLongName) {
                longName.addSlot(entry);
                continue;
            }
            if (attributes & dirent::kAttrVolumeLabel) {
                longName.breakRun();
                label = trimTrailingSpaces(bytesAsText(entry.subspan(0, 11)));
                labelTime = le16(entry, dirent::kTime);
                labelDate = le16(entry, dirent::kDate);
                if (labelSlots) {
                    labelSlots->first = slot;
                    labelSlots->bytes.assign(entry.begin(), entry.end());
                }
                continue;
            }
            std::u16string name = decodeShortName(entry.subspan<0, 11>());
            if (name == u"." || name == u"..") {
                longName.breakRun();
                continue;
            }
            auto child = std::make_unique<DiskEntry>();
            child->shortName = std::move(name);
            child->longName = longName.finish(entry.subspan<0, 11>());
            child->caseBits =
                entry[dirent::kCaseBits] & uint8_t(kLowerCaseBase | kLowerCaseExtension);
            child->attributes = attributes & kKeptAttributes;
            child->isFolder = (attributes & dirent::kAttrFolder) != 0;
            child->time = le16(entry, dirent::kTime);
            child->date = le16(entry, dirent::kDate);
            child->hasReadStamps = true;
            child->createdTenths = entry[dirent::kCreateTenths];
            child->createdTime = le16(entry, dirent::kCreateTime);
            child->createdDate = le16(entry, dirent::kCreateDate);
            child->accessedDate = le16(entry, dirent::kAccessDate);
            child->parent = &folder;
            uint32_t firstCluster = le16(entry, dirent::kFirstCluster);
            // Bytes 20-21 hold the high half of a FAT32 cluster number; FAT12 and
            // FAT16 leave them to other uses.
            if (geometry.fatType == 32)
                firstCluster |= uint32_t(le16(entry, dirent::kFirstClusterHigh)) << 16;
            if (child->isFolder && geometry.medium) {
                geometry.pendingFolders.push_back({child.get(), firstCluster, depth + 1});
            } else if (child->isFolder) {
                std::vector<std::span<const uint8_t>> childRuns;
                std::vector<uint8_t> childBytes;
                if (!readDirectoryRuns(geometry, firstCluster, childRuns, child->clusters,
                                       childBytes, message))
                    return false;
                std::u16string ignoredLabel;
                uint16_t ignoredDate = 0, ignoredTime = 0;
                if (!parseDirectory(geometry, childRuns, *child, ignoredLabel, ignoredDate,
                                    ignoredTime, depth + 1, message, nullptr))
                    return false;
            } else if (geometry.medium) {
                child->dataOnMedium = true;
                child->sizeOnMedium = le32(entry, dirent::kSize);
                if (!readFileChain(geometry, firstCluster, child->sizeOnMedium, child->clusters,
                                   message))
                    return false;
            } else if (!readFileData(geometry, firstCluster, le32(entry, dirent::kSize),
                                     child->data, child->clusters, message)) {
                return false;
            }
            recordSlots(geometry, runs, slot, *child);
            folder.entryRuns.emplace_back(child->slotsOnDisk.first, directorySlots(*child));
            folder.children.push_back(std::move(child));
        }
    }
    return true;
}

namespace {

void fillGeometry(ReaderGeometry& geometry, const DiskFormat& layout) {
    geometry.fatType = layout.fatType();
    geometry.bytesPerSector = layout.bytesPerSector;
    geometry.sectorsPerCluster = layout.sectorsPerCluster;
    geometry.reservedSectors = layout.reservedSectors;
    geometry.fatCount = layout.fatCount;
    geometry.rootEntries = layout.rootEntries;
    geometry.totalSectors = layout.totalSectors;
    geometry.sectorsPerFat = layout.sectorsPerFat;
    geometry.rootStart = layout.rootStartSector();
    geometry.rootSectors = layout.rootSectors();
    geometry.dataStart = layout.dataStartSector();
    // The layout was checked: the data area lies within the total sectors and
    // those within the file.
    geometry.clusterCount = layout.dataClusters();
    geometry.directoryClusterSeen.assign(size_t(geometry.clusterCount) + 2, false);
    geometry.fileBytesBudget = uint64_t(geometry.clusterCount) * geometry.clusterBytes();
    if (!geometry.medium)
        geometry.acceptedChainLength.assign(size_t(geometry.clusterCount) + 2, 0);
}

// Reads the root directory and everything below it, then gives the image the
// tree and what the boot sector and FAT say. `sector` is the first sector.
bool readTree(ReaderGeometry& geometry, const DiskFormat& layout, std::span<const uint8_t> sector,
              DiskImage& image, std::u16string& message) {
    DiskEntry parsedRoot;
    parsedRoot.isFolder = true;
    std::u16string label;
    uint16_t labelDate = 0, labelTime = 0;
    DirectorySlots labelSlots;
    std::vector<std::span<const uint8_t>> rootRuns;
    std::vector<uint8_t> rootBytes;
    if (layout.fatType() == 32) {
        if (!readDirectoryRuns(geometry, layout.rootCluster, rootRuns, parsedRoot.clusters,
                               rootBytes, message))
            return false;
    } else {
        const uint64_t start = geometry.rootStart * geometry.bytesPerSector;
        const size_t length = size_t(geometry.rootEntries) * kDirEntryBytes;
        if (geometry.medium) {
            rootBytes.resize(length);
            if (!geometry.medium->read(start, rootBytes, message))
                return false;
            rootRuns.emplace_back(rootBytes);
        } else {
            rootRuns.push_back(geometry.image.subspan(size_t(start), length));
        }
    }
    if (!parseDirectory(geometry, rootRuns, parsedRoot, label, labelDate, labelTime, 0, message,
                        &labelSlots))
        return false;
    if (geometry.medium) {
        rootRuns.clear();
        rootBytes = std::vector<uint8_t>();
        // Breadth first; the list grows as folders are parsed.
        for (size_t i = 0; i < geometry.pendingFolders.size(); ++i) {
            const ReaderGeometry::PendingFolder next = geometry.pendingFolders[i];
            std::vector<std::span<const uint8_t>> runs;
            std::vector<uint8_t> bytes;
            std::u16string ignoredLabel;
            uint16_t ignoredDate = 0, ignoredTime = 0;
            if (!readDirectoryRuns(geometry, next.firstCluster, runs, next.folder->clusters, bytes,
                                   message) ||
                !parseDirectory(geometry, runs, *next.folder, ignoredLabel, ignoredDate,
                                ignoredTime, next.depth, message, nullptr))
                return false;
        }
        geometry.pendingFolders = {};
    }

    image.setFormat(layout);
    image.root.children = std::move(parsedRoot.children);
    image.root.entryRuns = std::move(parsedRoot.entryRuns);
    image.root.clusters = std::move(parsedRoot.clusters);
    image.root.isFolder = true;
    image.root.parent = nullptr;
    image.root.shortName.clear();
    image.root.data.clear();
    currentDosDateTime(image.root.date, image.root.time);
    fixParents(image.root);

    if (label.empty()) {
        // The stamp belongs to a label entry; a label from the boot sector has none.
        labelDate = 0;
        labelTime = 0;
        std::u16string fallback = bootSectorLabel(sector, layout);
        if (fallback != kNoNameLabel)
            label = std::move(fallback);
    }
    image.label.clear();
    image.setLabel(label);
    image.labelDate = labelDate;
    image.labelTime = labelTime;
    image.savedLabel = image.label;
    image.labelSlots = std::move(labelSlots);
    if (!image.labelSlots.bytes.empty())
        appendLabelEntry(image.labelSlots.written, image.label, labelDate, labelTime);
    const size_t shift = layout.fat32Fields ? boot::kFat32Shift : 0;
    image.serial = le32(sector, boot::kSerial + shift);
    std::copy_n(sector.begin(), kSectorBytes, image.bootSector.begin());
    image.oemName = oemFromBootSector(image.bootSector);
    image.bootText = extractBootText(image.bootSector, layout.fat32Fields ? boot::kFat32BootProgram
                                                                          : boot::kBootProgram);
    image.ownBootSector = false;
    image.fatHead.assign(geometry.fat.begin(),
                         geometry.fat.begin() +
                             ptrdiff_t(std::min<size_t>(kFatHeadBytes, geometry.fat.size())));
    image.badClusters.clear();
    findBadClusters(geometry.fat, geometry.fatType, geometry.clusterCount, image.badClusters);
    image.placedClusters.assign(size_t(geometry.clusterCount) + 2, false);
    markPlacedClusters(image.root, image.placedClusters);
    image.hardDiskVolume = geometry.fatType != 12;
    image.medium.reset();
    image.defragmentAtSave = false;
    return true;
}

} // namespace

bool loadFromBytes(DiskImage& image, std::span<const uint8_t> bytes, const std::u16string& path,
                   std::u16string& message) {
    if (bytes.size() < kMinImageBytes) {
        message = formatText(u"%s is too small to be a floppy image", path);
        return false;
    }
    const std::u16string notFat = formatText(u"%s is not a FAT floppy image", path);
    const DiskFormat layout = layoutFromBootSector(bytes);
    if (!isSupportedSectorSize(layout.bytesPerSector) || !hasFatCounts(layout)) {
        message = notFat;
        return false;
    }
    if (layout.imageBytes() > bytes.size()) {
        message = formatText(
            u"%s is truncated: the boot sector describes %u sectors but the file holds %llu", path,
            layout.totalSectors, uint64_t(bytes.size() / layout.bytesPerSector));
        return false;
    }
    std::u16string reason;
    const LayoutFault fault = checkLayout(layout, reason);
    if (fault == LayoutFault::Unsupported) {
        message = formatText(u"%s uses an unsupported disk layout (%s)", path, reason);
        return false;
    }
    if (fault == LayoutFault::NotFat) {
        message = notFat;
        return false;
    }

    ReaderGeometry geometry;
    geometry.image = bytes;
    fillGeometry(geometry, layout);
    // FAT12 has always read the first copy, up to the end of the file.
    geometry.fat =
        bytes.subspan(size_t(layout.fatStartSector(layout.activeFat())) * layout.bytesPerSector);
    if (!readTree(geometry, layout, bytes, image, message))
        return false;
    // Everything after the 512 bytes of the boot sector up to the first FAT: the
    // rest of a larger sector 0 and any further reserved sectors.
    image.reservedBytes.assign(bytes.begin() + kSectorBytes,
                               bytes.begin() +
                                   ptrdiff_t(layout.fatStartSector(0)) * layout.bytesPerSector);
    image.trailingBytes.assign(
        bytes.begin() + ptrdiff_t(uint64_t(geometry.totalSectors) * geometry.bytesPerSector),
        bytes.end());
    image.savedBytes = SavedBytes(bytes.first(size_t(layout.imageBytes())));
    attachSlotSource(image.root, image.savedBytes);
    return true;
}

namespace {

// A FAT12 volume that the writer can rewrite in memory, read the way it always was.
bool isFloppyVolume(const VolumeWindow& window, std::u16string& message) {
    if (window.length() > kMaxHostFileBytes)
        return false;
    if (window.length() < kMinImageBytes)
        return true;
    std::vector<uint8_t> sector(kSectorBytes);
    if (!window.read(0, sector, message))
        return true;
    const DiskFormat layout = layoutFromBootSector(sector);
    if (!isSupportedSectorSize(layout.bytesPerSector) || !hasFatCounts(layout))
        return true;
    return layout.fatType() == 12 && !layout.fat32Fields;
}

} // namespace

bool loadVolume(DiskImage& image, const VolumeWindow& window, const std::u16string& shownPath,
                std::u16string& message) {
    message.clear();
    if (isFloppyVolume(window, message)) {
        if (!message.empty())
            return false;
        ImageBuffer bytes(size_t(window.length()));
        if (!window.read(0, bytes.bytes(), message))
            return false;
        return loadFromBytes(image, bytes.bytes(), shownPath, message);
    }
    if (!message.empty())
        return false;
    DiskFormat layout{};
    std::vector<uint8_t> sector;
    if (!readBootLayout(window, shownPath, layout, sector, message))
        return false;
    FatTable fat(window, layout);
    if (!fat.loadAll(message))
        return false;
    ReaderGeometry geometry;
    geometry.medium = &window;
    fillGeometry(geometry, layout);
    geometry.fat = fat.bytes();
    if (!readTree(geometry, layout, sector, image, message))
        return false;
    image.reservedBytes.clear();
    image.trailingBytes.clear();
    image.savedBytes.clear();
    image.hardDiskVolume = true;
    image.medium = std::make_shared<const VolumeWindow>(window);
    return true;
}

} // namespace kestrine
