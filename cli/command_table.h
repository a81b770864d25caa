// The subcommands of kestrine-cli and what each does once its arguments are
// parsed. Parsing and running are kept apart so that a failing command can
// never be mistaken for wrong usage, and the other way round.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace kestrine::cli {

// Runs a parsed command; throws CommandFailure or UsageError.
using CommandAction = std::function<void()>;

class CommandTable {
public:
    void add(CLI::App* command, CommandAction action);
    // The action of the subcommand that was parsed; nullptr when none was.
    const CommandAction* find(const CLI::App* command) const;

private:
    std::vector<std::pair<const CLI::App*, CommandAction>> actions_;
};

// Each registers its commands on the application with their options.
void addCreationCommands(CLI::App& app, CommandTable& table);   // new, convert
void addInspectionCommands(CLI::App& app, CommandTable& table); // info, list, check
void addTreeCommands(CLI::App& app, CommandTable& table);       // add, mkdir, rename, rm
void addExtractCommand(CLI::App& app, CommandTable& table);     // extract
void addVolumeCommands(CLI::App& app, CommandTable& table);     // label, boot, defrag
void addHelpCommand(CLI::App& app, CommandTable& table);        // help

} // namespace kestrine::cli
