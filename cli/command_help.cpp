// `kestrine-cli help [COMMAND]`: the same text as `--help`, for those who type
// the word first, as git and other command suites accept.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

#include "cli/cli_errors.h"
#include "cli/command_table.h"

namespace kestrine::cli {

void addHelpCommand(CLI::App& app, CommandTable& table) {
    auto command = std::make_shared<std::string>();
    CLI::App* help = app.add_subcommand("help", "Print the help of a command, or of the program");
    help->add_option("COMMAND", *command, "A command of kestrine-cli");
    help->footer("Exit status: 0 success, 2 an unknown command.");
    table.add(help, [&app, help, command] {
        // The program's own help, not that of the help command it selected.
        if (command->empty()) {
            std::cout << app.get_formatter()->make_help(&app, app.get_name(),
                                                        CLI::AppFormatMode::Normal);
            return;
        }
        for (const CLI::App* each : app.get_subcommands({})) {
            if (each->check_name(*command)) {
                std::cout << each->help(app.get_name());
                return;
            }
        }
        throw UsageError("unknown command '" + *command + "'");
    });
}

} // namespace kestrine::cli
