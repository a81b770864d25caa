// new: a blank image.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "cli/cli_errors.h"
#include "cli/command_table.h"
#include "cli/image_file.h"
#include "cli/naming_flags.h"
#include "cli/option_checks.h"
#include "engine/disk_image.h"
#include "engine/host_files.h"
#include "engine/volume_label.h"

namespace kestrine::cli {

namespace {

struct NewOptions {
    std::string image;
    std::string format = "1440";
    std::string label;
    bool force = false;
    NamingFlags naming;
};

void runNew(const NewOptions& options) {
    std::u16string path = fromHostPath(options.image);
    if (!options.force && hostItemKind(path) != HostItemKind::Missing)
        throw CommandFailure(formatText(u"%s already exists", path));
    DiskImage image;
    image.naming = options.naming.options();
    image.resetBlank(*findFormat(fromUtf8(options.format)), u"");
    std::u16string message;
    if (!setLabelText(image, fromUtf8(options.label), message))
        throw CommandFailure(message);
    saveImage(image, options.image);
}

} // namespace

void addCreationCommands(CLI::App& app, CommandTable& table) {
    auto options = std::make_shared<NewOptions>();
    CLI::App* command = app.add_subcommand("new", "Write a blank image");
    command->add_option("IMAGE", options->image, "Image file to create")->required();
    command
        ->add_option("--format", options->format,
                     "Geometry: 1440, 720, 1200, 360 or 2880 (default 1440)")
        ->check(formatKeyCheck());
    command->add_option("--label", options->label, "Volume label");
    command->add_flag("--force", options->force, "Replace an existing file");
    addNamingFlags(*command, options->naming);
    table.add(command, [options] { runNew(*options); });
}

} // namespace kestrine::cli
