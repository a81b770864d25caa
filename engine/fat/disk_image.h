// The in-memory FAT12 volume: the table of supported geometries, the tree of
// entries and the small counts every other component relies on.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fat/volume_origin.h"
#include "engine/media/image_buffer.h"

namespace kestrine {

class VolumeWindow;

inline constexpr uint32_t kSectorBytes = 512;        // the usual sector, and the boot sector's size
inline constexpr uint32_t kDirEntryBytes = 32;       // one FAT directory entry
inline constexpr uint16_t kFallbackDosDate = 0x0021; // 1 January 1980
inline constexpr uint16_t kFallbackDosTime = 0;      // midnight

// The name under which a layout outside the table is shown.
inline constexpr std::u16string_view kCustomFormatKey = u"custom";

// A FAT12 geometry: one row of the constant table, or the layout an image read
// from a file carries when it matches no row (then keyed "custom", with an empty
// description). Table rows are never created at run time; other objects hold
// pointers to them.
struct DiskFormat {
    std::u16string_view key;         // "1440", "720", ... or "custom"
    std::u16string_view description; // informational only; nothing reads it
    uint32_t totalSectors;
    uint8_t sectorsPerCluster;
    uint16_t rootEntries;
    uint8_t media;
    uint32_t sectorsPerFat; // bytes 22-23, or bytes 36-39 on FAT32
    uint16_t sectorsPerTrack;
    uint16_t heads;
    uint16_t reservedSectors = 1; // the boot sector and any sectors after it
    uint8_t fatCount = 2;
    uint32_t hiddenSectors = 0; // sectors before the volume on its medium
    // The total is stored in bytes 32-35 with 0 in bytes 19-20 even though it
    // would fit in 16 bits, as some formatters do; kept so the sector reads back
    // as it was. Totals above 65,535 always go to bytes 32-35.
    bool wideTotalSectors = false;
    uint16_t bytesPerSector = kSectorBytes; // 512, 1024, 2048 or 4096
    // The FAT32 fields of bytes 36-63, present when bytes 22-23 hold 0 sectors
    // per FAT. The active FAT (bits 0-3 of extFlags) is the one read when bit 7
    // turns mirroring off.
    bool fat32Fields = false;
    uint16_t extFlags = 0;
    uint16_t fsVersion = 0;
    uint32_t rootCluster = 0;
    uint16_t fsInfoSector = 0;
    uint16_t backupBootSector = 0;

    uint32_t clusterBytes() const { return uint32_t(sectorsPerCluster) * bytesPerSector; }
    // 64-bit: a FAT32 boot sector may claim up to 2^32 - 1 sectors per FAT.
    uint64_t fatStartSector(uint32_t copy) const {
        return reservedSectors + uint64_t(copy) * sectorsPerFat;
    }
    uint64_t rootStartSector() const { return fatStartSector(fatCount); }
    // A root that does not fill its last sector still takes all of it.
    uint32_t rootSectors() const {
        return (uint32_t(rootEntries) * kDirEntryBytes + bytesPerSector - 1) / bytesPerSector;
    }
    uint64_t dataStartSector() const { return rootStartSector() + rootSectors(); }
    // 0 for a layout whose data area would start past its end.
    uint32_t dataClusters() const {
        const uint64_t start = dataStartSector();
        return start >= totalSectors ? 0 : uint32_t((totalSectors - start) / sectorsPerCluster);
    }
    // 12, 16 or 32, by the count of data clusters as the FAT type is defined:
    // FAT12 below 4,085 clusters, FAT32 from 65,525.
    unsigned fatType() const {
        const uint32_t clusters = dataClusters();
        return clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    }
    // The FAT copy that is read: the active one when mirroring is off.
    uint32_t activeFat() const { return (fat32Fields && (extFlags & 0x80)) ? extFlags & 0x0F : 0; }
    uint64_t imageBytes() const { return uint64_t(totalSectors) * bytesPerSector; }
    uint64_t fatBytes() const { return uint64_t(sectorsPerFat) * bytesPerSector; }
    uint64_t dataCapacityBytes() const { return uint64_t(dataClusters()) * clusterBytes(); }
    bool isCustom() const { return key == kCustomFormatKey; }
    // Every value that reaches the disk is the same (key and description aside).
    bool sameLayout(const DiskFormat& other) const;
};

// The rows in their fixed order (lookups take the first match): the five
// classic geometries, then 160 KB, 180 KB, 320 KB, 1.68 MB DMF and the PC-98
// 2HD disk of 1,024-byte sectors.
const std::array<DiskFormat, 10>& diskFormats();

// Case-insensitive lookup by key; nullptr when no row matches ("custom" never does).
const DiskFormat* findFormat(std::u16string_view key);

// The default geometry of every blank image ("1440").
const DiskFormat& defaultFormat();

class CodePage;

// How names are made and shown. Each DiskImage holds its own; nothing in the
// engine keeps a process-wide setting. Long names and case bits already on an
// entry are kept and written back in either mode.
struct NamingOptions {
    // New names get a long name or case bits where their 8.3 form would lose
    // something, and names are shown as long names. False: 8.3 names only.
    bool longNames = true;
    // The OEM code page of the bytes 0x80-0xFF of 8.3 names and labels;
    // nullptr means CodePage::defaultPage() (437).
    const CodePage* codePage = nullptr;

