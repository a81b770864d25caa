// kestrine-cli: the editor's engine driven from a shell.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "cli/cli_errors.h"
#include "cli/command_table.h"
#include "cli/image_file.h"
#include "cli/process_heap.h"
#include "cli/progress_line.h"
#include "engine/host/host_files.h"

namespace {

using kestrine::cli::CommandFailure;
using kestrine::cli::CommandTable;
using kestrine::cli::UsageError;

constexpr int kExitSuccess = 0;
// As a shell reports a process that SIGINT ended.
constexpr int kExitInterrupted = 130;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Returns the exit status so that a handler can report and leave in one statement.
int reportFailure(const std::string& message) {
    std::cerr << "kestrine-cli: " << message << '\n';
    return kExitFailure;
}

int reportUsage(const CLI::App& app, const std::string& reason) {
    std::string helpCommand = "kestrine-cli";
    // Without a filter, get_subcommands gives only the commands parsed so far. A mistake after
    // "list" thus points to "kestrine-cli list --help", and one found before parsing to
    // "kestrine-cli --help".
    for (const CLI::App* command : app.get_subcommands())
        helpCommand += " " + command->get_name();
    std::cerr << "kestrine-cli: " << reason << '\n'
              << "Try '" << helpCommand << " --help' for more information.\n";
    return kExitUsage;
}

// CLI11 would call an unknown command "an unexpected argument", and an unknown
// option before the command a missing command; say what is wrong instead.
std::string firstArgumentProblem(const CLI::App& app, int argc, char** argv) {
    // No argument at all is left to the parser, which fails because a command is required.
    if (argc < 2)
        return {};
    std::string first = argv[1];
    if (first == "-h" || first == "--help" || first == "--version")
        return {};
    if (!first.empty() && first[0] == '-')
        return "unknown option '" + first + "'";
    // The empty filter asks for every registered command; without it the list would be empty here,
    // as nothing is parsed yet.
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->check_name(first))
            return {};
    }
    return "unknown command '" + first + "'";
}

} // namespace

int main(int argc, char** argv) {
    // Before anything is opened: an image must never get a closed stream's number.
    kestrine::openMissingStandardStreams();
    // Comes before the image is read, so that its entries are allocated from the prepared heap.
    kestrine::cli::growHeapInHugePages();
    CLI::App app("Reads, edits and converts raw FAT12 floppy disk images (.img) of any FAT12 "
                 "floppy layout.",
                 "kestrine-cli");
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.get_formatter()->label("SUBCOMMANDS", "COMMANDS");
    app.get_formatter()->label("Subcommands", "Commands");
    app.set_version_flag("--version", "kestrine-cli " KESTRINE_VERSION);
    app.require_subcommand(1);
    app.footer("Paths inside the image use \\ or / between folder names; \\, / and the empty "
               "text name the root.\nEach name matches an entry's long name or its 8.3 name, "
               "ignoring case.\nEvery command takes --dos-names (8.3 names only) and "
               "--codepage N (437 by default).\nExit status: 0 success, 1 the operation failed, "
               "2 wrong usage.");

    // Filled while the commands are registered, then asked below for the action of the one that
    // was parsed.
    CommandTable table;
    kestrine::cli::addCreationCommands(app, table);
    kestrine::cli::addInspectionCommands(app, table);
    kestrine::cli::addTreeCommands(app, table);
    kestrine::cli::addExtractCommand(app, table);
    kestrine::cli::addVolumeCommands(app, table);
    kestrine::cli::addHelpCommand(app, table);

    // Needs the commands registered, since it compares the first argument with their names, and
    // must run before the parser can fail with its own wording.
    std::string problem = firstArgumentProblem(app, argc, argv);
    if (!problem.empty())
        return reportUsage(app, problem);

    try {
        // CLI11 reports help and version requests as exceptions derived from ParseError. Their
        // handlers must stay ahead of that one, or "--help" would end as wrong usage with status
        // 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return reportUsage(app, e.what());
    }

    const CLI::App* command = app.get_subcommands().empty() ? nullptr : app.get_subcommands()[0];
    const kestrine::cli::CommandAction* action = table.find(command);
    if (!action)
        return reportUsage(app, "a command is required");
    // The first handler that fits wins, so the special cases stand before the general ones.
    // Interrupted is a std::runtime_error: behind the std::exception handler it would end with 1
    // instead of 130.
    try {
        (*action)();
    } catch (const UsageError& e) {
        return reportUsage(app, e.what());
    } catch (const kestrine::cli::Interrupted& e) {
        // The returned 1 is dropped on purpose; the status of an interrupted command is 130.
        reportFailure(e.what());
        return kExitInterrupted;
    } catch (const CommandFailure& e) {
        return reportFailure(e.what());
    } catch (const std::bad_alloc&) {
        return reportFailure("Not enough memory");
    } catch (const std::exception& e) {
        return reportFailure(e.what());
    }
    // Output is buffered, so a full disk behind a redirection may show only at this flush. Without
    // it the command could report success for output that was lost.
    try {
        kestrine::cli::flushOutput();
    } catch (const CommandFailure& e) {
        return reportFailure(e.what());
    }
    return kExitSuccess;
}
