/*
 * Opens the FAT volume of a disk image, whether the volume fills the image or lies in one of its
 * partitions, and words the messages when there is none to open. openVolume() has readMedium()
 * find the layout; for a partitioned medium it lists the partitions, lets choosePartition() pick
 * one and loads just that stretch of the file. What was found is recorded in the image's origin
 * once loading has succeeded. load() does the same from a path, for callers that name no
 * partition.
 */
#include "engine/image_opening.h"

#include <algorithm>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/volume_origin.h"
#include "engine/fat/volume_summary.h"
#include "engine/host/host_files.h"
#include "engine/media/image_file.h"
#include "engine/media/partition_table.h"

namespace kestrine {

namespace {

// The partitions with their volumes' types and labels, read from each FAT
// partition's boot sector and root directory only.
std::vector<ListedPartition> listPartitions(const std::shared_ptr<const ImageFile>& file,
                                            const Medium& medium) {
    std::vector<ListedPartition> listed;
    for (const Partition& partition : medium.partitions) {
        ListedPartition entry;
        entry.partition = partition;
        // A partition with a known problem is not read at all. It is still listed, as is one whose
        // summary cannot be read, so that messages and the origin show the whole table.
        if (partition.isFat() && partition.problem.empty()) {
            VolumeSummary summary;
            // An unreadable summary is no error here; if this partition is the one chosen,
            // loadVolume() reports what is wrong.
            std::u16string ignored;
            if (readVolumeSummary(VolumeWindow(file, partition.offset(), partition.bytes()),
                                  summary, ignored)) {
                entry.fatType = summary.fatType;
                entry.label = summary.label;
            }
        }
        listed.push_back(std::move(entry));
    }
    return listed;
}

// "1: FAT32 2.0 GB "SYSTEM"", or the type where the volume could not be read.
std::u16string volumeName(const ListedPartition& entry) {
    std::u16string text = formatText(u"%u: ", entry.partition.number);
    text += entry.fatType != 0 ? formatText(u"FAT%u", entry.fatType)
                               : partitionTypeText(entry.partition.type);
    text += u" " + formatDiskSize(entry.partition.bytes());
    if (!entry.label.empty())
        text += u" \"" + entry.label + u"\"";
    return text;
}

// "partition 1 is 0x83 (100 MB)", with why a FAT partition cannot be opened.
std::u16string whatIsThere(const Partition& partition) {
    std::u16string text =
        formatText(u"partition %u is %s (%s)", partition.number, partitionTypeText(partition.type),
                   formatDiskSize(partition.bytes()));
    if (partition.isExtended())
        text += u", an extended partition";
    else if (partition.isFat() && !partition.problem.empty())
        text += u" but " + partition.problem;
    return text;
}

// The separator goes in front of each part once there is text: "5" and "6" with ", " give "5, 6".
std::u16string joined(const std::vector<std::u16string>& parts, std::u16string_view separator) {
    std::u16string text;
    for (const std::u16string& part : parts)
        text += (text.empty() ? u"" : std::u16string(separator)) + part;
    return text;
}

// The partition to open, or nullptr with the message that says why none is.
const ListedPartition* choosePartition(const std::vector<ListedPartition>& listed, unsigned number,
                                       const std::u16string& path, std::u16string& message) {
    // No partition was named, so the choice must be unambiguous. FAT partitions with a problem
    // count too: one sound and one damaged still ask the user to choose, rather than quietly
    // opening the sound one.
    if (number == kOnlyVolume) {
        std::vector<const ListedPartition*> fat;
        for (const ListedPartition& entry : listed) {
            if (entry.partition.isFat())
                fat.push_back(&entry);
        }
        if (fat.empty()) {
            std::vector<std::u16string> there;
            for (const ListedPartition& entry : listed)
                there.push_back(whatIsThere(entry.partition));
            message = formatText(u"%s holds no FAT volume: %s", path, joined(there, u"; "));
            return nullptr;
        }
        if (fat.size() > 1) {
            std::vector<std::u16string> names;
            for (const ListedPartition* entry : fat)
                names.push_back(volumeName(*entry));
            message = formatText(u"%s holds %zu FAT partitions (%s); choose one with --partition N",
                                 path, fat.size(), joined(names, u", "));
            return nullptr;
        }
        // The single candidate goes through the same checks as a number given by the user, so its
        // problem, if it has one, is reported below.
        number = fat.front()->partition.number;
    }
    const auto found = std::find_if(listed.begin(), listed.end(), [&](const ListedPartition& e) {
        return e.partition.number == number;
    });
    if (found == listed.end()) {
        std::vector<std::u16string> numbers;
        for (const ListedPartition& entry : listed)
            numbers.push_back(formatText(u"%u", entry.partition.number));
        message =
            formatText(u"%s has no partition %u (it has %s)", path, number, joined(numbers, u", "));
        return nullptr;
    }
    const Partition& partition = found->partition;
    // An extended partition is only a container, so the message names the partitions inside, those
    // whose `container` is its number. With 5 and 6 in partition 2 it ends "which holds partitions
    // 5, 6".
    if (partition.isExtended()) {
        std::vector<std::u16string> logical;
        for (const ListedPartition& entry : listed) {
            if (entry.partition.container == partition.number)
                logical.push_back(formatText(u"%u", entry.partition.number));
        }
        message = logical.empty()
                      ? formatText(u"partition %u of %s is an extended partition, which holds "
                                   u"no partitions",
                                   number, path)
                      : formatText(u"partition %u of %s is an extended partition, which holds "
                                   u"partition%s %s",
                                   number, path, std::u16string(logical.size() == 1 ? u"" : u"s"),
                                   joined(logical, u", "));
        return nullptr;
    }
    if (!partition.isFat()) {
        message = formatText(u"partition %u of %s is not a FAT partition (type %s)", number, path,
                             partitionTypeText(partition.type));
        return nullptr;
    }
    if (!partition.problem.empty()) {
        message =
            formatText(u"partition %u of %s cannot be opened: %s", number, path, partition.problem);
        return nullptr;
    }
    // Points into `listed`, so the result holds only as long as that vector is neither changed nor
    // destroyed.
    return &*found;
}

} // namespace

// `partition` is a number from the partition table, or kOnlyVolume to take the one FAT volume
// there is. False with `message` set when nothing could be opened; `notices` and the image's
// origin are then untouched.
bool openVolume(DiskImage& image, const std::shared_ptr<const ImageFile>& file, unsigned partition,
                std::vector<std::u16string>& notices, std::u16string& message) {
    const std::u16string& path = file->shownPath();
    Medium medium;
    if (!readMedium(*file, medium, message))
        return false;
    // Built apart from the image and moved in at the end, so that a failed load does not leave the
    // image with the origin of another volume.
    VolumeOrigin origin;
    origin.vhd = medium.vhd;
    if (medium.layout == MediumLayout::Volume) {
        // Any number is refused here, even 1: without a table there is nothing it could refer to.
        if (partition != kOnlyVolume) {
            message = formatText(u"%s has no partition table; open it without --partition", path);
            return false;
        }
        if (!loadVolume(image, VolumeWindow(file, 0, medium.diskBytes), path, message))
            return false;
    } else {
        origin.partitioned = true;
        origin.partitions = listPartitions(file, medium);
        // `chosen` points into origin.partitions, so it must not be used after `origin` is moved
        // into the image.
        const ListedPartition* chosen =
            choosePartition(origin.partitions, partition, path, message);
        if (!chosen)
            return false;
        const Partition& where = chosen->partition;
        origin.partition = where.number;
        // Errors from loading then name the partition as well as the file, as in "partition 2 of
        // PATH".
        if (!loadVolume(image, VolumeWindow(file, where.offset(), where.bytes()),
                        formatText(u"partition %u of %s", where.number, path), message))
            return false;
    }
    notices.insert(notices.end(), medium.notices.begin(), medium.notices.end());
    // Only ever raised here: a flag that is already set stays set for an unpartitioned image that
    // is no VHD.
    image.hardDiskVolume = image.hardDiskVolume || origin.partitioned || origin.vhd;
    image.origin = std::move(origin);
    return true;
}

bool load(DiskImage& image, const std::u16string& path, std::u16string& message) {
    const auto file = ImageFile::open(path, message);
    if (!file)
        return false;
    // The notices are dropped; a caller that wants to show them uses openVolume().
    std::vector<std::u16string> notices;
    return openVolume(image, file, kOnlyVolume, notices, message);
}

std::u16string formatDiskSize(uint64_t bytes) {
    // Enough for any uint64_t: the largest comes to "16 EB". Units are steps of 1024, so 1536
    // bytes are "1.5 KB".
    static const char16_t* const kUnits[] = {u"KB", u"MB", u"GB", u"TB", u"PB", u"EB"};
    if (bytes < 1024)
        return formatText(u"%llu bytes", bytes);
    double value = double(bytes) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    // Rounding may reach the next unit ("1024 KB"); say "1.0 MB" instead.
    if (value >= 1023.5 && unit + 1 < std::size(kUnits)) {
        // 1048575 bytes leave the loop as 1023.999 KB; divided once more they are just under 1 and
        // print as "1.0 MB".
        value /= 1024;
        ++unit;
    }
    // One decimal below ten, none from there on. The limit is 9.95 because "%.1f" would round such
    // values up to "10.0": 9.94 gives "9.9" and 9.96 gives "10".
    const std::u16string number =
        value < 9.95 ? formatText(u"%.1f", value) : formatText(u"%llu", uint64_t(value + 0.5));
    return number + u" " + kUnits[unit];
}

// Two hex digits in every case, high half first: type 12 gives "0x0C".
std::u16string partitionTypeText(uint8_t type) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    return std::u16string(u"0x") + kDigits[type >> 4] + kDigits[type & 0x0F];
}

} // namespace kestrine
