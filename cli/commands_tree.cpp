// add, mkdir, rename and rm: commands that change the tree and write it back.
// Each works on the image in memory and saves only when everything succeeded,
// so a failure at any step leaves the file as it was.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_errors.h"
#include "cli/command_table.h"
#include "cli/image_file.h"
#include "cli/image_paths.h"
#include "cli/naming_flags.h"
#include "cli/partition_option.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/entry_names.h"
#include "engine/fat/tree_editing.h"
#include "engine/host/host_file_lock.h"
#include "engine/host/host_files.h"

namespace kestrine::cli {

namespace {

// Each command pairs an options struct with a run function. addTreeCommands binds the command line
// to the struct's fields and hands the table a lambda that starts the run function. That function
// opens the image under a HostFileLock, turns paths inside the image into DiskEntry nodes, lets
// the engine edit those nodes, and passes the same lock on to saveImage. Errors travel as
// exceptions, so a throw anywhere skips the save at the end.
struct AddOptions {
    std::string image;
    std::vector<std::string> hostPaths;
    std::string to;
    NamingFlags naming;
    unsigned partition = 0; // --partition; 0: the only FAT volume
};

void runAdd(const AddOptions& options) {
    DiskImage image;
    HostFileLock lock;
    openImageForChange(image, options.image, lock, options.naming.options(), options.partition);
    DiskEntry& folder = requireImageFolder(image, options.to);
    // Paths are gathered as text and printed only after the loop. If the third of three host paths
    // fails, the first two exist only in memory and neither has been reported as added.
    std::vector<std::u16string> added;
    // One AddNotices is shared by all the host paths, so the lines made from it after the loop
    // cover the whole command.
    AddNotices notices;
    for (const std::string& hostPath : options.hostPaths) {
        std::u16string message;
        DiskEntry* entry = addHostPath(image, folder, fromHostPath(hostPath), message, &notices);
        if (!entry)
            throw CommandFailure(message);
        added.push_back(shownPath(*entry, image.naming));
    }
    for (const std::u16string& notice : addNoticeLines(notices))
        printNotice(notice);
    // Printed before the save on purpose: saveImage flushes standard output first and throws if
    // that fails, so an unwritable output stops the command before the image is written.
    for (const std::u16string& path : added)
        std::cout << toUtf8(path) << '\n';
    saveImage(image, options.image, lock, "Adding");
}

struct MkdirOptions {
    std::string image;
    std::string path;
    NamingFlags naming;
    unsigned partition = 0; // --partition; 0: the only FAT volume
};

void runMkdir(const MkdirOptions& options) {
    // Split and checked before the image is opened, so a PATH without a final name fails without
    // waiting for the lock.
    LastComponent parts = splitLastComponent(options.path);
    if (parts.name.empty())
        throw UsageError("mkdir needs the name of the new folder at the end of PATH");
    DiskImage image;
    HostFileLock lock;
    openImageForChange(image, options.image, lock, options.naming.options(), options.partition);
    // Only the last component is created; the folder before it must already be in the image.
    DiskEntry& parent = requireImageFolder(image, parts.parent);
    std::u16string message;
    DiskEntry* folder = createFolder(image, parent, fromUtf8(parts.name), message);
    if (!folder)
        throw CommandFailure(message);
    // The path is built from the new entry, not echoed from the argument, so it shows the name as
    // the engine stored it.
    std::cout << toUtf8(shownPath(*folder, image.naming)) << '\n';
    saveImage(image, options.image, lock);
}

struct RenameOptions {
    std::string image;
    std::string path;
    std::string newName;
    NamingFlags naming;
    unsigned partition = 0; // --partition; 0: the only FAT volume
};

void runRename(const RenameOptions& options) {
    DiskImage image;
    HostFileLock lock;
    openImageForChange(image, options.image, lock, options.naming.options(), options.partition);
    DiskEntry& entry = requireImageEntry(image, options.path);
    // changeName edits the entry in place, so the old names and case bits are copied first for the
    // comparison that decides on saving. The case bits count too: a change that shows only there
    // must still be written.
    const std::u16string oldShort = entry.shortName;
    const std::u16string oldLong = entry.longName;
    const uint8_t oldCase = entry.caseBits;
    std::u16string notice;
    // The same string carries the reason for a refusal when the call returns false, and a remark
    // to pass on when it succeeds.
    if (!changeName(image, entry, fromUtf8(options.newName), notice))
        throw CommandFailure(notice);
    if (!notice.empty())
        printNotice(notice);
    std::cout << toUtf8(shownPath(entry, image.naming)) << '\n';
    // Renaming to the stored name changes nothing worth a write.
    if (entry.shortName != oldShort || entry.longName != oldLong || entry.caseBits != oldCase)
        saveImage(image, options.image, lock);
}

struct RmOptions {
    std::string image;
    std::vector<std::string> paths;
    NamingFlags naming;
    unsigned partition = 0; // --partition; 0: the only FAT volume
};

// Walks the parent links up to the null above the top. It starts at the parent, so an entry is not
// inside itself: for B in folder A, isInside(B, A) is true and isInside(A, A) is false. runRm
// relies on this when it compares a target with the whole list, itself included.
bool isInside(const DiskEntry* entry, const DiskEntry* folder) {
    for (const DiskEntry* up = entry->parent; up; up = up->parent) {
        if (up == folder)
            return true;
    }
    return false;
}

// Works in three passes: find every entry, drop the redundant ones, then remove. Finding all of
// them first means a wrong path fails before anything is removed, and each lookup sees the
// complete tree.
void runRm(const RmOptions& options) {
    DiskImage image;
    HostFileLock lock;
    openImageForChange(image, options.image, lock, options.naming.options(), options.partition);
    std::vector<DiskEntry*> targets;
    for (const std::string& path : options.paths) {
        DiskEntry& entry = requireImageEntry(image, path);
        // Compared by address, so any spelling of the path that leads to the root is caught.
        if (&entry == &image.root)
            throw CommandFailure("The root folder cannot be removed");
        targets.push_back(&entry);
    }
    // Removing a folder destroys what is below it: an entry named twice, or one
    // below another named entry, must not be touched again.
    std::vector<DiskEntry*> removals;
    // With the paths A, A/B, C and A again, B is covered by A and the second A is already listed,
    // which leaves A and C.
    for (DiskEntry* entry : targets) {
        // Tested against all targets, not just the removals so far, so B is dropped even when it
        // is named before A.
        bool covered = std::any_of(targets.begin(), targets.end(),
                                   [entry](DiskEntry* other) { return isInside(entry, other); });
        if (!covered && std::find(removals.begin(), removals.end(), entry) == removals.end())
            removals.push_back(entry);
    }
    for (DiskEntry* entry : removals)
        removeEntry(image, *entry);
    saveImage(image, options.image, lock);
}

} // namespace

void addTreeCommands(CLI::App& app, CommandTable& table) {
    // CLI11 keeps references to the fields and fills them during parsing, after this function has
    // returned. The struct therefore lives on the heap, and the lambda's copy of the shared
    // pointer keeps it alive; a local struct would leave those references dangling. The other
    // commands follow the same pattern.
    auto add = std::make_shared<AddOptions>();
    CLI::App* addCommand = app.add_subcommand(
        "add", "Add host files and folders (with everything in them), all or nothing");
    addCommand->add_option("IMAGE", add->image, "Image file")->required();
    addCommand->add_option("HOSTPATH", add->hostPaths, "Host files or folders, in order")
        ->required();
    addCommand->add_option("--to", add->to, "Folder inside the image (default the root)");
    addNamingFlags(*addCommand, add->naming);
    addPartitionOption(*addCommand, add->partition);
    table.add(addCommand, [add] { runAdd(*add); });

    auto mkdir = std::make_shared<MkdirOptions>();
    CLI::App* mkdirCommand = app.add_subcommand("mkdir", "Create a folder");
    mkdirCommand->add_option("IMAGE", mkdir->image, "Image file")->required();
    mkdirCommand->add_option("PATH", mkdir->path, "Path of the new folder inside the image")
        ->required();
    addNamingFlags(*mkdirCommand, mkdir->naming);
    addPartitionOption(*mkdirCommand, mkdir->partition);
    table.add(mkdirCommand, [mkdir] { runMkdir(*mkdir); });

    auto rename = std::make_shared<RenameOptions>();
    CLI::App* renameCommand = app.add_subcommand("rename", "Give an entry a new name");
    renameCommand->add_option("IMAGE", rename->image, "Image file")->required();
    renameCommand->add_option("PATH", rename->path, "Entry inside the image")->required();
    renameCommand
        ->add_option("NEWNAME", rename->newName,
                     "New name (kept as a long name where its 8.3 form would lose something)")
        ->required();
    addNamingFlags(*renameCommand, rename->naming);
    addPartitionOption(*renameCommand, rename->partition);
    table.add(renameCommand, [rename] { runRename(*rename); });

    auto rm = std::make_shared<RmOptions>();
    CLI::App* rmCommand =
        app.add_subcommand("rm", "Remove entries with everything below them, all or nothing");
    rmCommand->add_option("IMAGE", rm->image, "Image file")->required();
    rmCommand->add_option("PATH", rm->paths, "Entries inside the image")->required();
    // rm looks names up but stores none, so it asks for a different set of naming flags from the
    // three commands above.
    addNamingFlags(*rmCommand, rm->naming, NameUse::Matches);
    addPartitionOption(*rmCommand, rm->partition);
    table.add(rmCommand, [rm] { runRm(*rm); });
}

} // namespace kestrine::cli
