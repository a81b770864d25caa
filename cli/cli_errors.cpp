/*
 * Turns the engine's UTF-16 text into host bytes, for the exception's message and for notices on
 * standard error.
 */
#include "cli/cli_errors.h"

#include <iostream>

#include "engine/host/host_files.h"

namespace kestrine::cli {

CommandFailure::CommandFailure(std::u16string_view message)
    : std::runtime_error(toHostPath(message)) {}

void printNotice(std::u16string_view notice) {
    std::cerr << "kestrine-cli: " << toHostPath(notice) << '\n';
}

} // namespace kestrine::cli
