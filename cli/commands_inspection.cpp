// info, list and check: commands that only read the image.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <memory>
#include <string>

#include "cli/cli_errors.h"
#include "cli/command_table.h"
#include "cli/image_file.h"
#include "cli/image_paths.h"
#include "cli/naming_flags.h"
#include "cli/partition_option.h"
#include "cli/text_output.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/disk_layout.h"
#include "engine/fat/entry_names.h"
#include "engine/fat/volume_check.h"
#include "engine/fat/volume_label.h"
#include "engine/fat/volume_origin.h"
#include "engine/host/host_files.h"
#include "engine/image_opening.h"

namespace kestrine::cli {

namespace {

struct InfoOptions {
    std::string image;
    bool json = false;
    NamingFlags naming;
    unsigned partition = 0; // --partition; 0: the only FAT volume
};

// "512 bytes per cluster, 224 root entries, 2 FATs", with the sector size of
// layouts whose sectors are not 512 bytes, and the reserved and hidden sectors
// of layouts that have other than 1 and 0.
std::string layoutText(const DiskFormat& format) {
    // The parts that differ from the usual layout appear only when they do: 32 reserved and 63
    // hidden sectors add ", 32 reserved sectors, 63 hidden sectors", while 1 and 0 add nothing.
    std::string text;
    if (format.bytesPerSector != kSectorBytes)
        text = std::to_string(format.bytesPerSector) + " bytes per sector, ";
    text += std::to_string(format.clusterBytes()) + " bytes per cluster, " +
            std::to_string(format.rootEntries) + " root entries, " +
            std::to_string(format.fatCount) + (format.fatCount == 1 ? " FAT" : " FATs");
    if (format.reservedSectors != 1)
        text += ", " + std::to_string(format.reservedSectors) + " reserved sectors";
    if (format.hiddenSectors != 0)
        text += ", " + std::to_string(format.hiddenSectors) + " hidden sectors";
    return text;
}

// "partition 1: 0x0C, start 2048, sectors 409600, 200 MB, active, "SYSTEM"": the
// label only for a FAT partition whose volume has one.
std::string partitionLine(const ListedPartition& listed, const DiskImage& image) {
    const Partition& partition = listed.partition;
    std::string line = "partition " + std::to_string(partition.number) + ": " +
                       toUtf8(partitionTypeText(partition.type)) + ", start " +
                       std::to_string(partition.firstSector) + ", sectors " +
                       std::to_string(partition.sectorCount) + ", " +
                       toUtf8(formatDiskSize(partition.bytes()));
    if (partition.active)
        line += ", active";
    // The label is held in the disk's code page, so it is decoded with the image's OEM page first,
    // and then escaped because it stands inside a text line.
    if (!listed.label.empty()) {
        line += ", \"";
        appendEscapedName(line, image.naming.oemPage().decode(listed.label));
        line += '"';
    }
    return line;
}

// The JSON counterpart of partitionLine. Its keys come out in the order assigned here, because
// ordered_json keeps insertion order.
nlohmann::ordered_json partitionObject(const ListedPartition& listed, const DiskImage& image) {
    const Partition& partition = listed.partition;
    nlohmann::ordered_json object;
    object["number"] = partition.number;
    object["type"] = toUtf8(partitionTypeText(partition.type));
    object["start"] = partition.firstSector;
    object["sectors"] = partition.sectorCount;
    object["bytes"] = partition.bytes();
    object["active"] = partition.active;
    // A fatType of 0 marks a partition without a FAT volume, and both "fat" and "label" are then
    // null. A FAT volume without a label gives an empty string instead, so a script can tell the
    // two apart.
    object["fat"] = listed.fatType != 0
                        ? nlohmann::ordered_json("FAT" + std::to_string(listed.fatType))
                        : nlohmann::ordered_json();
    object["label"] =
        listed.fatType != 0
            ? nlohmann::ordered_json(toUtf8(image.naming.oemPage().decode(listed.label)))
            : nlohmann::ordered_json();
    return object;
}

// The table row's key for a floppy; FAT16 or FAT32 (or FAT12) for a hard-disk volume.
std::string formatName(const DiskImage& image) {
    // A hard-disk volume is named by its FAT type, worked out from its layout, and not by a format
    // key.
    if (image.hardDiskVolume)
        return "FAT" + std::to_string(image.format->fatType());
    return toUtf8(image.format->key);
}

// Gathers the facts once in an ordered JSON object, which is either printed whole or walked to
// make the text lines. A fact added to the object therefore shows up in both outputs.
void runInfo(const InfoOptions& options) {
    DiskImage& image = imageKeptToTheEnd();
    openImage(image, options.image, options.naming.options(), options.partition);
    uint64_t files = 0;
    uint64_t bytes = 0;
    tallyFiles(image.root, files, bytes);
    const VolumeOrigin& origin = image.origin;
    // Text output prints the VHD and partition lines first and by themselves, because a list of
    // partitions does not fit the "key: value" lines made further down.
    if (!options.json) {
        if (origin.vhd)
            std::cout << "vhd: fixed\n";
        for (const ListedPartition& listed : origin.partitions)
            std::cout << partitionLine(listed, image) << '\n';
    }
    nlohmann::ordered_json info;
    if (origin.vhd)
        info["vhd"] = "fixed";
    // Both keys are left out for an image without a partition table, so their presence alone tells
    // a script which kind it has.
    if (origin.partitioned) {
        nlohmann::ordered_json partitions = nlohmann::ordered_json::array();
        for (const ListedPartition& listed : origin.partitions)
            partitions.push_back(partitionObject(listed, image));
        info["partitions"] = std::move(partitions);
        info["partition"] = origin.partition;
    }
    info["format"] = formatName(image);
    info["sectors"] = image.format->totalSectors;
    info["layout"] = layoutText(*image.format);
    // Given just for hard-disk volumes; on a floppy the size can still be read in the layout text.
    if (image.hardDiskVolume)
        info["clusterSize"] = image.format->clusterBytes();
    info["label"] = toUtf8(shownLabel(image));
    info["serial"] = formatSerial(image.serial);
    info["oem"] = toUtf8(image.oemName);
    info["capacity"] = image.format->dataCapacityBytes();
    info["used"] = image.usedBytes();
    info["free"] = image.freeBytes();
    // Appears only when the volume has bad clusters, so most keys are fixed but this one is not.
    if (!image.badClusters.empty())
        info["bad"] = image.badBytes();
    info["files"] = files;
    info["bytes"] = bytes;
    if (options.json) {
        printJson(info);
        return;
    }
    // Runs in the order the keys were assigned above, so moving an assignment moves its text line.
    // A new key that holds an array or object has to be skipped here too, or it would be dumped as
    // raw JSON.
    for (const auto& [key, value] : info.items()) {
        if (key == "vhd" || key == "partitions" || key == "partition")
            continue; // printed above as lines of their own
        // dump() would put quotes around a string, so strings are taken out as they are; numbers
        // go through dump() and come out as digits.
        std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        // JSON keys are single words; the text line spells this one out.
        const std::string shownKey = key == "clusterSize" ? "cluster size" : key;
        // An empty value, such as a missing label, prints "label:" without a trailing space.
        std::cout << shownKey << ':' << (text.empty() ? "" : " ") << text << '\n';
    }
}

// An empty path means the root folder.
struct ListOptions {
    std::string image;
    std::string path;
    bool recursive = false;
    bool json = false;
    NamingFlags naming;
    unsigned partition = 0; // --partition; 0: the only FAT volume
};

// Prints entries as rows or as one JSON array. Text rows are gathered and
// written in large pieces, and each folder's path is converted once for all its
// children: a recursive listing of a full disk prints thousands of rows.
class ListPrinter {
public:
    // rows_ starts as an array and not as null, so listing an empty folder prints an empty JSON
    // array.
    ListPrinter(bool json, const NamingOptions& naming)
        : json_(json), naming_(naming), rows_(nlohmann::ordered_json::array()) {
        // The extra 1,024 bytes leave room for the row that crosses the flush limit, so the buffer
        // seldom has to grow. JSON output does not use it.
        if (!json_)
            text_.reserve(kFlushBytes + 1024);
    }