    const CodePage& oemPage() const;
};

// Byte 12 of a directory entry: the 8.3 name is shown in lower case.
inline constexpr uint8_t kLowerCaseBase = 0x08;
inline constexpr uint8_t kLowerCaseExtension = 0x10;

// The attribute bits an entry keeps; the folder and label bits are not among them.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrArchive = 0x20;
inline constexpr uint8_t kKeptAttributes = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

inline constexpr size_t kMaxLongNameUnits = 255; // UTF-16 units of one long name
inline constexpr size_t kLongNameSlotUnits = 13; // UTF-16 units held by one slot

// The bytes of a whole layout as read or written. They never change once made,
// so copies of an image share them; they live in an ImageBuffer, so keeping a
// copy of a read image costs a few page faults rather than one for every page,
// which on virtual machines outweighs listing a few thousand entries.
class SavedBytes {
public:
    SavedBytes() = default;
    explicit SavedBytes(ImageBuffer&& buffer)
        : buffer_(std::make_shared<const ImageBuffer>(std::move(buffer))) {}
    explicit SavedBytes(std::span<const uint8_t> bytes) {
        ImageBuffer buffer(bytes.size());
        std::copy(bytes.begin(), bytes.end(), buffer.data());
        buffer_ = std::make_shared<const ImageBuffer>(std::move(buffer));
    }

    bool empty() const { return size() == 0; }
    size_t size() const { return buffer_ ? buffer_->size() : 0; }
    const uint8_t* begin() const { return buffer_ ? buffer_->data() : nullptr; }
    const uint8_t* end() const { return begin() + size(); }
    operator std::span<const uint8_t>() const { return {begin(), size()}; }
    void clear() { buffer_.reset(); }

private:
    std::shared_ptr<const ImageBuffer> buffer_;
};

// Where an entry's 32-byte slots (long-name slots, then its short entry) lay in
// its folder's directory when the disk was read or last saved, and what they
// held. A save that keeps entries in their slots leaves these bytes alone while
// the entry is unchanged.
struct DirectorySlots {
    uint32_t first = 0; // index of the first slot in the directory
    // The slots as on the disk, when they are held here; empty when they lie
    // in `source` or the entry has none.
    std::vector<uint8_t> bytes;
    // The reader leaves the slots where they lie in the bytes it read rather
    // than copying those of every entry: `count` slots from byte `offset` of
    // `source`. Kept as long as anything refers to them, so that an entry put
    // back by Undo still knows the bytes it came from.
    SavedBytes source;
    size_t offset = 0;
    uint32_t count = 0;
    // What the writer made of the entry then; an entry the writer still makes
    // into these bytes has not changed.
    std::vector<uint8_t> written;
    // `written` is to be worked out from the slots when a save asks: a command
    // that only reads never pays for it.
    bool writtenOnDemand = false;

