#include "engine/media/partition_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "engine/host/host_files.h"
#include "engine/media/image_file.h"
#include "engine/media/little_endian.h"

namespace kestrine {

namespace {

// The master boot record and each extended boot record.
constexpr size_t kTableOffset = 446; // four 16-byte entries
constexpr size_t kEntryBytes = 16;
constexpr size_t kEntryCount = 4;
constexpr size_t kEntryStatus = 0;      // 1 byte: 0x80 active, 0x00 not
constexpr size_t kEntryType = 4;        // 1 byte
constexpr size_t kEntryFirstSector = 8; // 4 bytes, relative to the table's base
constexpr size_t kEntrySectors = 12;    // 4 bytes
constexpr uint8_t kStatusActive = 0x80;
constexpr uint8_t kStatusInactive = 0x00;
constexpr uint8_t kTypeGptProtective = 0xEE;
constexpr size_t kSignature = 510; // 55 AA
// Linux gives up after as many partitions; a longer chain is hostile.
constexpr unsigned kMaxLogicalPartitions = 256;

// A FAT boot sector's BIOS parameter block, enough to tell a volume that starts
// at sector 0 from a partition table.
constexpr size_t kBpbBytesPerSector = 11;    // 2 bytes
constexpr size_t kBpbSectorsPerCluster = 13; // 1 byte
constexpr size_t kBpbReservedSectors = 14;   // 2 bytes
constexpr size_t kBpbFatCount = 16;          // 1 byte
constexpr size_t kBpbTotalSectors16 = 19;    // 2 bytes
constexpr size_t kBpbMedia = 21;             // 1 byte
constexpr size_t kBpbSectorsPerFat16 = 22;   // 2 bytes
constexpr size_t kBpbTotalSectors32 = 32;    // 4 bytes
constexpr size_t kBpbSectorsPerFat32 = 36;   // 4 bytes, FAT32 only
constexpr uint8_t kJumpShort = 0xEB;
constexpr uint8_t kJumpNear = 0xE9;

// The 512-byte footer of a VHD (big-endian fields), and what other formats
// start with.
constexpr size_t kVhdFooterBytes = 512;
constexpr std::string_view kVhdCookie = "conectix";
constexpr std::string_view kVhdDynamicCookie =
    "cxsparse";                     // the header after a dynamic disk's first footer copy
constexpr size_t kVhdDiskType = 60; // 4 bytes
constexpr uint32_t kVhdFixed = 2;
constexpr uint32_t kVhdDynamic = 3;
constexpr uint32_t kVhdDifferencing = 4;
constexpr std::string_view kGptSignature = "EFI PART"; // at the start of sector 1
constexpr std::string_view kQcowMagic = "QFI\xfb";
constexpr size_t kQcowVersion = 4; // 4 bytes, big-endian
constexpr std::string_view kVmdkSparseMagic = "KDMV";
constexpr std::string_view kVmdkDescriptor = "# Disk DescriptorFile";
constexpr std::string_view kVdiText = "<<< ";
constexpr size_t kVdiSignature = 0x40; // 4 bytes, little-endian
constexpr uint32_t kVdiSignatureValue = 0xBEDA107F;

uint32_t be32(std::span<const uint8_t> bytes, size_t offset) {
    return (uint32_t(bytes[offset]) << 24) | (uint32_t(bytes[offset + 1]) << 16) |
           (uint32_t(bytes[offset + 2]) << 8) | uint32_t(bytes[offset + 3]);
}

bool startsWith(std::span<const uint8_t> bytes, size_t offset, std::string_view text) {
    return bytes.size() >= offset + text.size() &&
           std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

bool hasSignature(std::span<const uint8_t> sector) {
    return sector.size() >= kTableSectorBytes && sector[kSignature] == 0x55 &&
           sector[kSignature + 1] == 0xAA;
}

bool isPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Sector 0 of a FAT volume: a jump and a BIOS parameter block whose values a
// formatter could have written. An MBR's boot code does not pass this.
bool looksLikeFatBootSector(std::span<const uint8_t> sector) {
    if (sector.size() < kTableSectorBytes || (sector[0] != kJumpShort && sector[0] != kJumpNear))
        return false;
    const uint16_t bytesPerSector = le16(sector, kBpbBytesPerSector);
    const uint8_t media = sector[kBpbMedia];
    const uint32_t total16 = le16(sector, kBpbTotalSectors16);
    const uint32_t total32 = le32(sector, kBpbTotalSectors32);
    const uint32_t fat16 = le16(sector, kBpbSectorsPerFat16);
    const uint32_t fat32 = le32(sector, kBpbSectorsPerFat32);
    return bytesPerSector >= 512 && bytesPerSector <= 4096 && isPowerOfTwo(bytesPerSector) &&
           isPowerOfTwo(sector[kBpbSectorsPerCluster]) && le16(sector, kBpbReservedSectors) != 0 &&
           sector[kBpbFatCount] != 0 && (media == 0xF0 || media >= 0xF8) &&
           (total16 != 0 || total32 != 0) && (fat16 != 0 || fat32 != 0);
}

struct TableEntry {
    uint8_t status = 0;
    uint8_t type = 0;
    uint32_t firstSector = 0;
    uint32_t sectorCount = 0;

    bool empty() const { return type == 0 || sectorCount == 0; }
};

TableEntry tableEntry(std::span<const uint8_t> sector, size_t index) {
    const size_t at = kTableOffset + index * kEntryBytes;
    return {sector[at + kEntryStatus], sector[at + kEntryType],
            le32(sector, at + kEntryFirstSector), le32(sector, at + kEntrySectors)};
}

// Boot flags that are all 0x00 or 0x80 and at least one entry in use: what every
// partitioner writes, and what the code and text of a floppy's boot sector in
// the same bytes almost never are.
bool looksLikePartitionTable(std::span<const uint8_t> sector) {
    if (!hasSignature(sector))
        return false;
    bool used = false;
    for (size_t i = 0; i < kEntryCount; ++i) {
        const TableEntry entry = tableEntry(sector, i);
        if (entry.status != kStatusActive && entry.status != kStatusInactive)
            return false;
        used = used || !entry.empty();
    }
    return used;
}

bool shellSafe(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           std::u16string_view(u"_-.,/+:@%=").find(c) != std::u16string_view::npos;
}

// The path as a shell word, so that the advice can be pasted.
std::u16string shellWord(const std::u16string& path) {
    if (!path.empty() && std::all_of(path.begin(), path.end(), shellSafe))
        return path;
    std::u16string quoted = u"'";
    for (char16_t c : path)
        quoted += c == u'\'' ? std::u16string(u"'\\''") : std::u16string(1, c);
    return quoted + u"'";
}

// Where the raw copy of `path` may go: beside it, named .img, or -raw.img,
// -raw-2.img, ... when that name is taken (or is the image itself), so that
// the command given never overwrites a file.
std::u16string rawCopyPath(const std::u16string& path) {
    const size_t slash = path.rfind(u'/');
    const size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind(u'.');
    const bool hasExtension = dot != std::u16string::npos && dot > nameStart;
    const std::u16string stem = hasExtension ? path.substr(0, dot) : path;
    std::u16string candidate = stem + u".img";
    for (unsigned n = 1; candidate == path || hostItemKind(candidate) != HostItemKind::Missing;
         ++n) {
        candidate = n == 1 ? stem + u"-raw.img" : formatText(u"%s-raw-%u.img", stem, n);
        if (n > 1000) // a folder full of copies: leave the choice to the user
            return stem + u"-raw-N.img";
    }
    return candidate;
}

std::u16string refusedFormat(const ImageFile& file, std::u16string_view format,
                             std::u16string_view aside) {
    const std::u16string& path = file.shownPath();
    return formatText(u"%s is %s, which Kestrine does not read%s; make a raw image of it with: "
                      u"qemu-img convert -O raw %s %s",
                      path, std::u16string(format), std::u16string(aside), shellWord(path),
                      shellWord(rawCopyPath(path)));
}

// The formats that wrap a disk rather than being one, from the first sector.
bool refuseContainer(const ImageFile& file, std::span<const uint8_t> head,
                     std::u16string& message) {
    if (startsWith(head, 0, kQcowMagic)) {
        const bool qcow2 = head.size() >= kQcowVersion + 4 && be32(head, kQcowVersion) >= 2;
        message = refusedFormat(file, qcow2 ? u"a qcow2 image" : u"a qcow image", u"");
        return true;
    }
    if (startsWith(head, 0, kVmdkSparseMagic) || startsWith(head, 0, kVmdkDescriptor)) {
        message = refusedFormat(file, u"a VMDK image", u"");
        return true;
    }
    if (startsWith(head, 0, kVdiText) ||
        (head.size() >= kVdiSignature + 4 && le32(head, kVdiSignature) == kVdiSignatureValue)) {
        message = refusedFormat(file, u"a VirtualBox VDI image", u"");
        return true;
    }
    if (startsWith(head, 0, kVhdCookie)) {
        // Dynamic and differencing disks carry a copy of their footer first; a
        // fixed disk starts with the disk itself.
        const uint32_t type = head.size() >= kVhdDiskType + 4 ? be32(head, kVhdDiskType) : 0;
        message =
            refusedFormat(file, type == kVhdDifferencing ? u"a differencing VHD" : u"a dynamic VHD",
                          u" (it reads fixed VHDs)");
        return true;
    }
    return false;
}

class TableReader {
public:
    TableReader(const ImageFile& file, Medium& medium) : file_(file), medium_(medium) {}

    bool read(std::span<const uint8_t> mbr, std::u16string& message) {
        for (size_t i = 0; i < kEntryCount; ++i) {
            const TableEntry entry = tableEntry(mbr, i);
            if (entry.empty())
                continue;
            medium_.partitions.push_back(partitionOf(unsigned(i + 1), entry, 0));
        }
        // Every extended slot's chain, as Linux reads them; DOS makes one.
        const std::vector<Partition> primaries = medium_.partitions;
        for (const Partition& primary : primaries) {
            if (primary.isExtended() && !readChain(primary, message))
                return false;
        }
        findProblems();
        return true;
    }

private:
    static Partition partitionOf(unsigned number, const TableEntry& entry, uint64_t base) {
        Partition partition;
        partition.number = number;
        partition.type = entry.type;
        partition.active = entry.status == kStatusActive;
        partition.firstSector = base + entry.firstSector;
        partition.sectorCount = entry.sectorCount;
        return partition;
    }

    uint64_t diskSectors() const { return medium_.diskBytes / kTableSectorBytes; }

    void chainNotice(const Partition& extended, std::u16string_view what, uint64_t sector) {
        medium_.notices.push_back(formatText(
            u"%s: the chain of logical partitions in partition %u %s at sector %llu; the "
            u"partitions after it are ignored",
            file_.shownPath(), extended.number, std::u16string(what), sector));
    }

    // The extended boot records, each a table whose data entries are relative
    // to itself and whose link is relative to the extended partition. The chain
    // must move forward inside its partition, which also ends any loop.
    bool readChain(const Partition& extended, std::u16string& message) {
        std::array<uint8_t, kTableSectorBytes> sector{};
        uint64_t record = extended.firstSector;
        std::vector<uint64_t> visited;
        for (;;) {
            if (visited.size() >= kMaxLogicalPartitions ||
                nextLogical_ >= 5 + kMaxLogicalPartitions) {
                chainNotice(extended, u"holds more than 256 links", record);
                return true;
            }
            if (record >= diskSectors()) {
                chainNotice(extended, u"runs past the end of the disk", record);
                return true;
            }
            if (!file_.read(record * kTableSectorBytes, sector, message))
                return false;
            if (!hasSignature(sector)) {
                chainNotice(extended, u"finds no partition table", record);
                return true;
            }
            visited.push_back(record);
            for (size_t i = 0; i < kEntryCount; ++i) {
                const TableEntry entry = tableEntry(sector, i);
                if (entry.empty() || isExtendedPartitionType(entry.type))
                    continue;
                Partition logical = partitionOf(nextLogical_, entry, record);
                // The last two slots of an extended record often hold garbage;
                // Linux takes them only when they fit in the extended partition.
                if (i >= 2 && (logical.firstSector < extended.firstSector ||
                               logical.endSector() > extended.endSector()))
                    continue;
                ++nextLogical_;
                logical.container = extended.number;
                if (entry.firstSector == 0)
                    logical.problem = u"it starts on its own partition table";
                medium_.partitions.push_back(std::move(logical));
            }
            std::optional<TableEntry> link;
            for (size_t i = 0; i < kEntryCount && !link; ++i) {
                const TableEntry entry = tableEntry(sector, i);
                if (!entry.empty() && isExtendedPartitionType(entry.type))
                    link = entry;
            }
            if (!link)
                return true;
            const uint64_t next = extended.firstSector + link->firstSector;
            if (next <= record) {
                const bool loops = std::find(visited.begin(), visited.end(), next) != visited.end();
                chainNotice(extended, loops ? u"loops back" : u"goes backwards", next);
                return true;
            }
            if (next >= extended.endSector()) {
                chainNotice(extended, u"leaves its extended partition", next);
                return true;
            }
            record = next;
        }
    }

    static void setProblem(Partition& partition, std::u16string problem) {
        if (partition.problem.empty())
            partition.problem = std::move(problem);
    }

    void findProblems() {
        std::vector<Partition>& all = medium_.partitions;
        for (Partition& partition : all) {
            if (partition.firstSector == 0)
                setProblem(partition, u"it starts on the partition table");
            if (partition.endSector() > diskSectors())
                setProblem(partition,
                           formatText(u"it ends past the end of the %s (at sector %llu of %llu)",
                                      std::u16string(medium_.vhd ? u"disk" : u"file"),
                                      partition.endSector(), diskSectors()));
            if (partition.container != 0) {
                const Partition& extended = *medium_.find(partition.container);
                if (partition.firstSector < extended.firstSector ||
                    partition.endSector() > extended.endSector())
                    setProblem(partition, formatText(u"it lies outside its extended partition %u",
                                                     partition.container));
            }
        }
        for (size_t a = 0; a < all.size(); ++a) {
            for (size_t b = a + 1; b < all.size(); ++b) {
                Partition& first = all[a];
                Partition& second = all[b];
                // A logical partition lies inside its own extended partition,
                // and extended partitions only hold tables.
                if ((first.isExtended() && second.isExtended()) ||
                    second.container == first.number || first.container == second.number)
                    continue;
                if (first.firstSector < second.endSector() &&
                    second.firstSector < first.endSector()) {
                    setProblem(first, formatText(u"it overlaps partition %u", second.number));
                    setProblem(second, formatText(u"it overlaps partition %u", first.number));
                }
            }
        }
    }

    const ImageFile& file_;
    Medium& medium_;
    unsigned nextLogical_ = 5;
};

} // namespace

bool isFatPartitionType(uint8_t type) {
    switch (type & 0xEF) { // the hidden forms set 0x10
    case 0x01:             // FAT12
    case 0x04:             // FAT16 below 32 MB
    case 0x06:             // FAT16
    case 0x0B:             // FAT32
    case 0x0C:             // FAT32, LBA
    case 0x0E:             // FAT16, LBA
        return true;
    default:
        return false;
    }
}

bool isExtendedPartitionType(uint8_t type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

const Partition* Medium::find(unsigned number) const {
    for (const Partition& partition : partitions) {
        if (partition.number == number)
            return &partition;
    }
    return nullptr;
}

bool readMedium(const ImageFile& file, Medium& medium, std::u16string& message) {
    medium = Medium{};
    medium.diskBytes = file.size();
    // The first two sectors (or what the file has of them) and the last.
    std::array<uint8_t, 2 * kTableSectorBytes> start{};
    const std::span<uint8_t> head(start.data(),
                                  size_t(std::min<uint64_t>(file.size(), start.size())));
    if (!file.read(0, head, message))
        return false;
    const std::span<const uint8_t> first =
        head.first(std::min<size_t>(head.size(), kTableSectorBytes));
    const std::span<const uint8_t> second = head.subspan(first.size());
    if (refuseContainer(file, first, message))
        return false;
    if (startsWith(second, 0, kVhdDynamicCookie)) {
        message = refusedFormat(file, u"a dynamic VHD", u" (it reads fixed VHDs)");
        return false;
    }
    if (file.size() >= kTableSectorBytes + kVhdFooterBytes) {
        std::array<uint8_t, kVhdFooterBytes> footer{};
        if (!file.read(file.size() - kVhdFooterBytes, footer, message))
            return false;
        if (startsWith(footer, 0, kVhdCookie)) {
            const uint32_t type = be32(footer, kVhdDiskType);
            if (type == kVhdDynamic || type == kVhdDifferencing) {
                message = refusedFormat(
                    file, type == kVhdDifferencing ? u"a differencing VHD" : u"a dynamic VHD",
                    u" (it reads fixed VHDs)");
                return false;
            }
            if (type != kVhdFixed) {
                message =
                    formatText(u"%s is a VHD of unknown disk type %u", file.shownPath(), type);
                return false;
            }
            medium.vhd = true;
            medium.diskBytes = file.size() - kVhdFooterBytes;
        }
    }

    // A volume that starts at sector 0 may carry 55 AA and bytes that pass for
    // a table; its boot sector decides first, as Linux decides.
    if (first.size() < kTableSectorBytes || looksLikeFatBootSector(first))
        return true;
    bool protective = false;
    if (hasSignature(first)) {
        for (size_t i = 0; i < kEntryCount; ++i)
            protective = protective || tableEntry(first, i).type == kTypeGptProtective;
    }
    if (protective ||
        (medium.diskBytes >= 2 * kTableSectorBytes && startsWith(second, 0, kGptSignature))) {
        message = formatText(u"%s has a GUID partition table (GPT), which Kestrine does not "
                             u"read; it reads disks with an MBR partition table",
                             file.shownPath());
        return false;
    }
    if (!looksLikePartitionTable(first))
        return true;
    medium.layout = MediumLayout::Partitioned;
    TableReader reader(file, medium);
    if (!reader.read(first, message))
        return false;
    std::stable_sort(medium.partitions.begin(), medium.partitions.end(),
                     [](const Partition& a, const Partition& b) { return a.number < b.number; });
    return true;
}

} // namespace kestrine
