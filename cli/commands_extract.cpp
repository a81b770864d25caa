// extract: copying entries out to a host folder.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_errors.h"
#include "cli/command_table.h"
#include "cli/image_file.h"
#include "cli/image_paths.h"
#include "cli/naming_flags.h"
#include "cli/partition_option.h"
#include "cli/progress_line.h"
#include "engine/fat/disk_image.h"
#include "engine/host/extraction.h"
#include "engine/host/host_files.h"

namespace kestrine::cli {

namespace {

// Empty paths stand for the whole root; skipExisting is off unless asked for, so existing host
// files are replaced.
struct ExtractOptions {
    std::string image;
    std::vector<std::string> paths;
    std::string to;
    NamingFlags naming;
    unsigned partition = 0; // --partition; 0: the only FAT volume
    bool skipExisting = false;
};

// Creates the host folder and any missing folder above it.
void makeHostFolder(const std::string& hostDir) {
    // Kept for the error messages, which name the folder the user asked for and not the part of it
    // that failed.
    std::u16string whole = fromHostPath(hostDir);
    // Stops at each slash and at the end of the string: "a/b/c" gives "a", "a/b" and "a/b/c", so a
    // parent exists before its child is made. Starting at 1 keeps the empty prefix of "/a" out. An
    // empty string creates nothing.
    for (size_t end = 1; end <= hostDir.size(); ++end) {
        if (end < hostDir.size() && hostDir[end] != '/')
            continue;
        std::u16string prefix = fromHostPath(hostDir.substr(0, end));
        HostItemKind kind = hostItemKind(prefix);
        if (kind == HostItemKind::Folder)
            continue;
        // No system call has failed at this point, so the error code is given by hand: a file
        // stands where a folder is needed.
        if (kind == HostItemKind::File)
            throw CommandFailure(
                formatText(u"Cannot create folder %s: %s", whole, hostErrorText(ENOTDIR)));
        // Just the Failed result ends the loop. errno is read straight after the call, before
        // other work can change it.
        if (createHostFolder(prefix) == CreateFolderResult::Failed)
            throw CommandFailure(
                formatText(u"Cannot create folder %s: %s", whole, hostErrorText(errno)));
    }
}

// Looks up the entries, makes the host folder, then copies; an interrupt and a failure leave as
// different exceptions.
void runExtract(const ExtractOptions& options) {
    // The entries gathered below are plain pointers into this image's tree, so the image must
    // outlive them.
    DiskImage& image = imageKeptToTheEnd();
    openImage(image, options.image, options.naming.options(), options.partition);
    // Every path is looked up before anything is written, so a mistyped name
    // leaves the host folder untouched.
    std::vector<const DiskEntry*> entries;
    // Adds the direct children; a folder among them goes into the list as one entry.
    auto addChildrenOf = [&entries](const DiskEntry& folder) {
        for (const auto& child : folder.children)
            entries.push_back(child.get());
    };
    if (options.paths.empty())
        addChildrenOf(image.root);
    // Entries keep the order of the arguments, and a path given twice is listed twice.
    for (const std::string& path : options.paths) {
        const DiskEntry& entry = requireImageEntry(image, path);
        // The root has no name to become a host folder; it stands for its entries.
        if (&entry == &image.root)
            addChildrenOf(entry);
        else
            entries.push_back(&entry);
    }
    makeHostFolder(options.to);
    std::u16string hostFolder = fromHostPath(options.to);
    // Scripts rely on replacing; keeping what is there is asked for by name.
    ExistingFilePolicy onExisting;
    if (options.skipExisting)
        onExisting = [](const std::u16string&) { return ExistingFileAction::Skip; };
    std::u16string message;
    ProgressLine line("Extracting");
    // Has to exist while the extraction runs: the progress callback asks interrupted() at each
    // report and returns false to stop the copying.
    const InterruptCatcher catcher;
    const bool extracted = extractEntries(image, entries, hostFolder, message, image.naming,
                                          onExisting, [&line](uint64_t done, uint64_t total) {
                                              line.update(done, total);
                                              return !InterruptCatcher::interrupted();
                                          });
    // A false result without a message is how a stop by the callback shows. It is tested first
    // because a CommandFailure made here would have an empty text.
    if (!extracted && message.empty())
        throw Interrupted(
            "Interrupted: the files extracted so far are complete; no half-written file was left");
    if (!extracted)
        throw CommandFailure(message);
}

} // namespace

void addExtractCommand(CLI::App& app, CommandTable& table) {
    // Shared with the action below, since parsing fills the fields after this function has
    // returned.
    auto options = std::make_shared<ExtractOptions>();
    CLI::App* command = app.add_subcommand(
        "extract", "Copy entries (default every entry of the root) into a host folder, under their "
                   "shown names");
    command->add_option("IMAGE", options->image, "Image file")->required();
    command->add_option("PATH", options->paths, "Entries inside the image");
    command->add_option("--to", options->to, "Host folder, created when missing")->required();
    command->add_flag("--skip-existing", options->skipExisting,
                      "Leave host files that already exist as they are (default: replace them)");
    addNamingFlags(*command, options->naming, NameUse::Writes);
    addPartitionOption(*command, options->partition);
    table.add(command, [options] { runExtract(*options); });
}

} // namespace kestrine::cli