    // For a single entry, such as a file named on the command line: both of its paths are built in
    // full, as there is no prefix to share.
    void print(const DiskEntry& entry) {
        print(entry, pathText(entry), toUtf8(shortDisplayPath(entry, naming_)));
    }

    // Works out the folder's own path once and lets the private overload extend it for each child.
    // The folder itself gets no row. The separator is added only where the path does not end in
    // one already.
    void printChildren(const DiskEntry& folder, bool recursive) {
        std::string prefix = pathText(folder);
        if (prefix.back() != '\\')
            prefix += '\\';
        std::string shortPrefix;
        // Text rows show no short path, so its prefix stays empty outside JSON.
        if (json_) {
            shortPrefix = toUtf8(shortDisplayPath(folder, naming_));
            if (shortPrefix.back() != '\\')
                shortPrefix += '\\';
        }
        printChildren(folder, recursive, prefix, shortPrefix);
    }

    // Must be called after the last row: JSON rows are printed nowhere else, and text rows below
    // the flush limit are still waiting in the buffer.
    void finish() {
        if (json_)
            printJson(rows_);
        else
            flush();
    }

private:
    static constexpr size_t kFlushBytes = 64 * 1024;

    // Uses the two strings as shared buffers for the whole recursion: each child's name is
    // appended, its row printed, and the strings cut back. With the prefix "\DOCS\" of 6
    // characters, A.TXT makes "\DOCS\A.TXT", and the cut to 6 readies it for the next child. A
    // folder's row comes before those of its contents.
    void printChildren(const DiskEntry& folder, bool recursive, std::string& prefix,
                       std::string& shortPrefix) {
        const size_t prefixLength = prefix.size();
        const size_t shortPrefixLength = shortPrefix.size();
        for (const auto& child : folder.children) {
            appendShownName(prefix, *child);
            if (json_)
                appendAsUtf8(shortPrefix, shortDisplayName(*child, naming_));
            print(*child, prefix, shortPrefix);
            if (recursive && child->isFolder) {
                // As imagePath() joins names: a name read from a damaged disk may
                // itself end in a backslash.
                if (prefix.back() != '\\')
                    prefix += '\\';
                if (json_ && shortPrefix.back() != '\\')
                    shortPrefix += '\\';
                // The nested call gets the same strings and cuts them back to the lengths it was
                // given, so on return they still end with this child's name and separator.
                printChildren(*child, true, prefix, shortPrefix);
            }
            // Without this cut the next child's name would be joined to this one's path.
            prefix.resize(prefixLength);
            shortPrefix.resize(shortPrefixLength);
        }
    }