    // The slots as on the disk; empty: the entry has none.
    std::span<const uint8_t> onDisk() const {
        if (source.empty())
            return bytes;
        const std::span<const uint8_t> all = source;
        const size_t length = size_t(count) * kDirEntryBytes;
        if (offset > all.size() || all.size() - offset < length)
            return {};
        return all.subspan(offset, length);
    }
    uint32_t slotCount() const { return uint32_t(onDisk().size() / kDirEntryBytes); }
    // Whether a save that keeps the entry in these slots may leave their bytes
    // as they are when the writer now makes `made` of it: the entry has not
    // changed since, or `made` is what the slots hold anyway.
    bool keepsBytesFor(std::span<const uint8_t> made) const;
};

// One file or folder. A folder owns its children; `parent` never owns.
struct DiskEntry {
    // 8.3 text form, empty for the root. Each character is the byte stored on the
    // disk (0-255); bytes 0x80-0xFF are decoded through the code page only where
    // names are shown or matched, so that they are written back unchanged.
    std::u16string shortName;
    // The VFAT long name (at most 255 UTF-16 units), empty when there is none.
    // Written before the short entry as long-name slots.
    std::u16string longName;
    uint8_t caseBits = 0;   // kLowerCaseBase, kLowerCaseExtension
    uint8_t attributes = 0; // kKeptAttributes only
    bool isFolder = false;
    uint16_t date = 0; // DOS date, local time
    uint16_t time = 0; // DOS time, local time
    // Creation and last-access stamps (bytes 13-19) as read from a disk, written
    // back unchanged. Entries made here have none: the writer then stamps the
    // creation with the modification stamp and leaves the access date 0.
    bool hasReadStamps = false;
    uint8_t createdTenths = 0; // 10 ms units, 0-199
    uint16_t createdTime = 0;
    uint16_t createdDate = 0;
    uint16_t accessedDate = 0;
    DiskEntry* parent = nullptr;
    std::vector<uint8_t> data; // files only
    // A file of a volume read through its medium: `data` stays empty, the bytes
    // lie in `clusters` there, and `sizeOnMedium` is its size. Read them with
    // readFileBytes; fileSize gives the size of any file.
    bool dataOnMedium = false;
    uint32_t sizeOnMedium = 0;
    // A file added from the host to a volume on its medium: its bytes stay in
    // the host file `hostPath` (absolute) until a save streams them in, and
    // `sizeOnHost` and `hostModified` (nanoseconds since 1970) are what the
    // file was when added, so that a file changed since is not half copied.
    std::u16string hostPath;
    uint32_t sizeOnHost = 0;
    int64_t hostModified = 0;
    std::vector<std::unique_ptr<DiskEntry>> children; // folders only, directory order
    // Where the file's data or the folder's directory lay on the disk it was read
    // from (or last saved to), in chain order; empty for entries made here. Saving
    // an image whose boot program is not ours keeps them there.
    std::vector<uint32_t> clusters;
    DirectorySlots slotsOnDisk;
    // Folders: the slot runs (first slot, count) that held entries when the disk
    // was read or last saved; a run no child holds any more is marked deleted.
    std::vector<std::pair<uint32_t, uint32_t>> entryRuns;
};

// The volume. One image belongs to one owner for its whole life; it is never copied.
// Views hold only pointers to its entries and must re-validate them before use.
struct DiskImage {
    // The geometry: a table row, or `customFormat` for a layout of its own.
    const DiskFormat* format = nullptr;
    DiskEntry root;
    std::u16string label; // at most 11 characters, no lower-case ASCII letters
    uint16_t labelDate = 0;
    uint16_t labelTime = 0;
    std::u16string oemName;
    std::u16string bootText;
    uint32_t serial = 0;
    bool ownBootSector = true;
    std::array<uint8_t, kSectorBytes> bootSector{};
    // Holds the layout when it is none of the rows; read through `format`.
    DiskFormat customFormat{};
    // Kept across resetBlank and load: they belong to the owner, not the disk.
    NamingOptions naming;
    // Whatever the file held after the sectors of its layout; written back after
    // them at every save. Empty for a blank image.
    std::vector<uint8_t> trailingBytes;
    // The reserved sectors after the boot sector as read (a loader's later
    // stages often live there); written back while the layout reserves exactly
    // as many. Empty for a blank image.
    std::vector<uint8_t> reservedBytes;
    // Clusters whose FAT entry marks them bad (0xFF7): never handed out,
    // never counted free, and marked again at every save. Empty for a
    // blank image and after a conversion.
    std::vector<uint32_t> badClusters;
    // The disk the volume was read from; a bare volume for a blank image.
    VolumeOrigin origin;
    // The bytes of the layout as read or last saved, for saves that change only
    // what an edit touches; empty for a blank image.
    SavedBytes savedBytes;
    // Clusters that entries of the tree lay on in savedBytes (by cluster number).
    std::vector<bool> placedClusters;
    // The root's label entry in savedBytes, and the label as read or last saved.
    DirectorySlots labelSlots;
    std::u16string savedLabel;
    // Bytes 0-2 of the FAT as read (the media byte and the reserved entries);
    // empty for a blank image, which gets the media byte and 0xFF 0xFF.
    std::vector<uint8_t> fatHead;
    // A FAT16 or FAT32 volume, or one found on a partitioned disk or in a VHD:
    // saved in place (saveVolumeInPlace), never converted to a floppy format.
    bool hardDiskVolume = false;
    // Where the files of a volume read through its window lie (see
    // DiskEntry::dataOnMedium); null for a volume held in memory.
    std::shared_ptr<const VolumeWindow> medium;
    // Set by defragment() on a volume on its medium, whose files are not in
    // memory to be laid out afresh: the next save moves every fragmented file
    // into one run of clusters that was free.
    bool defragmentAtSave = false;

