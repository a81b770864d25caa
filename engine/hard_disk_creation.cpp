/*
 * Turns a typed size and a set of options into a new disk image file, writing out only the few
 * sectors that hold metadata. createHardDiskImage checks the name, the label and the plan before
 * it touches the host. diskContents then lists the boot, FSInfo, FAT and label sectors by disk
 * sector number, and these become byte regions of one sparse file, followed by the footer for a
 * VHD. The regions only point at those bytes, so the bytes must live until the file is written.
 * parseDiskSize shares no state with the rest.
 */
#include "engine/hard_disk_creation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <random>
#include <vector>

#include "engine/fat/boot_sector.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/disk_layout.h"
#include "engine/fat/volume_label.h"
#include "engine/hard_disk_layout.h"
#include "engine/host/host_files.h"
#include "engine/host/sparse_file.h"
#include "engine/image_opening.h"
#include "engine/media/master_boot_record.h"
#include "engine/media/vhd_footer.h"

namespace kestrine {

namespace {

using Sector = std::array<uint8_t, 512>;

constexpr std::u16string_view kOemName = u"KESTRINE";
constexpr std::u16string_view kBootText = u"Non-system disk\r\nPress any key to reboot\r\n";

void put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// The label's 11 bytes as typed text is stored, or empty for none.
bool labelBytes(std::u16string_view typed, std::u16string& label, std::u16string& message) {
    // setLabelText works on a disk image, so an empty throwaway one takes the typed text and gives
    // back its stored form.
    DiskImage scratch;
    if (!setLabelText(scratch, typed, message))
        return false;
    message.clear();
    label = scratch.label;
    return true;
}

Sector volumeBootSector(const DiskFormat& layout, std::u16string_view label) {
    BootSector sector{};
    stampSavedFields(sector, layout, clockSerial(), label, true);
    const unsigned type = layout.fatType();
    uint8_t* bytes = sector.data();
    for (size_t i = 0; i < boot::kOemBytes; ++i)
        bytes[boot::kOem + i] = uint8_t(kOemName[i]);
    // Set before the FAT32 branch, which carries it along when the extended fields move. 0x80 is
    // the BIOS number of the first hard disk.
    bytes[boot::kDriveNumber] = 0x80;
    if (type == 32) {
        // The FAT32 block puts its own fields where the FAT16 one has the
        // extended fields; those move up by 28 bytes.
        std::array<uint8_t, 26> extended{};
        // The 26 bytes are drive number, reserved byte, signature, serial, label and type text (1
        // + 1 + 1 + 4 + 11 + 8). They are copied out first because the fill below clears the place
        // they came from.
        std::copy(bytes + boot::kDriveNumber, bytes + boot::kDriveNumber + 26, extended.begin());
        std::fill(bytes + boot::kSectorsPerFat32, bytes + boot::kFat32BootProgram, uint8_t(0));
        std::copy(extended.begin(), extended.end(), bytes + boot::kDriveNumber + boot::kFat32Shift);
        std::copy_n("FAT32   ", 8, bytes + boot::kFileSystemType + boot::kFat32Shift);
        // A zero 16-bit count tells a FAT driver to read the 32-bit count instead.
        put16(bytes + boot::kSectorsPerFat, 0);
        put32(bytes + boot::kSectorsPerFat32, layout.sectorsPerFat);
        put16(bytes + boot::kExtFlags, layout.extFlags);
        put16(bytes + boot::kFsVersion, layout.fsVersion);
        put32(bytes + boot::kRootCluster, layout.rootCluster);
        put16(bytes + boot::kFsInfoSector, layout.fsInfoSector);
        put16(bytes + boot::kBackupBootSector, layout.backupBootSector);
    } else if (type == 16) {
        std::copy_n("FAT16   ", 8, bytes + boot::kFileSystemType);
    }
    writeOwnBootProgram(sector, type == 32, kBootText);
    Sector result;
    std::copy(sector.begin(), sector.end(), result.begin());
    return result;
}

Sector fsInfoSector(const DiskFormat& layout) {
    Sector sector{};
    put32(&sector[0], 0x41615252);
    put32(&sector[484], 0x61417272);
    // The root directory takes the first cluster; the search starts after it.
    put32(&sector[488], layout.dataClusters() - 1);
    put32(&sector[492], layout.rootCluster + 1);
    // Stored low byte first, this leaves 55 AA in the last two bytes, 510 and 511.
    put32(&sector[508], 0xAA550000);
    return sector;
}

// Entries 0 and 1 stand for no cluster: the first holds the media byte under set bits, the second
// an end mark. With media 0xF8, FAT12 gets the bytes F8 FF FF, which unpack to 0xFF8 and 0xFFF.
// The zeros that follow mean free clusters, so the other sectors of a new FAT need no writing.
Sector firstFatSector(const DiskFormat& layout) {
    Sector sector{};
    switch (layout.fatType()) {
    case 12:
        sector[0] = layout.media;
        sector[1] = sector[2] = 0xFF;
        break;
    case 16:
        put16(&sector[0], uint16_t(0xFF00 | layout.media));
        put16(&sector[2], 0xFFFF);
        break;
    default:
        put32(&sector[0], 0x0FFFFF00 | layout.media);
        put32(&sector[4], 0x0FFFFFFF);
        put32(&sector[8], 0x0FFFFFF8); // the root directory's one cluster
        break;
    }
    return sector;
}

// Attribute 0x08 marks the entry as the volume label; its cluster and size stay 0. The name field
// has no length, so a short label is padded with spaces. One clock reading serves all the stamps,
// so they agree.
Sector labelEntrySector(std::u16string_view label) {
    Sector sector{};
    for (size_t i = 0; i < 11; ++i)
        sector[i] = i < label.size() ? uint8_t(label[i] & 0xFF) : uint8_t(' ');
    sector[11] = 0x08;
    uint16_t date = 0;
    uint16_t time = 0;
    localTimeToDos(std::time(nullptr), date, time);
    put16(&sector[14], time);
    put16(&sector[16], date);
    put16(&sector[18], date);
    put16(&sector[22], time);
    put16(&sector[24], date);
    return sector;
}

// Everything a new disk holds that is not zeros, sector by sector.
struct DiskContents {
    std::vector<std::pair<uint64_t, Sector>> sectors; // by sector number on the disk
    std::vector<uint8_t> footer;

