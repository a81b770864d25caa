// new and convert: a blank image, and an image moved into another layout.
#include <CLI/CLI.hpp>

#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include "cli/cli_errors.h"
#include "cli/command_table.h"
#include "cli/image_file.h"
#include "cli/naming_flags.h"
#include "cli/option_checks.h"
#include "cli/partition_option.h"
#include "engine/fat/conversion.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/disk_layout.h"
#include "engine/fat/volume_label.h"
#include "engine/hard_disk_creation.h"
#include "engine/host/host_file_lock.h"
#include "engine/host/host_files.h"

namespace kestrine::cli {

namespace {

// Serves both kinds of disk: a non-empty size sends runNew to the hard-disk path, and an empty one
// means a floppy.
struct NewOptions {
    std::string image;
    std::string format; // empty: 1440
    std::string label;
    bool force = false;
    NamingFlags naming;
    // A hard disk: --size and the options that go with it.
    std::string size;
    // 0 stands for an option not given, and the type then follows from the size.
    unsigned fat = 0;
    bool noPartition = false;
    std::string align = "dos";
};

// Compares the last four characters without regard to case, so "DISK.VHD" and "disk.vhd" both
// count, and a name shorter than four characters never does.
bool endsWithVhd(const std::string& name) {
    if (name.size() < 4)
        return false;
    std::string suffix = name.substr(name.size() - 4);
    // std::tolower is undefined for negative values other than EOF, which a plain char above 0x7F
    // can be, hence the cast to unsigned char first.
    for (char& c : suffix)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return suffix == ".vhd";
}

// Checks the arguments, then the label, then the target, and creates the disk last, so each
// earlier failure ends the command with nothing written.
void runNewHardDisk(const NewOptions& options) {
    if (!options.format.empty())
        throw UsageError("--format cannot be used with --size");
    const std::u16string path = fromHostPath(options.image);
    HardDiskOptions disk;
    std::u16string message;
    // A size that cannot be parsed is wrong usage, exit status 2; the failures further down are
    // CommandFailure, exit status 1.
    if (!parseDiskSize(fromUtf8(options.size), disk.sizeBytes, message))
        throw UsageError(toUtf8(message));
    disk.fatType = options.fat;
    disk.partitioned = !options.noPartition;
    // The option's own check admits just "dos" and "1M", so whatever is not "1M" is "dos".
    disk.alignment =
        options.align == "1M" ? HardDiskOptions::Alignment::MiB : HardDiskOptions::Alignment::Dos;
    disk.label = fromUtf8(options.label);
    disk.vhd = endsWithVhd(options.image);
    disk.replaceExisting = options.force;
    // The label's notice (cut to 11 characters) as the floppy path gives it.
    DiskImage scratch;
    // The scratch image serves to test the label and fetch its notice, and is then dropped. The
    // creation below gets the label as the user typed it, in disk.label.
    if (!setLabelText(scratch, disk.label, message))
        throw CommandFailure(message);
    if (!message.empty())
        printNotice(message);
    if (!options.force && hostItemKind(path) != HostItemKind::Missing)
        throw CommandFailure(formatText(u"%s already exists", path));
    // Declared at function level so that the lock object lives until the creation below has
    // returned. With --force and no file there yet, nothing is locked.
    HostFileLock lock;
    if (options.force && hostItemKind(path) != HostItemKind::Missing)
        lockImageFile(options.image, lock);
    if (!createHardDiskImage(path, disk, message))
        throw CommandFailure(message);
}

void runNew(const NewOptions& options) {
    if (!options.size.empty()) {
        runNewHardDisk(options);
        return;
    }
    std::u16string path = fromHostPath(options.image);
    // Checked again when the file is made; this spares building the image.
    if (!options.force && hostItemKind(path) != HostItemKind::Missing)
        throw CommandFailure(formatText(u"%s already exists", path));
    // Taken before the image is built and handed to saveImage, so one lock object spans the whole
    // replacement. Without --force it stays unused and createImage makes the file.
    HostFileLock lock;
    if (options.force)
        lockImageFile(options.image, lock);
    DiskImage image;
    image.naming = options.naming.options();
    // An absent --format becomes "1440". The dereference relies on formatKeyCheck() having turned
    // away unknown keys during parsing. The label is left blank here because setLabelText sets it
    // next and can report a notice.
    image.resetBlank(*findFormat(fromUtf8(options.format.empty() ? "1440" : options.format)), u"");
    std::u16string message;
    // A false return is a failure with its reason in message; a true return may still leave a
    // notice there, which is printed while the command goes on.
    if (!setLabelText(image, fromUtf8(options.label), message))
        throw CommandFailure(message);
    if (!message.empty())
        printNotice(message);
    if (options.force)
        saveImage(image, options.image, lock);
    else
        createImage(image, options.image);
}

struct ConvertOptions {
    std::string image;
    std::string format;
    // Without a value the format keeps its own number of root entries; a plain integer would need
    // a special number to say so.
    std::optional<uint32_t> rootEntries;
    std::string output;
    NamingFlags naming;
    unsigned partition = 0; // --partition; 0: the only FAT volume
};

// Opens, converts in memory and saves as the last step, so a file that does not fit or a refused
// layout throws before any output is written.
void runConvert(const ConvertOptions& options) {
    DiskImage image;
    HostFileLock lock;
    // Without -o, source and target are one file, so opening it also takes the lock. With -o the
    // lock belongs to the output, and it is taken before the source is read.
    if (options.output.empty()) {
        openImageForChange(image, options.image, lock, options.naming.options(), options.partition);
    } else {
        lockImageFile(options.output, lock);
        openImage(image, options.image, options.naming.options(), options.partition);
        // An empty text means that there is no objection; otherwise the text is the error message.
        const std::u16string refusal = hardDiskRefusal(image, fromHostPath(options.image));
        if (!refusal.empty())
            throw CommandFailure(refusal);
    }
    // A copy of the format, because layoutWithRootEntries gets it both as input and as the place
    // for its result; the entry that findFormat points to stays as it is.
    DiskFormat layout = *findFormat(fromUtf8(options.format));
    std::u16string message;
    if (options.rootEntries &&
        !layoutWithRootEntries(layout, *options.rootEntries, layout, message))
        throw CommandFailure(message);
    if (!convertImage(image, layout, message))
        throw CommandFailure(message);
    saveImage(image, options.output.empty() ? options.image : options.output, lock);
}

} // namespace

void addCreationCommands(CLI::App& app, CommandTable& table) {
    // The parser writes into these fields after this function has returned. The action's lambda
    // holds a copy of the shared_ptr, which keeps them alive until the command runs.
    auto options = std::make_shared<NewOptions>();
    CLI::App* command = app.add_subcommand("new", "Write a blank image");
    command->add_option("IMAGE", options->image, "Image file to create")->required();
    command
        ->add_option("--format", options->format, "Format: " + formatKeyList() + " (default 1440)")
        ->check(formatKeyCheck());
    // Kept in a variable because --fat, --no-partition and --align each name it in needs(): giving
    // one of them without --size is then refused while parsing.
    CLI::Option* size = command->add_option(
        "--size", options->size,
        "Make a hard-disk image of this size (64M, 2G; K, M, G, T in units of 1,024); a\n"
        "name ending in .vhd makes a fixed VHD");
    command->add_option("--fat", options->fat, "FAT type of a hard disk (default by size)")
        ->check(CLI::IsMember({12, 16, 32}))
        ->needs(size);
    command->add_flag("--no-partition", options->noPartition, "A bare volume, no partition table")
        ->needs(size);
    command
        ->add_option("--align", options->align,
                     "Where the partition starts: dos (sector 63, default) or 1M (sector 2048)")
        ->check(CLI::IsMember({"dos", "1M"}))
        ->needs(size);
    command->add_option("--label", options->label, "Volume label");
    command->add_flag("--force", options->force, "Replace an existing file");
    addNamingFlags(*command, options->naming, NameUse::None);
    table.add(command, [options] { runNew(*options); });

    auto convert = std::make_shared<ConvertOptions>();
    CLI::App* convertCommand = app.add_subcommand(
        "convert", "Write the same files, label and boot fields in another format");
    // Its own words before those every command shows (names, exit status).
    convertCommand->footer(
        "The boot program becomes Kestrine's own. Without -o the image is replaced\n"
        "atomically; when the files do not fit, nothing is written.\n\n" +
        convertCommand->get_footer());
    convertCommand->add_option("IMAGE", convert->image, "Image file")->required();
    convertCommand->add_option("--format", convert->format, "Format: " + formatKeyList())
        ->required()
        ->check(formatKeyCheck());
    convertCommand
        ->add_option("--root-entries", convert->rootEntries,
                     "Entries in the root folder, a multiple of 16 (default the format's)")
        ->check(rootEntriesCheck());
    // Left empty when not given, which runConvert reads as replacing IMAGE itself.
    convertCommand->add_option("-o", convert->output,
                               "Write the converted image here (replaced when it exists)");
    addNamingFlags(*convertCommand, convert->naming, NameUse::None);
    addPartitionOption(*convertCommand, convert->partition);
    table.add(convertCommand, [convert] { runConvert(*convert); });
}

} // namespace kestrine::cli
