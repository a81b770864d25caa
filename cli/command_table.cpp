/*
 * Keeps commands in the order added and finds an action by the parsed command's address, with a
 * linear search.
 */
#include "cli/command_table.h"

namespace kestrine::cli {

void CommandTable::add(CLI::App* command, CommandAction action) {
    actions_.emplace_back(command, std::move(action));
}

// The pointer leads into the vector, so a later add() can invalidate it.
const CommandAction* CommandTable::find(const CLI::App* command) const {
    for (const auto& [app, action] : actions_) {
        if (app == command)
            return &action;
    }
    return nullptr;
}

} // namespace kestrine::cli