    // The entry's path as a row shows it: in text, each name escaped, not the
    // backslashes between them.
    std::string pathText(const DiskEntry& entry) const {
        // JSON takes the path unescaped, since the JSON printer does its own quoting. An entry
        // without a parent is the root, which ends the recursion.
        if (json_ || !entry.parent)
            return toUtf8(shownPath(entry, naming_));
        // Builds the parent's path first and adds this name to it, so that escaping touches the
        // names and leaves the separators alone.
        std::string path = pathText(*entry.parent);
        if (path.back() != '\\')
            path += '\\';
        appendShownName(path, entry);
        return path;
    }

    // The shown name without building it where it is the stored text as it is,
    // as for nearly every entry of a large listing; escaped in text rows.
    void appendShownName(std::string& out, const DiskEntry& entry) const {
        // The one place that chooses between plain UTF-8 for JSON and escaped text for rows, so
        // both routes below treat names alike.
        const auto append = [this, &out](std::u16string_view name) {
            if (json_)
                appendAsUtf8(out, name);
            else
                appendEscapedName(out, name);
        };
        // A long name wins whenever long names are in use; the short name matters only without
        // one.
        if (naming_.longNames && !entry.longName.empty()) {
            append(entry.longName);
            return;
        }
        // The stored short name can be shown as it is when it is all ASCII and no case bits apply.
        // Case bits count only with long names on, so with them off a name such as README.TXT
        // stays plain whatever its bits say.
        const bool plain = (!naming_.longNames || entry.caseBits == 0) &&
                           std::all_of(entry.shortName.begin(), entry.shortName.end(),
                                       [](char16_t c) { return c < 0x80; });
        // Keep this in one statement: if shownName returns a new string, that string lives just
        // until the statement ends, and a view of it stored in a variable would dangle.
        append(plain ? std::u16string_view(entry.shortName) : shownName(entry, naming_));
    }

