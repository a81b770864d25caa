/*
 * Holds the table of known floppy formats and the in-memory disk: resetting it, choosing its
 * layout, and working out how much room its tree takes. Space is computed from the tree on each
 * call rather than stored, so the totals follow an edit or a setFormat at once. Directory sizes
 * build up from name slots to entries to bytes to clusters, and the capacity figures rest on those
 * same helpers. Paths depend on the parent links that fixParents sets.
 */
#include "engine/fat/disk_image.h"

#include <ctime>

#include "engine/fat/boot_sector.h"
#include "engine/fat/code_page.h"
#include "engine/host/host_files.h"

namespace kestrine {

namespace {

// The first row is the default format. Callers receive pointers into this table, and setFormat
// prefers a matching row to a custom copy.
constexpr std::array<DiskFormat, 10> kFormats = {{
    {u"1440", u"1.44 MB  3.5\" HD", 2880, 1, 224, 0xF0, 9, 18, 2},
    {u"720", u"720 KB   3.5\" DD", 1440, 2, 112, 0xF9, 3, 9, 2},
    {u"1200", u"1.2 MB   5.25\" HD", 2400, 1, 224, 0xF9, 7, 15, 2},
    {u"360", u"360 KB   5.25\" DD", 720, 2, 112, 0xFD, 2, 9, 2},
    {u"2880", u"2.88 MB  3.5\" ED", 5760, 2, 240, 0xF0, 9, 36, 2},
    // Single-sided and 8-sector 5.25-inch disks of the first PCs.
    {u"160", u"160 KB   5.25\" SS", 320, 1, 64, 0xFE, 1, 8, 1},
    {u"180", u"180 KB   5.25\" SS", 360, 1, 64, 0xFC, 2, 9, 1},
    {u"320", u"320 KB   5.25\" DD", 640, 2, 112, 0xFF, 1, 8, 2},
    // Distribution Media Format: 21 sectors per track on a 1.44 MB disk.
    {u"1680", u"1.68 MB  3.5\" DMF", 3360, 4, 16, 0xF0, 3, 21, 2},
    // NEC PC-98 2HD: 77 tracks of 8 sectors of 1,024 bytes on each side.
    {u"1232", u"1.23 MB  PC-98 2HD", 1232, 1, 192, 0xFE, 2, 8, 2, 1, 2, 0, false, 1024},
}};

constexpr std::u16string_view kDefaultOemName = u"FAT12IMG";
constexpr std::u16string_view kDefaultBootText = u"Non-system disk\r\nPress any key to reboot\r\n";
constexpr size_t kMaxLabelChars = 11;

// Rounds up: 27 over 13 is (27 + 12) / 13 = 3, while 0 stays 0. The divisor must not be zero.
uint64_t ceilDiv(uint64_t value, uint64_t divisor) {
    return (value + divisor - 1) / divisor;
}

} // namespace

std::u16string hardDiskRefusal(const DiskImage& image, const std::u16string& path) {
    if (!image.hardDiskVolume)
        return {};
    return formatText(u"%s holds a hard-disk volume, which cannot be converted to a floppy format",
                      path);
}

// The key and description are left out, so a layout read from a disk can match a named row. A new
// layout field must be added here, or setFormat would replace a differing layout with a row.
bool DiskFormat::sameLayout(const DiskFormat& other) const {
    return totalSectors == other.totalSectors && sectorsPerCluster == other.sectorsPerCluster &&
           rootEntries == other.rootEntries && media == other.media &&
           sectorsPerFat == other.sectorsPerFat && sectorsPerTrack == other.sectorsPerTrack &&
           heads == other.heads && reservedSectors == other.reservedSectors &&
           fatCount == other.fatCount && hiddenSectors == other.hiddenSectors &&
           wideTotalSectors == other.wideTotalSectors && bytesPerSector == other.bytesPerSector &&
           fat32Fields == other.fat32Fields && extFlags == other.extFlags &&
           fsVersion == other.fsVersion && rootCluster == other.rootCluster &&
           fsInfoSector == other.fsInfoSector && backupBootSector == other.backupBootSector;
}

const std::array<DiskFormat, 10>& diskFormats() {
    return kFormats;
}

// Only A to Z change; accented letters stay distinct, so names differing in the case of such a
// letter do not match.
char16_t foldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

bool sameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

const DiskFormat* findFormat(std::u16string_view key) {
    for (const DiskFormat& row : kFormats) {
        if (sameNameIgnoringCase(row.key, key))
            return &row;
    }
    return nullptr;
}

const DiskFormat& defaultFormat() {
    return kFormats[0];
}

DiskImage::DiskImage() {
    root.isFolder = true;
    format = &defaultFormat();
    resetBlank(defaultFormat(), u"");
}

void DiskImage::setFormat(const DiskFormat& layout) {
    for (const DiskFormat& row : kFormats) {
        if (row.sameLayout(layout)) {
            format = &row;
            return;
        }
    }
    // `layout` may be customFormat itself.
    DiskFormat copy = layout;
    // A layout derived from a row, such as one with another root size, would otherwise still carry
    // that row's name.
    copy.key = kCustomFormatKey;
    copy.description = {};
    customFormat = copy;
    // The pointer now leads into this object, and the next custom layout overwrites what it points
    // to.
    format = &customFormat;
}

// Drops the tree and all that ties the image to an earlier file, medium or save. The boot sector
// is built last, once format, serial, OEM name, boot text and label are in place.
void DiskImage::resetBlank(const DiskFormat& newFormat, std::u16string_view newLabel) {
    setFormat(newFormat);
    serial = clockSerial();
    oemName = kDefaultOemName;
    bootText = kDefaultBootText;
    root.children.clear();
    root.isFolder = true;
    root.parent = nullptr;
    root.shortName.clear();
    root.data.clear();
    trailingBytes.clear();
    reservedBytes.clear();
    badClusters.clear();
    origin = {};
    savedBytes.clear();
    placedClusters.clear();
    labelSlots = {};
    savedLabel.clear();
    fatHead.clear();
    hardDiskVolume = false;
    defragmentAtSave = false;
    medium.reset();
    currentDosDateTime(root.date, root.time);
    setLabel(newLabel);
    buildBootSector(*this);
}

// Cuts to 11 characters, then raises a to z: "backup disk 1" becomes "BACKUP DISK". An unchanged
// label returns early and so keeps its old date and time.
void DiskImage::setLabel(std::u16string_view text) {
    std::u16string result(text.substr(0, kMaxLabelChars));
    for (char16_t& c : result) {
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
    }
    if (result == label)
        return;
    label = std::move(result);
    currentDosDateTime(labelDate, labelTime);
}

const CodePage& NamingOptions::oemPage() const {
    return codePage ? *codePage : CodePage::defaultPage();
}

// A long-name slot holds 13 UTF-16 units, so 13 units take one slot and 14 take two. An empty long
// name takes none.
uint32_t longNameSlots(size_t longNameUnits) {
    return uint32_t(ceilDiv(longNameUnits, kLongNameSlotUnits));
}

uint32_t directorySlots(const DiskEntry& entry) {
    // The 1 is the short-name entry, which follows the long-name slots on disk.
    return 1 + longNameSlots(entry.longName.size());
}

// For subfolders only, as a root has no dot entries. One file with a 20-unit long name makes 2 + 1
// + 2 = 5 entries, or 160 bytes; even an empty folder needs 64 and so occupies a cluster.
uint64_t directoryBytes(const DiskEntry& folder) {
    uint64_t entries = 2; // "." and ".."
    for (const auto& child : folder.children)
        entries += directorySlots(*child);
    return entries * kDirEntryBytes;
}

// Counts the folder's own directory and everything below it. Each file is rounded up by itself,
// since two files cannot share a cluster.
uint32_t DiskImage::folderClusters(const DiskEntry& folder) const {
    const uint32_t clusterBytes = format->clusterBytes();
    uint64_t clusters = ceilDiv(directoryBytes(folder), clusterBytes);
    for (const auto& child : folder.children) {
        clusters +=
            child->isFolder ? folderClusters(*child) : ceilDiv(fileSize(*child), clusterBytes);
    }
    return uint32_t(clusters);
}

// The result is a whole number of clusters, which lets convertImage divide it back without a
// remainder. It uses the current format, so the same tree may give another figure after setFormat.
uint64_t DiskImage::usedBytes() const {
    const uint32_t clusterBytes = format->clusterBytes();
    // A FAT32 root is a chain in the data area, unlike the fixed root before it.
    uint32_t clusters = format->rootEntries == 0 ? uint32_t(root.clusters.size()) : 0;
    for (const auto& child : root.children) {
        clusters += child->isFolder ? folderClusters(*child)
                                    : uint32_t(ceilDiv(fileSize(*child), clusterBytes));
    }
    return uint64_t(clusters) * clusterBytes;
}

uint64_t DiskImage::badBytes() const {
    return uint64_t(badClusters.size()) * format->clusterBytes();
}

uint64_t DiskImage::freeBytes() const {
    const uint64_t capacity = format->dataCapacityBytes();
    const uint64_t used = usedBytes() + badBytes();
    // The tree can outgrow the disk before it is saved; without this test the unsigned subtraction
    // would wrap to a huge free space.
    return used > capacity ? 0 : capacity - used;
}

uint32_t DiskImage::rootEntriesInUse() const {
    // The volume label takes a root directory entry of its own.
    uint32_t entries = label.empty() ? 0 : 1;
    for (const auto& child : root.children)
        entries += directorySlots(*child);
    return entries;
}

// Adds to the caller's totals, which must start at zero; folders themselves are not counted.
void tallyFiles(const DiskEntry& folder, uint64_t& count, uint64_t& bytes) {
    for (const auto& child : folder.children) {
        if (child->isFolder) {
            tallyFiles(*child, count, bytes);
        } else {
            count += 1;
            bytes += fileSize(*child);
        }
    }
}

std::u16string imagePath(const DiskEntry& entry) {
    if (!entry.parent)
        return u"\\";
    std::u16string path = imagePath(*entry.parent);
    // The root's path already ends in a backslash, so its children become "\NAME" and deeper
    // entries "\DIR\NAME".
    if (path.back() != u'\\')
        path += u'\\';
    path += entry.shortName;
    return path;
}

// Parents are plain pointers to where each folder lies now, so the links must be set again once a
// folder object has moved. The given folder's own parent is left as it is.
void fixParents(DiskEntry& folder) {
    for (auto& child : folder.children) {
        child->parent = &folder;
        if (child->isFolder)
            fixParents(*child);
    }
}

// Unpacks the bit fields without checking them, so a month of 0 or 15 can come out. Seconds are
// stored halved: time 0x6C45 gives 13:34 and 5 * 2 = 10 seconds.
DosDateTime decodeDosDateTime(uint16_t date, uint16_t time) {
    return {(date >> 9) + 1980, (date >> 5) & 15, date & 31,
            time >> 11,         (time >> 5) & 63, (time & 31) * 2};
}

bool isShownDosStamp(uint16_t date, uint16_t time) {
    const DosDateTime stamp = decodeDosDateTime(date, time);
    // Rejects an unset date and an impossible month or hour. Minutes, seconds and the length of
    // the month are not checked.
    return date != 0 && stamp.month >= 1 && stamp.month <= 12 && stamp.day != 0 && stamp.hour < 24;
}

void currentDosDateTime(uint16_t& date, uint16_t& time) {
    // A clock time that cannot be expressed as a DOS stamp gets the fixed fallback, so both
    // outputs are set either way.
    if (!localTimeToDos(std::time(nullptr), date, time)) {
        date = kFallbackDosDate;
        time = kFallbackDosTime;
    }
}

} // namespace kestrine
