// label, boot and defrag: the volume label, the boot sector fields and the layout.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_errors.h"
#include "cli/command_table.h"
#include "cli/image_file.h"
#include "cli/naming_flags.h"
#include "cli/option_checks.h"
#include "cli/partition_option.h"
#include "cli/text_output.h"
#include "engine/fat/boot_sector.h"
#include "engine/fat/cluster_placement.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/volume_label.h"
#include "engine/host/host_file_lock.h"
#include "engine/host/host_files.h"

namespace kestrine::cli {

namespace {

// The label and boot commands have two modes: without a new value they open the image without a
// lock and print, otherwise they open it under a lock, apply the change in memory and save only if
// something differs. Defragmenting has no printing mode and saves whenever it is allowed to run.
// As with the tree commands, addVolumeCommands ties each options struct to its run function
// through a lambda, and failures leave as exceptions before the save.
struct LabelOptions {
    std::string image;
    std::string text;
    // Tells a missing TEXT from an empty one, since the string is empty in both cases. It points
    // to an option owned by the CLI11 app and must be set before the command runs.
    const CLI::Option* textOption = nullptr;
    bool clear = false;
    NamingFlags naming;
    unsigned partition = 0; // --partition; 0: the only FAT volume
};

void runLabel(const LabelOptions& options) {
    DiskImage image;
    HostFileLock lock;
    // Printing needs no lock, so the label can be read without waiting for a program that holds
    // the file.
    if (!options.clear && options.textOption->count() == 0) {
        openImage(image, options.image, options.naming.options(), options.partition);
        std::cout << toUtf8(shownLabel(image)) << '\n';
        return;
    }
    openImageForChange(image, options.image, lock, options.naming.options(), options.partition);
    // setLabelText changes image.label in place, so the old value has to be copied before the
    // call.
    std::u16string before = image.label;
    // The engine checks, cuts and upper-cases the text; a label that comes out as
    // it was is no change and the file is left alone.
    std::u16string message;
    if (!setLabelText(image, options.clear ? std::u16string() : fromUtf8(options.text), message))
        throw CommandFailure(message);
    // After a success the message is a remark, such as that the text was cut, and not an error.
    if (!message.empty())
        printNotice(message);
    if (image.label != before)
        saveImage(image, options.image, lock);
}

// The optional fields keep "not given" apart from "given but empty": an empty --text asks for an
// empty boot message, while leaving it out keeps the current one.
struct BootOptions {
    std::string image;
    std::optional<std::string> oem;
    std::optional<std::string> serial;
    std::optional<std::string> text;
    std::optional<std::string> textFile;
    // Read only when the fields are printed; a run that changes a field prints no JSON.
    bool json = false;
    NamingFlags naming;
    unsigned partition = 0; // --partition; 0: the only FAT volume
};

void printBootFields(const DiskImage& image, bool json) {
    if (json) {
        // The ordered variant keeps the keys in insertion order; the plain nlohmann::json type
        // would sort them by name.
        nlohmann::ordered_json fields;
        fields["oem"] = toUtf8(image.oemName);
        fields["serial"] = formatSerial(image.serial);
        fields["text"] = toUtf8(image.bootText);
        printJson(fields);
        return;
    }
    std::cout << "oem: " << toUtf8(image.oemName) << '\n'
              << "serial: " << formatSerial(image.serial) << '\n'
              << "text:\n"
              << textAsLines(image.bootText);
}

std::u16string readTextFile(const std::string& hostPath) {
    std::vector<uint8_t> bytes;
    std::u16string message;
    if (!readHostFile(fromHostPath(hostPath), bytes, message))
        throw CommandFailure(message);
    // The view only borrows the bytes, which live until the conversion is done. An empty file
    // gives a view of length 0 and so an empty text.
    return fromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void runBoot(const BootOptions& options) {
    DiskImage image;
    HostFileLock lock;
    if (!options.oem && !options.serial && !options.text && !options.textFile) {
        openImage(image, options.image, options.naming.options(), options.partition);
        printBootFields(image, options.json);
        return;
    }
    openImageForChange(image, options.image, lock, options.naming.options(), options.partition);
    // applyBootFields takes a full set of fields, so each one not given is filled from the image.
    // With only --oem, the text and serial number go in as they already are.
    std::u16string oem = options.oem ? fromUtf8(*options.oem) : image.oemName;
    std::u16string text = image.bootText;
    // CLI11 refuses --text together with --text-file, so the order of these two tests decides
    // nothing.
    if (options.text)
        text = fromUtf8(*options.text);
    else if (options.textFile)
        text = readTextFile(*options.textFile);
    // parseSerial's result is dereferenced without a test; this relies on the serialCheck()
    // attached to --serial having turned away bad text during parsing. Keep the two in step.
    uint32_t serial = options.serial ? *parseSerial(*options.serial) : image.serial;
    const BootFieldsChange change = applyBootFields(image, oem, text, serial);
    // The refusal is tested before the changed flag; the other way round, a refused change that
    // altered nothing would end as a silent success.
    if (!change.refusal.empty())
        throw CommandFailure(change.refusal);
    if (!change.changed)
        return;
    for (const std::u16string& notice : change.notices)
        printNotice(notice);
    saveImage(image, options.image, lock);
    // Reported after the save, which throws on failure, so the message appears only once the
    // foreign program has really been replaced in the file.
    if (change.replacedForeignProgram)
        std::cerr << "kestrine-cli: "
                  << toHostPath(formatText(u"Changing the boot text replaced the foreign boot "
                                           u"program of %s with ours",
                                           fromHostPath(options.image)))
                  << '\n';
}

struct DefragOptions {
    std::string image;
    bool force = false;
    NamingFlags naming;
    unsigned partition = 0; // --partition; 0: the only FAT volume
};

void runDefrag(const DefragOptions& options) {
    DiskImage image;
    HostFileLock lock;
    openImageForChange(image, options.image, lock, options.naming.options(), options.partition);
    // Checked before any cluster moves. A foreign boot program may expect its files at fixed
    // places, so the user has to accept that risk with --force.
    if (!hasOwnBootProgram(image) && !options.force)
        throw CommandFailure(formatText(
            u"%s has a boot program that is not ours; defragmenting moves its files, so a "
            u"boot loader on it may stop working (use --force to defragment anyway)",
            fromHostPath(options.image)));
    // Rearranges the image in memory only; the new layout reaches the file with the save below,
    // which is made even if the image was already in order.
    defragment(image);
    saveImage(image, options.image, lock, "Defragmenting");
}

} // namespace

void addVolumeCommands(CLI::App& app, CommandTable& table) {
    auto label = std::make_shared<LabelOptions>();
    CLI::App* labelCommand =
        app.add_subcommand("label", "Print the volume label, or set or clear it");
    labelCommand->add_option("IMAGE", label->image, "Image file")->required();
    // Checked when the command runs rather than by CLI11, whose help would
    // read "TEXT TEXT Excludes: --clear New label".
    CLI::Option* text = labelCommand->add_option("TEXT", label->text,
                                                 "New label (without it, the label is printed)");
    text->type_name("");
    label->textOption = text;
    labelCommand->add_flag("--clear", label->clear, "Remove the label");
    // footer() replaces the whole text, so the footer already present is read back and appended to
    // keep it.
    labelCommand->footer("A label holds at most 11 characters (longer text is cut, with a "
                         "notice),\nstored in upper case; control characters and\n"
                         "* ? . , ; : / \\ | + = < > [ ] \" are refused.\n\n" +
                         labelCommand->get_footer());
    addNamingFlags(*labelCommand, label->naming, NameUse::None);
    addPartitionOption(*labelCommand, label->partition);
    // The conflict is tested before runLabel, so contradictory arguments fail before the image is
    // opened or locked.
    table.add(labelCommand, [label] {
        if (label->clear && label->textOption->count() > 0)
            throw UsageError("--clear excludes TEXT");
        runLabel(*label);
    });

    auto boot = std::make_shared<BootOptions>();
    CLI::App* bootCommand =
        app.add_subcommand("boot", "Print the boot sector fields, or change them");
    bootCommand->add_option("IMAGE", boot->image, "Image file")->required();
    bootCommand->add_option("--oem", boot->oem, "OEM string (cut to 8 characters)");
    // The check runs while the command line is parsed, so a malformed number never reaches
    // runBoot.
    bootCommand->add_option("--serial", boot->serial, "Volume serial number, 1 to 8 hex digits")
        ->check(serialCheck());
    CLI::Option* bootText =
        bootCommand->add_option("--text", boot->text, "Boot message (line feeds as in the text)");
    bootCommand->add_option("--text-file", boot->textFile, "Read the boot message from a file")
        ->excludes(bootText);
    bootCommand->add_flag("--json", boot->json, "Print the fields as one JSON object");
    addNamingFlags(*bootCommand, boot->naming, NameUse::None);
    addPartitionOption(*bootCommand, boot->partition);
    table.add(bootCommand, [boot] { runBoot(*boot); });

    auto defrag = std::make_shared<DefragOptions>();
    CLI::App* defragCommand = app.add_subcommand(
        "defrag", "Lay the image out afresh, every file and folder in one run of clusters");
    defragCommand->add_option("IMAGE", defrag->image, "Image file")->required();
    defragCommand->add_flag("--force", defrag->force,
                            "Defragment even when the boot program is not ours");
    addNamingFlags(*defragCommand, defrag->naming, NameUse::None);
    addPartitionOption(*defragCommand, defrag->partition);
    table.add(defragCommand, [defrag] { runDefrag(*defrag); });
}

} // namespace kestrine::cli