    // Keeps the key in the row with a null value when there is no text, so each JSON row has the
    // same set of keys.
    static nlohmann::ordered_json orNull(const std::optional<std::string>& text) {
        return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
    }

    // Writes one row from paths the caller has already built. JSON rows pile up until finish(),
    // while text rows go to the buffer and leave it in large pieces.
    void print(const DiskEntry& entry, const std::string& path, const std::string& shortPath) {
        // Folders are reported with size 0, and fileSize is not asked about them.
        const uint64_t size = entry.isFolder ? 0 : fileSize(entry);
        if (json_) {
            nlohmann::ordered_json row;
            row["path"] = path;
            row["name"] = toUtf8(shownName(entry, naming_));
            row["shortPath"] = shortPath;
            row["shortName"] = toUtf8(shortDisplayName(entry, naming_));
            row["kind"] = entry.isFolder ? "folder" : "file";
            row["size"] = size;
            row["date"] = entry.date;
            row["time"] = entry.time;
            // Null when the stamp is not a valid date and time; the raw date and time numbers are
            // in the row beside it either way.
            row["modified"] = orNull(formatModified(entry.date, entry.time));
            row["attributes"] = attributeLetters(entry.attributes);
            // What the disk holds: an entry made here is saved with its
            // modification stamp as creation and no access date.
            row["created"] =
                orNull(entry.hasReadStamps ? formatCreated(entry.createdDate, entry.createdTime,
                                                           entry.createdTenths)
                                           : formatModified(entry.date, entry.time));
            // Null as well for an entry without stamps read from a disk.
            row["accessed"] =
                orNull(entry.hasReadStamps ? formatDate(entry.accessedDate) : std::nullopt);
            rows_.push_back(std::move(row));
            return;
        }
        // Four columns parted by tabs: kind, size, modification time and path. Scripts can split
        // on the tabs, so the number and order of columns must stay the same.
        text_ += entry.isFolder ? 'd' : 'f';
        text_ += '\t';
        // The largest 64-bit number has 20 digits, so 24 characters are enough and the conversion
        // cannot run out of room. to_chars adds no terminating zero, hence the append up to end.
        char digits[24];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, size);
        text_.append(digits, end);
        text_ += '\t';
        // A false result means there is no valid stamp; the dash fills the column so that the path
        // stays in the fourth.
        if (!appendModified(text_, entry.date, entry.time))
            text_ += '-';
        text_ += '\t';
        text_ += path;
        text_ += '\n';
        // Tested after a whole row, so the buffer may pass 64 KB by the length of that row.
        if (text_.size() >= kFlushBytes)
            flush();
    }

    // Also used by finish() for the rest, where an empty buffer simply writes nothing.
    void flush() {
        std::cout.write(text_.data(), std::streamsize(text_.size()));
        text_.clear();
    }

