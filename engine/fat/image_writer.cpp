/*
 * Turns a DiskImage into the bytes of a FAT12 volume and hands them to the host file layer; an
 * image on a medium or marked as a hard-disk volume goes to an in-place save instead. An
 * ImageLayout does the work in a fixed order: prepare settles which placed entries keep their
 * clusters, layoutFolder walks the tree writing file data, directories and chains, and finishImage
 * adds the boot sector and the FAT copies. Directories and FAT are either built afresh or, when
 * the saved bytes are kept, edited on top of those bytes. A SavedPlacement, when given, records
 * where everything went.
 */
#include "engine/fat/image_writer.h"
#include "engine/host/host_file_lock.h"

#include <algorithm>
#include <chrono>

#include "engine/fat/boot_sector.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/long_name_slots.h"
#include "engine/fat/short_names.h"
#include "engine/fat/volume_update.h"
#include "engine/host/host_files.h"

namespace kestrine {

namespace {

// Stores the low byte first, as FAT fields are laid out on disk: 0x1234 becomes 34 12. The vector
// must already reach past offset + 1, since nothing here grows it.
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
    // The entry is zero-filled first, so fields that are not set below (case bits, tenths, access
    // date, and the creation stamp of a label) read as 0. The offset is taken before the resize,
    // because it marks where the new entry begins.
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
    // The cluster number is split over two fields that are not adjacent: 0x00012345 is stored as
    // 0x0001 and 0x2345. A FAT12 cluster fits in the low half, so the high one is 0 there.
    put16(directory, at + dirent::kFirstClusterHigh, uint16_t(firstCluster >> 16));
    put16(directory, at + dirent::kFirstCluster, uint16_t(firstCluster));
    put32(directory, at + dirent::kSize, size);
}

// Gives the name field of "." for 1 and ".." for 2, padded with spaces to 11 bytes. It bypasses
// packShortName, which is for the names of ordinary entries.
std::array<uint8_t, 11> dotName(size_t dots) {
    std::array<uint8_t, 11> name;
    name.fill(' ');
    std::fill_n(name.begin(), dots, uint8_t('.'));
    return name;
}

} // namespace