    void put(uint64_t sector, const Sector& bytes) { sectors.emplace_back(sector, bytes); }
};

DiskContents diskContents(const HardDiskPlan& plan, std::u16string_view label) {
    DiskContents contents;
    const DiskFormat& layout = plan.layout;
    const uint64_t start = plan.volumeStart;
    // A bare volume starts at sector 0, where its own boot sector goes instead.
    if (plan.partitioned) {
        contents.put(0, masterBootRecord(plan.partition, plan.diskSignature));
    }
    // Built once and used twice on FAT32: the serial comes from the clock, so a second build could
    // give the backup a different one.
    const Sector boot = volumeBootSector(layout, label);
    contents.put(start, boot);
    // With the volume at sector 63, FSInfo at 1 and the backup at 6, these land on disk sectors
    // 64, 69 and 70.
    if (layout.fat32Fields) {
        const Sector info = fsInfoSector(layout);
        contents.put(start + layout.fsInfoSector, info);
        contents.put(start + layout.backupBootSector, boot);
        contents.put(start + layout.backupBootSector + 1u, info);
    }
    const Sector fat = firstFatSector(layout);
    for (uint32_t copy = 0; copy < layout.fatCount; ++copy)
        contents.put(start + layout.fatStartSector(copy), fat);
    // Without a label the root stays all zeros, which reads as an empty directory.
    if (!label.empty()) {
        // FAT32 keeps its root in the first data cluster.
        const uint64_t root =
            layout.fat32Fields ? layout.dataStartSector() : layout.rootStartSector();
        contents.put(start + root, labelEntrySector(label));
    }
    return contents;
}

} // namespace

bool parseDiskSize(std::u16string_view text, uint64_t& bytes, std::u16string& message) {
    // Set up front so that every refusal below carries it; success clears it. A refusal leaves
    // `bytes` as it was.
    message = formatText(u"Not a size: %s (use a number with K, M, G or T)", text);
    std::string plain;
    for (char16_t c : text) {
        // Checked before the cast to char, which would otherwise turn U+0131 into the digit 1.
        if (c > 0x7F)
            return false;
        plain += char(c);
    }
    uint64_t unit = 1;
    static constexpr std::string_view kUnits = "KMGT";
    if (!plain.empty()) {
        const size_t index =
            kUnits.find(char(std::toupper(static_cast<unsigned char>(plain.back()))));
        if (index != std::string_view::npos) {
            unit = uint64_t(1) << (10 * (index + 1));
            plain.pop_back();
        }
    }
    // Digits with at most one point, and a fraction only with a unit.
    const size_t point = plain.find('.');
    const std::string whole = plain.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : plain.substr(point + 1);
    auto digitsOnly = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // An empty string passes digitsOnly, so ".5G" and "1." need their own tests. A second point
    // ends up in the fraction and fails there. The length limits keep std::stoull from
    // overflowing.
    if (whole.empty() || !digitsOnly(whole) || !digitsOnly(fraction) ||
        (point != std::string::npos && (fraction.empty() || unit == 1)) || whole.size() > 15 ||
        fraction.size() > 6)
        return false;
    const uint64_t wholeValue = std::stoull(whole);
    // Holds the whole part below 2^63, which leaves room for the fraction, always less than one
    // unit.
    if (wholeValue > (~uint64_t(0) >> 1) / unit)
        return false;
    uint64_t value = wholeValue * unit;
    if (!fraction.empty()) {
        // For 1.5G the scale is 10 and the fraction adds 5 * 1073741824 / 10 = 536870912 bytes.
        uint64_t scale = 1;
        for (size_t i = 0; i < fraction.size(); ++i)
            scale *= 10;
        // Exact for the fractions people type (1.5G, 0.25M); six digits of
        // fraction times a terabyte still fit in 64 bits.
        value += std::stoull(fraction) * unit / scale;
    }
    // Catches "0" and also fractions cut to nothing: 0.0001K is 1 * 1024 / 10000 = 0.
    if (value == 0)
        return false;
    bytes = value;
    message.clear();
    return true;
}

bool createHardDiskImage(const std::u16string& path, const HardDiskOptions& options,
                         std::u16string& message) {
    if (!options.replaceExisting && hostItemKind(path) != HostItemKind::Missing) {
        message = formatText(u"%s already exists", path);
        return false;
    }
    std::u16string label;
    if (!labelBytes(options.label, label, message))
        return false;
    HardDiskPlan plan;
    if (!planHardDisk(options, plan, message))
        return false;
    const DiskContents contents = diskContents(plan, label);
    std::vector<HostFileRegion> regions;
    regions.reserve(contents.sectors.size() + 1);
    // Bound by reference, so each span points into `contents` and not at a copy that ends with the
    // loop pass.
    for (const auto& [sector, bytes] : contents.sectors)
        regions.push_back({sector * 512, std::span<const uint8_t>(bytes)});
    uint64_t fileBytes = options.sizeBytes;
    // Declared outside the branch because its region still points here when the file is written.
    std::vector<uint8_t> footer;
    if (options.vhd) {
        footer = fixedVhdFooter(options.sizeBytes);
        // The footer goes at the old end of the file, so its region is added before the size
        // grows.
        regions.push_back({fileBytes, footer});
        fileBytes += footer.size();
    }
    return createSparseHostFile(path, fileBytes, regions,
                                options.replaceExisting ? SparseFileMode::ReplaceExisting
                                                        : SparseFileMode::CreateOnly,
                                message);
}

} // namespace kestrine