    bool json_;
    NamingOptions naming_;
    nlohmann::ordered_json rows_;
    std::string text_;
};

// A folder lists its contents, a file gives one row of its own. finish() comes last in both cases,
// as it puts out what is still held.
void runList(const ListOptions& options) {
    DiskImage& image = imageKeptToTheEnd();
    openImage(image, options.image, options.naming.options(), options.partition);
    const DiskEntry& entry = requireImageEntry(image, options.path);
    ListPrinter printer(options.json, image.naming);
    if (entry.isFolder)
        printer.printChildren(entry, options.recursive);
    else
        printer.print(entry);
    printer.finish();
}

// Counts the folders at all depths below the given one, which is not counted itself: a root
// holding A, with B inside A, gives 1 + 1 = 2.
uint64_t countFolders(const DiskEntry& folder) {
    uint64_t count = 0;
    for (const auto& child : folder.children) {
        if (child->isFolder)
            count += 1 + countFolders(*child);
    }
    return count;
}

struct CheckOptions {
    std::string image;
    NamingFlags naming;
    unsigned partition = 0; // --partition; 0: the only FAT volume
};

// Opening the image already fails on what the reader rejects; the structures are tested after
// that. The "ok" line is reached only when no problem was found.
void runCheck(const CheckOptions& options) {
    DiskImage& image = imageKeptToTheEnd();
    openImage(image, options.image, options.naming.options(), options.partition);
    uint64_t files = 0;
    uint64_t bytes = 0;
    tallyFiles(image.root, files, bytes);
    std::vector<std::u16string> problems;
    std::u16string message;
    // False means that the check itself could not be done, with the reason in message. Problems
    // found on the volume come back in the list instead, and either case ends with exit status 1.
    if (!checkVolumeStructures(image, problems, message))
        throw CommandFailure(message);
    if (!problems.empty()) {
        // Joins the problems into a single message, "first; second; third", since a CommandFailure
        // carries one text. front() needs the test for an empty list above.
        std::u16string all = problems.front();
        for (size_t i = 1; i < problems.size(); ++i)
            all += u"; " + problems[i];
        throw CommandFailure(all);
    }
    std::cout << "ok: " << formatName(image) << ", " << files << " file(s), "
              << countFolders(image.root) << " folder(s)";
    if (!image.badClusters.empty())
        std::cout << ", " << image.badBytes() << " bytes in bad clusters";
    std::cout << '\n';
    // Goes to standard error after the result and leaves the exit status at 0, so it does not
    // disturb scripts that read the "ok" line.
    const std::u16string warning = mediaByteWarning(*image.format);
    if (!warning.empty())
        std::cerr << "kestrine-cli: warning: " << toHostPath(warning) << '\n';
}

} // namespace

// Each command has its own options object, shared between the parser, which fills it later, and
// the action, which reads it.
void addInspectionCommands(CLI::App& app, CommandTable& table) {
    auto info = std::make_shared<InfoOptions>();
    CLI::App* infoCommand = app.add_subcommand("info", "Show the format, label and usage");
    infoCommand->add_option("IMAGE", info->image, "Image file")->required();
    infoCommand->add_flag("--json", info->json, "Print one JSON object");
    addNamingFlags(*infoCommand, info->naming, NameUse::None);
    addPartitionOption(*infoCommand, info->partition);
    table.add(infoCommand, [info] { runInfo(*info); });

    auto list = std::make_shared<ListOptions>();
    CLI::App* listCommand =
        app.add_subcommand("list", "List a folder (default the root), or a file alone");
    // footer() replaces the text, so the footer already there is read first and put back after the
    // description of the columns. That description has to match what ListPrinter writes.
    listCommand->footer("One line per entry: KIND<tab>SIZE<tab>MODIFIED<tab>PATH, with KIND d or "
                        "f,\nMODIFIED as YYYY-MM-DD HH:MM:SS, or - when the entry has no valid "
                        "stamp, and\nPATH in shown names (long names; 8.3 names with "
                        "--dos-names).\n\n" +
                        listCommand->get_footer());
    listCommand->add_option("IMAGE", list->image, "Image file")->required();
    // Not required: left out, it stays empty and the root is listed.
    listCommand->add_option("PATH", list->path, "Folder or file inside the image");
    listCommand->add_flag("-R,--recursive", list->recursive, "Everything below the folder");
    listCommand->add_flag("--json", list->json, "Print a JSON array");
    addNamingFlags(*listCommand, list->naming, NameUse::Prints);
    addPartitionOption(*listCommand, list->partition);
    table.add(listCommand, [list] { runList(*list); });

    // Has no JSON option: the outcome is the exit status, with one line of text.
    auto check = std::make_shared<CheckOptions>();
    CLI::App* checkCommand =
        app.add_subcommand("check", "Read the image with every test of the reader");
    checkCommand->add_option("IMAGE", check->image, "Image file")->required();
    addNamingFlags(*checkCommand, check->naming, NameUse::None);
    addPartitionOption(*checkCommand, check->partition);
    table.add(checkCommand, [check] { runCheck(*check); });
}

} // namespace kestrine::cli