// Appends the long name slots, if there are any, and then the short entry they belong to; FAT
// requires this order. The checksum over the packed short name ties the slots to their entry, so
// both must come from the same `name`. A folder's size field is written as 0, as FAT prescribes.
void appendEntry(std::vector<uint8_t>& directory, const DiskEntry& child, uint32_t firstCluster) {
    const std::array<uint8_t, 11> name = packShortName(child.shortName);
    if (!child.longName.empty())
        appendLongNameSlots(directory, child.longName, shortNameChecksum(name));
    const uint8_t attributes =
        uint8_t((child.isFolder ? dirent::kAttrFolder : 0) | (child.attributes & kKeptAttributes));
    appendRawEntry(directory, name, attributes, child.date, child.time, firstCluster,
                   child.isFolder ? 0 : uint32_t(fileSize(child)), true);
    // The short entry is the last one in the buffer, however many long name slots went in before
    // it, so its offset is counted back from the end.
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

// A label longer than 11 characters is cut and a shorter one is padded with spaces. One byte is
// taken from each character, so the label must already hold values that fit in a byte.
void appendLabelEntry(std::vector<uint8_t>& directory, std::u16string_view label, uint16_t date,
                      uint16_t time) {
    std::array<uint8_t, 11> name;
    name.fill(' ');
    for (size_t i = 0; i < label.size() && i < name.size(); ++i)
        name[i] = uint8_t(label[i] & 0xFF);
    appendRawEntry(directory, name, dirent::kAttrVolumeLabel, date, time, 0, 0, false);
}

// Puts the label into its planned slot of a kept directory and returns a record of that slot. With
// an unchanged label the directory is left as it is. `bytes` in the result is what the slot now
// holds, while `written` is the entry as it would be made from the image alone; the two differ
// where the disk's entry carried other bytes.
DirectorySlots writeKeptLabel(std::vector<uint8_t>& directory, uint32_t slot,
                              const DiskImage& image) {
    const size_t at = size_t(slot) * kDirEntryBytes;
    std::vector<uint8_t> entry;
    appendLabelEntry(entry, image.label, image.labelDate, image.labelTime);
    if (image.label != image.savedLabel) {
        // A label entry that was there keeps its other bytes.
        const bool existed = directory[at + dirent::kAttributes] == dirent::kAttrVolumeLabel &&
                             directory[at] != dirent::kDeleted &&
                             directory[at] != dirent::kEndOfDirectory;
        // A slot that was free or deleted may still hold parts of an old entry, so it is replaced
        // whole. The name and stamp are then copied in either case.
        if (!existed)
            std::copy(entry.begin(), entry.end(), directory.begin() + ptrdiff_t(at));
        std::copy_n(entry.begin(), 11, directory.begin() + ptrdiff_t(at));
        put16(directory, at + dirent::kTime, image.labelTime);
        put16(directory, at + dirent::kDate, image.labelDate);
    }
    DirectorySlots label;
    label.first = slot;
    label.bytes.assign(directory.begin() + ptrdiff_t(at),
                       directory.begin() + ptrdiff_t(at + kDirEntryBytes));
    label.written = std::move(entry);
    return label;
}

namespace {

// Two 12-bit entries share three bytes, so entry n starts at byte n + n/2. With bytes 3 to 5
// holding 23 61 45, cluster 2 reads the pair 0x6123 and keeps the low 12 bits, 0x123; cluster 3
// starts at byte 4, reads 0x4561 and shifts it down to 0x456.
uint32_t fatValue(const uint8_t* fat, uint32_t cluster) {
    const size_t at = cluster + cluster / 2;
    const uint32_t pair = fat[at] | (uint32_t(fat[at + 1]) << 8);
    return cluster % 2 == 0 ? (pair & 0xFFF) : (pair >> 4);
}

// The inverse of fatValue. The middle byte of the three belongs half to the neighbouring cluster,
// so its other four bits are masked in again; writing it whole would corrupt the neighbour's link.
void putFatValue(uint8_t* fat, uint32_t cluster, uint32_t value) {
    const size_t at = cluster + cluster / 2;
    if (cluster % 2 == 0) {
        fat[at] = uint8_t(value & 0xFF);
        fat[at + 1] = uint8_t((fat[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    } else {
        fat[at] = uint8_t((fat[at] & 0x0F) | ((value & 0x0F) << 4));
        fat[at + 1] = uint8_t(value >> 4);
    }
}

uint32_t le32At(std::span<const uint8_t> bytes, size_t offset) {
    return uint32_t(bytes[offset]) | (uint32_t(bytes[offset + 1]) << 8) |
           (uint32_t(bytes[offset + 2]) << 16) | (uint32_t(bytes[offset + 3]) << 24);
}

// An edit of a disk whose boot program is not ours keeps the bytes it was read
// from: a loader may find its files by sector, and the user expects a save to
// change what the edit changed and nothing else.
bool keepsSavedBytes(const DiskImage& image) {
    // The size must match as well: after a change of format the saved bytes describe another
    // layout, and copying them or addressing them by the new format's sectors would go out of
    // bounds or hit the wrong data.
    return !hasOwnBootProgram(image) && !image.savedBytes.empty() &&
           image.savedBytes.size() == image.format->imageBytes();
}

// The caller must pass a span that reaches at least through the attribute byte. A name of dots
// without the folder attribute is not accepted.
bool isDotEntry(std::span<const uint8_t> entry, size_t dots) {
    for (size_t i = 0; i < 11; ++i) {
        if (entry[i] != (i < dots ? '.' : ' '))
            return false;
    }
    return (entry[dirent::kAttributes] & dirent::kAttrFolder) != 0;
}

} // namespace

// Prepares the working FAT and the cluster plan before anything is placed. Entries are later
// claimed through plan_, so clusters that must not be given out have to be marked here.
ImageLayout::ImageLayout(const DiskImage& image, SavedPlacement* placement)
    : image_(image), format_(*image.format), label_(image.label), labelDate_(image.labelDate),
      labelTime_(image.labelTime), keepBytes_(keepsSavedBytes(image)),
      plan_(format_.dataClusters(), format_.clusterBytes()), placement_(placement),
      imageBytes_(format_.imageBytes()), fatBytes_(size_t(format_.fatBytes()), 0) {
    // Data clusters are numbered from 2, so the last valid number is dataClusters() + 1 and this
    // is one past it.
    const uint32_t end = format_.dataClusters() + 2;
    if (keepBytes_) {
        std::copy(image.savedBytes.begin(), image.savedBytes.end(), imageBytes_.data());
        const auto fat = image.savedBytes.begin() +
                         ptrdiff_t(size_t(format_.fatStartSector(0)) * format_.bytesPerSector);
        std::copy(fat, fat + ptrdiff_t(fatBytes_.size()), fatBytes_.begin());
        // The clusters entries lay on are free until claimed again; any other
        // cluster in use (bad, reserved, a lost chain) keeps its FAT entry.
        for (uint32_t cluster = 2; cluster < end; ++cluster) {
            if (cluster < image.placedClusters.size() && image.placedClusters[cluster])
                setFatEntry(cluster, 0);
            else if (fatValue(fatBytes_.data(), cluster) != 0)
                plan_.setUnavailable(cluster);
        }
    } else {
        for (uint32_t cluster : image.badClusters) {
            // The list may name clusters outside this format's data area. Without the check,
            // setFatEntry could write past the end of the FAT.
            if (cluster >= 2 && cluster < end) {
                plan_.setUnavailable(cluster);
                setFatEntry(cluster, kFatBadCluster);
            }
        }
    }
}

// Decides, for one folder and then recursively for its subfolders, which directory slots the
// entries take in the old directory bytes. Nothing is written to the image yet; the plans wait in
// folderSlots_ for prepare, layoutFolder and writeKeptDirectory. The first failure ends the whole
// walk.
bool ImageLayout::planFolders(const DiskEntry& folder, bool isRoot, std::u16string& message) {
    const std::span<const uint8_t> saved = image_.savedBytes;
    std::vector<uint8_t> gathered;
    std::span<const uint8_t> old;
    if (isRoot) {
        old = saved.subspan(size_t(format_.rootStartSector()) * format_.bytesPerSector,
                            size_t(format_.rootEntries) * kDirEntryBytes);
    } else {
        // The clusters hold this folder's directory only while the last save
        // put them there: Undo can hand back clusters that other entries took since.
        const std::vector<bool>& placed = image_.placedClusters;
        // A folder without clusters passes this test too. Nothing is then gathered for it, and it
        // is treated as new below.
        const bool inside =
            std::all_of(folder.clusters.begin(), folder.clusters.end(),
                        [&placed](uint32_t c) { return c >= 2 && c < placed.size() && placed[c]; });
        if (inside) {
            for (uint32_t cluster : folder.clusters) {
                const auto from = saved.begin() + ptrdiff_t(clusterOffset(cluster));
                gathered.insert(gathered.end(), from, from + format_.clusterBytes());
            }
            // Even placed clusters may belong to something else by now, so the first entry must be
            // "." and point back to the folder's own first cluster. Otherwise the gathered bytes
            // are dropped and the directory is started afresh.
            const std::span<const uint8_t> dot = std::span<const uint8_t>(gathered);
            if (gathered.size() < kDirEntryBytes || !isDotEntry(dot, 1) ||
                uint32_t(dot[dirent::kFirstCluster] | (dot[dirent::kFirstCluster + 1] << 8)) !=
                    folder.clusters.front())
                gathered.clear();
        }
        if (gathered.empty()) {
            // A folder new to the disk; the clusters are set when it is written.
            appendRawEntry(gathered, dotName(1), dirent::kAttrFolder, folder.date, folder.time, 0,
                           0, true);
            appendRawEntry(gathered, dotName(2), dirent::kAttrFolder, folder.date, folder.time, 0,
                           0, true);
        }
        old = gathered;
    }
    FolderSlots slots;
    // The root lies in an area of fixed size, so its entry count is passed as the limit. A
    // subfolder can grow by further clusters and gets UINT32_MAX instead. `old` may point into
    // `gathered`, which therefore has to live until this call is done.
    if (!planFolderSlots(image_, folder, old, isRoot, isRoot ? format_.rootEntries : UINT32_MAX,
                         isRoot ? 0 : format_.clusterBytes(), slots, message))
        return false;
    folderSlots_.emplace(&folder, std::move(slots));
    for (const auto& child : folder.children) {
        if (child->isFolder && !planFolders(*child, false, message))
            return false;
    }
    return true;
}

// Must run before layoutFolder: with kept bytes, layoutFolder and writeKeptDirectory look up each
// folder's plan in folderSlots_ with at(), which throws when there is none. For a disk with our
// own boot program no placement is kept, and chainFor is free to choose the clusters.
bool ImageLayout::prepare(std::u16string& message) {
    if (keepBytes_) {
        if (!planFolders(image_.root, true, message))
            return false;
        // A kept directory can be longer than its entries need, for instance where it still has
        // deleted slots. The planned sizes are passed on so that the cluster plan reckons with the
        // same lengths that layoutFolder later asks chainFor to cover.
        std::unordered_map<const DiskEntry*, uint64_t> sizes;
        for (const auto& [folder, slots] : folderSlots_)
            sizes.emplace(folder, slots.bytes.size());
        plan_.keepPlacedEntries(image_.root, &sizes);
    } else if (!hasOwnBootProgram(image_)) {
        plan_.keepPlacedEntries(image_.root);
    }
    return true;
}

// Byte offset of a data cluster in the image. With the data area at sector 33, one sector per
// cluster and 512-byte sectors, cluster 2 lies at 33 * 512 = 16,896 and cluster 5 at 36 * 512 =
// 18,432. Numbers below 2 must not be passed, as the subtraction would wrap around.
uint64_t ImageLayout::clusterOffset(uint32_t cluster) const {
    return (uint64_t(format_.dataStartSector()) +
            uint64_t(cluster - 2) * format_.sectorsPerCluster) *
           format_.bytesPerSector;
}

// Changes the working FAT alone. The copies inside the image receive the entry in finishImage,
// which is why that step comes last.
void ImageLayout::setFatEntry(uint32_t cluster, uint32_t value) {
    putFatValue(fatBytes_.data(), cluster, value);
}

// Links the chain in the FAT and copies `bytes` over its clusters. `kept` is the number of leading
// clusters the entry already had; in those, bytes behind the end of the data stay as they were.
// 1,300 bytes in three new clusters of 512 fill two of them, put 276 bytes in the third and zero
// its remaining 236. An empty chain leaves everything untouched.
void ImageLayout::fillChain(std::span<const uint32_t> chain, std::span<const uint8_t> bytes,
                            size_t kept) {
    const size_t clusterBytes = format_.clusterBytes();
    for (size_t i = 0; i < chain.size(); ++i) {
        setFatEntry(chain[i], i + 1 < chain.size() ? chain[i + 1] : kFatEndOfChain);
        const size_t from = i * clusterBytes;
        uint8_t* target = imageBytes_.data() + ptrdiff_t(clusterOffset(chain[i]));
        // A chain may have more clusters than the data fills. Those get nothing copied, and the
        // test keeps the unsigned subtraction from wrapping.
        const size_t take = from < bytes.size() ? std::min(clusterBytes, bytes.size() - from) : 0;
        std::copy_n(bytes.data() + from, take, target);
        // A cluster new to the entry may still hold what a deleted file left.
        if (i >= kept)
            std::fill(target + take, target + clusterBytes, 0);
    }
}

// Builds a directory from the tree alone: the dot entries for a subfolder, the children in tree
// order, then the label in the root. `firstClusters` runs parallel to folder.children. The runs
// recorded for the placement are pairs of first slot and slot count: in a subfolder, a first child
// with two long name slots gets (2, 3), because "." and ".." take slots 0 and 1.
void ImageLayout::writeFreshDirectory(const DiskEntry& folder,
                                      std::span<const uint32_t> firstClusters, uint32_t cluster,
                                      uint32_t parentCluster, bool isRoot,
                                      std::vector<uint8_t>& directory) {
    directory.reserve(size_t(directoryBytes(folder)) + kDirEntryBytes);
    if (!isRoot) {
        appendRawEntry(directory, dotName(1), dirent::kAttrFolder, folder.date, folder.time,
                       cluster, 0, true);
        appendRawEntry(directory, dotName(2), dirent::kAttrFolder, folder.date, folder.time,
                       parentCluster, 0, true);
    }
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (size_t i = 0; i < folder.children.size(); ++i) {
        const size_t at = directory.size();
        appendEntry(directory, *folder.children[i], firstClusters[i]);
        if (placement_) {
            DirectorySlots slots;
            slots.first = uint32_t(at / kDirEntryBytes);
            slots.bytes.assign(directory.begin() + ptrdiff_t(at), directory.end());
            // The entry was made from the tree just now, so the bytes on disk and the bytes
            // written are the same. In writeKeptDirectory they can differ.
            slots.written = slots.bytes;
            runs.emplace_back(slots.first, uint32_t(slots.bytes.size() / kDirEntryBytes));
            placement_->entrySlots.emplace(folder.children[i].get(), std::move(slots));
        }
    }
    if (isRoot && !label_.empty()) {
        const size_t at = directory.size();
        appendLabelEntry(directory, label_, labelDate_, labelTime_);
        if (placement_) {
            placement_->labelSlots.first = uint32_t(at / kDirEntryBytes);
            placement_->labelSlots.bytes.assign(directory.begin() + ptrdiff_t(at), directory.end());
            placement_->labelSlots.written = placement_->labelSlots.bytes;
        }
    }
    if (placement_)
        placement_->runs.emplace(&folder, std::move(runs));
}

// Starts from the planned bytes of the old directory and overwrites just the slots of entries that
// moved or changed. plan.first and plan.inPlace are indexed like folder.children, so the children
// must not be reordered between prepare and this call.
void ImageLayout::writeKeptDirectory(const DiskEntry& folder,
                                     std::span<const uint32_t> firstClusters, uint32_t cluster,
                                     uint32_t parentCluster, bool isRoot,
                                     std::vector<uint8_t>& directory) {
    const FolderSlots& plan = folderSlots_.at(&folder);
    directory = plan.bytes;
    // "." and ".." follow their folders only where these moved.
    if (!isRoot && directory.size() >= 2 * kDirEntryBytes) {
        // This view stays valid while the clusters are patched, because put16 writes in place and
        // does not resize the vector.
        const std::span<const uint8_t> bytes = directory;
        if (isDotEntry(bytes.subspan(0, kDirEntryBytes), 1))
            put16(directory, dirent::kFirstCluster, uint16_t(cluster));
        if (isDotEntry(bytes.subspan(kDirEntryBytes, kDirEntryBytes), 2))
            put16(directory, kDirEntryBytes + dirent::kFirstCluster, uint16_t(parentCluster));
    }
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    std::vector<uint8_t> made;
    for (size_t i = 0; i < folder.children.size(); ++i) {
        const DiskEntry& child = *folder.children[i];
        made.clear();
        appendEntry(made, child, firstClusters[i]);
        const size_t at = size_t(plan.first[i]) * kDirEntryBytes;
        // An unchanged entry keeps its bytes, including any the tree does not hold.
        if (!plan.inPlace[i] || !child.slotsOnDisk.keepsBytesFor(made))
            std::copy(made.begin(), made.end(), directory.begin() + ptrdiff_t(at));
        // The slot count comes from `made`, so it has to be taken before `made` is moved into the
        // placement below.
        runs.emplace_back(plan.first[i], uint32_t(made.size() / kDirEntryBytes));
        if (placement_) {
            DirectorySlots slots;
            slots.first = plan.first[i];
            // These bytes are read back from the directory and not from `made`: where the old
            // entry was kept, they include what the tree does not know. `written` takes the
            // version made from the tree.
            slots.bytes.assign(directory.begin() + ptrdiff_t(at),
                               directory.begin() + ptrdiff_t(at + made.size()));
            slots.written = std::move(made);
            made = {};
            placement_->entrySlots.emplace(&child, std::move(slots));
        }
    }
    // UINT32_MAX means that the plan gives the label no slot, so the directory is left without a
    // label write.
    if (isRoot && plan.labelSlot != UINT32_MAX) {
        DirectorySlots label = writeKeptLabel(directory, plan.labelSlot, image_);
        if (placement_)
            placement_->labelSlots = std::move(label);
    }
    if (placement_)
        placement_->runs.emplace(&folder, std::move(runs));
}

// Lays out one folder whose own `chain` was chosen by its parent. The children's clusters come
// first, because the directory entries hold their first cluster numbers; then the directory is
// written, and then the subfolders. The root has no chain and passes 0, so the ".." of its direct
// subfolders holds cluster 0, as FAT requires.
bool ImageLayout::layoutFolder(const DiskEntry& folder, std::span<const uint32_t> chain,
                               uint32_t parentCluster, bool isRoot, std::u16string& message) {
    const uint32_t cluster = chain.empty() ? 0 : chain.front();
    std::vector<std::vector<uint32_t>> chains(folder.children.size());
    std::vector<uint32_t> firstClusters;
    firstClusters.reserve(folder.children.size());
    for (size_t i = 0; i < folder.children.size(); ++i) {
        const DiskEntry& child = *folder.children[i];
        uint64_t size = child.isFolder ? directoryBytes(child) : fileSize(child);
        // With kept bytes the directory's length is the planned one. Counting the entries alone
        // could give a chain too short for the directory that writeKeptDirectory produces.
        if (child.isFolder && keepBytes_)
            size = folderSlots_.at(&child).bytes.size();
        size_t kept = 0;
        if (!plan_.chainFor(child, size, chains[i], message, &kept))
            return false;
        // A folder's chain is linked when its directory is written.
        if (!child.isFolder)
            fillChain(chains[i], child.data, kept);
        // An empty file has no chain, and its entry says so with first cluster 0.
        firstClusters.push_back(chains[i].empty() ? 0 : chains[i].front());
    }

    std::vector<uint8_t> directory;
    if (keepBytes_)
        writeKeptDirectory(folder, firstClusters, cluster, parentCluster, isRoot, directory);
    else
        writeFreshDirectory(folder, firstClusters, cluster, parentCluster, isRoot, directory);

    if (isRoot) {
        // The check comes before the copy, since a longer directory would run over the data area
        // behind the root. Kept directories were given the same limit when their slots were
        // planned.
        const size_t entries = directory.size() / kDirEntryBytes;
        if (!keepBytes_ && entries > format_.rootEntries) {
            message = formatText(u"The root directory is full: %zu entries needed, %u available",
                                 entries, uint32_t(format_.rootEntries));
            return false;
        }
        std::copy(directory.begin(), directory.end(),
                  imageBytes_.data() +
                      ptrdiff_t(size_t(format_.rootStartSector()) * format_.bytesPerSector));
    } else {
        fillChain(chain, directory);
    }

    // Each subfolder is laid out with its chain before that chain is moved into the placement,
    // because the call works on a view of it. Empty files get no entry in placement_->chains.
    for (size_t i = 0; i < folder.children.size(); ++i) {
        const DiskEntry& child = *folder.children[i];
        if (child.isFolder && !layoutFolder(child, chains[i], cluster, false, message))
            return false;
        if (placement_ && !chains[i].empty())
            placement_->chains.emplace(&child, std::move(chains[i]));
    }
    return true;
}

// Needs the working FAT complete, so it must follow layoutFolder: links set after this would not
// reach the image.
void ImageLayout::finishImage(const std::array<uint8_t, 512>& bootSector, uint32_t serial,
                              bool ownBootSector) {
    if (keepBytes_) {
        finishKeptImage(bootSector, serial, ownBootSector);
        return;
    }
    BootSector sector = bootSector;
    stampSavedFields(sector, format_, serial, label_, ownBootSector);
    std::copy(sector.begin(), sector.end(), imageBytes_.data());
    // The first two FAT entries describe no cluster. Those read from a disk go back unchanged;
    // otherwise they are made from the media byte: 0xF0 gives F0 FF FF, which reads as 0xFF0 and
    // 0xFFF.
    if (image_.fatHead.size() == kFatHeadBytes) {
        std::copy(image_.fatHead.begin(), image_.fatHead.end(), fatBytes_.begin());
    } else {
        fatBytes_[0] = format_.media;
        fatBytes_[1] = 0xFF;
        fatBytes_[2] = 0xFF;
    }
    for (uint32_t copy = 0; copy < format_.fatCount; ++copy) {
        const size_t at = size_t(format_.fatStartSector(copy)) * format_.bytesPerSector;
        std::copy(fatBytes_.begin(), fatBytes_.end(), imageBytes_.data() + ptrdiff_t(at));
    }
}

// Counterpart of finishImage for kept bytes: changes in the boot sector and the FATs are limited
// to what this save altered. The serial is compared with the saved boot sector and the label with
// the one last saved.
void ImageLayout::finishKeptImage(const std::array<uint8_t, 512>& bootSector, uint32_t serial,
                                  bool ownBootSector) {
    const std::span<const uint8_t> saved = image_.savedBytes;
    BootSector sector = bootSector;
    const bool serialChanged = serial != le32At(saved, boot::kSerial);
    const bool labelChanged = label_ != image_.savedLabel;
    if (serialChanged || labelChanged) {
        // The fields are stamped into a separate copy, from which just the changed ones are taken
        // over. Stamping `sector` itself could alter fields that the edit did not touch.
        BootSector stamped = sector;
        stampSavedFields(stamped, format_, serial, label_, ownBootSector);
        if (serialChanged && sector[boot::kExtendedSignature] != boot::kExtendedSignatureValue) {
            // An older sector gains the whole extended block for its serial.
            sector = stamped;
        } else {
            if (serialChanged)
                std::copy_n(stamped.begin() + boot::kSerial, 4, sector.begin() + boot::kSerial);
            if (labelChanged)
                std::copy_n(stamped.begin() + boot::kLabel, boot::kLabelBytes,
                            sector.begin() + boot::kLabel);
        }
    }
    std::copy(sector.begin(), sector.end(), imageBytes_.data());
    // Each copy takes the entries this save changed; whatever else a copy held,
    // including where the copies differ, stays.
    const uint8_t* before =
        saved.data() + size_t(format_.fatStartSector(0)) * format_.bytesPerSector;
    const uint32_t end = format_.dataClusters() + 2;
    for (uint32_t copy = 0; copy < format_.fatCount; ++copy) {
        uint8_t* fat = imageBytes_.data() +
                       ptrdiff_t(size_t(format_.fatStartSector(copy)) * format_.bytesPerSector);
        for (uint32_t cluster = 2; cluster < end; ++cluster) {
            // The comparison uses the saved first FAT, not the one in imageBytes_: that one is
            // updated in the first pass, and the second copy would then seem to have no changes
            // left. Entries 0 and 1 are outside the loop and stay as each copy has them.
            const uint32_t value = fatValue(fatBytes_.data(), cluster);
            if (value != fatValue(before, cluster))
                putFatValue(fat, cluster, value);
        }
    }
}

// Runs the steps of ImageLayout in the order they depend on. `imageBytes` is assigned after the
// last step that can fail, so a failure leaves it as it was; `placement`, however, may already be
// partly filled by then.
bool layoutImage(const DiskImage& image, ImageBuffer& imageBytes, std::u16string& message,
                 SavedPlacement* placement) {
    // This writer lays out FAT12 only; larger volumes are edited where they
    // lie, through their medium.
    if (image.medium || image.format->fatType() != 12) {
        message = u"Only a FAT12 volume can be laid out whole; this one is saved in place";
        return false;
    }
    ImageLayout layout(image, placement);
    if (!layout.prepare(message) || !layout.layoutFolder(image.root, {}, 0, true, message))
        return false;
    layout.finishImage(image.bootSector, image.serial, image.ownBootSector);
    imageBytes = layout.takeImageBytes();
    // Another layout (after a conversion) reserves other sectors: what the old
    // boot program kept there means nothing to the new one.
    const size_t reserved =
        size_t(image.format->reservedSectors) * image.format->bytesPerSector - kSectorBytes;
    // The expected length is that of the reserved sectors behind the boot sector. Bytes of any
    // other length are left out, because the FAT begins right after this area and must not be
    // overwritten.
    if (image.reservedBytes.size() == reserved)
        std::copy(image.reservedBytes.begin(), image.reservedBytes.end(),
                  imageBytes.data() + kSectorBytes);
    return true;
}

// The same without a placement, for callers that want a plain vector. It copies the buffer, and on
// failure the vector keeps its old content.
bool layoutImage(const DiskImage& image, std::vector<uint8_t>& imageBytes,
                 std::u16string& message) {
    ImageBuffer bytes;
    if (!layoutImage(image, bytes, message))
        return false;
    imageBytes.assign(bytes.data(), bytes.data() + bytes.size());
    return true;
}

namespace {

// Lays the image out and hands its pieces to `replace`; after a save, the
// placement also keeps the bytes written, so that the next save of a disk whose
// boot program is not ours edits them instead of rewriting the directories.
template <typename Replace>
bool writeImageWith(const DiskImage& image, std::u16string& message, SavedPlacement* placement,
                    Replace replace) {
    ImageBuffer bytes;
    if (!layoutImage(image, bytes, message, placement))
        return false;
    // The file is the volume followed by whatever trailed it when it was read. The pieces are
    // views into `bytes`, so the buffer may be moved away only once `replace` has returned.
    const std::span<const uint8_t> pieces[] = {bytes.bytes(), image.trailingBytes};
    if (!replace(std::span<const std::span<const uint8_t>>(pieces)))
        return false;
    // Set after the file was replaced, so a failed save does not hand over bytes that are not on
    // disk.
    if (placement)
        placement->imageBytes = SavedBytes(std::move(bytes));
    return true;
}

} // namespace

// Saves to a path. A volume on its medium or marked as a hard-disk volume is changed in place
// under a lock taken here; other images are laid out whole in memory and then replace the file, so
// a layout error is reported before the file is touched.
bool writeImageFile(const DiskImage& image, const std::u16string& path, std::u16string& message,
                    SavedPlacement* placement, const WorkProgress* progress) {
    if (image.medium || image.hardDiskVolume) {
        // The lock is a local that lives until saveVolumeInPlace has returned, so it covers the
        // whole in-place save. The waiting time is zero: a busy file fails at once instead of
        // holding up the caller.
        HostFileLock lock;
        switch (lock.acquire(path, std::chrono::seconds(0), message)) {
        case HostFileLock::Result::Locked:
            return saveVolumeInPlace(image, lock, message, placement, progress);
        case HostFileLock::Result::Missing:
            message = formatText(u"%s was replaced by another program; not saved", path);
            return false;
        case HostFileLock::Result::Busy:
        case HostFileLock::Result::Failed:
            return false;
        }
    }
    return writeImageWith(image, message, placement,
                          [&](auto pieces) { return replaceHostFile(path, pieces, message); });
}

// For a caller that already holds the lock. The same choice between saving in place and replacing
// is made, but the lock stays the caller's and is not acquired again here.
bool writeImageFile(const DiskImage& image, const HostFileLock& lock, std::u16string& message,
                    SavedPlacement* placement, const WorkProgress* progress) {
    if (image.medium || image.hardDiskVolume)
        return saveVolumeInPlace(image, lock, message, placement, progress);
    return writeImageWith(image, message, placement,
                          [&](auto pieces) { return replaceLockedFile(lock, pieces, message); });
}

// An empty refusal text means that the image may be created as a file. The layout is finished
// before the file is created, so an image that cannot be laid out leaves no file behind. No
// placement is recorded on this path.
bool createImageFile(const DiskImage& image, const std::u16string& path, std::u16string& message) {
    message = hardDiskRefusal(image, path);
    if (!message.empty())
        return false;
    ImageBuffer bytes;
    if (!layoutImage(image, bytes, message))
        return false;
    const std::span<const uint8_t> pieces[] = {bytes.bytes(), image.trailingBytes};
    return createHostFileExclusively(path, pieces, message);
}

} // namespace kestrine