    // A blank 1.44 MB volume with no label and our own boot sector.
    DiskImage();
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

    // Points `format` at the row with exactly this layout, or else at a copy of
    // it in `customFormat`, keyed "custom".
    void setFormat(const DiskFormat& layout);

    // Makes the image an empty volume of `format` with a fresh clock serial, the
    // default OEM string and boot text, and a rebuilt boot sector.
    void resetBlank(const DiskFormat& format, std::u16string_view label);

    // Cuts to 11 characters and upper-cases a-z only. Stamps the label with the
    // current time only when the resulting text differs from the current label.
    void setLabel(std::u16string_view text);

    // Data-area bytes taken by everything below the root (and by a FAT32 root's
    // own chain), in whole clusters.
    uint64_t usedBytes() const;

    // Clusters taken by a non-root folder: its own directory plus everything below.
    uint32_t folderClusters(const DiskEntry& folder) const;

    // Bytes in clusters marked bad.
    uint64_t badBytes() const;

    // dataClusters * clusterBytes - usedBytes - badBytes, never below 0.
    uint64_t freeBytes() const;

    // Directory entries the root's children take (long-name slots included),
    // plus one for a non-empty label.
    uint32_t rootEntriesInUse() const;
};

// The 32-byte directory entries one entry takes: its short entry and the
// long-name slots before it. Every count of directory space goes through here.
uint32_t directorySlots(const DiskEntry& entry);
uint32_t longNameSlots(size_t longNameUnits);

// The bytes of a non-root folder's directory: ".", ".." and every child's slots.
uint64_t directoryBytes(const DiskEntry& folder);

// The size of a file, whether its bytes are in memory or on the medium.
inline uint64_t fileSize(const DiskEntry& entry) {
    return entry.dataOnMedium       ? entry.sizeOnMedium
           : entry.hostPath.empty() ? entry.data.size()
                                    : entry.sizeOnHost;
}

// "%s holds a hard-disk volume, which cannot be converted to a floppy format"
// for a hard-disk volume, else empty text; `path` names the image file.
std::u16string hardDiskRefusal(const DiskImage& image, const std::u16string& path);

// Adds the number and total size of the files anywhere below `folder`.
void tallyFiles(const DiskEntry& folder, uint64_t& count, uint64_t& bytes);

// "\" for the root, otherwise "\A\B\NAME.EXT", in 8.3 names as held in
// `shortName` (byte codes, not decoded). See shownPath for what people see.
std::u16string imagePath(const DiskEntry& entry);

// Points every child's parent at its folder, recursively.
void fixParents(DiskEntry& folder);

// The local clock as a DOS date and time; 0x0021/0 when it cannot be converted.
void currentDosDateTime(uint16_t& date, uint16_t& time);

// The fields of a DOS date and time, as packed in a directory entry.
struct DosDateTime {
    int year;   // 1980-2107
    int month;  // 1-12 when valid
    int day;    // 1-31 when valid
    int hour;   // 0-23 when valid
    int minute; // 0-59 when valid
    int second; // 0-58 (two-second steps) when valid
};
DosDateTime decodeDosDateTime(uint16_t date, uint16_t time);

// False for the stamps that are shown as no time at all: a date of 0, a month
// outside 1-12, day 0 or hour 24 and above.
bool isShownDosStamp(uint16_t date, uint16_t time);

// ASCII-only case folding, the engine's one notion of "same name".
char16_t foldAscii(char16_t c);
bool sameNameIgnoringCase(std::u16string_view a, std::u16string_view b);

} // namespace kestrine
