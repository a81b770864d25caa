// The two ways a command gives up. main() turns them into the exit status and
// the text on standard error; commands never print errors or exit themselves.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrine::cli {

// The operation failed (exit status 1). The text is the engine's message or one
// of the command line's own, printed as "kestrine-cli: MESSAGE".
class CommandFailure : public std::runtime_error {
public:
    explicit CommandFailure(const std::string& message) : std::runtime_error(message) {}
    // Engine messages are UTF-16; host paths inside them get their original bytes back.
    explicit CommandFailure(std::u16string_view message);
};

// A notice of the engine on standard error, "kestrine-cli: NOTICE"; the exit
// status stays 0. Every change made to a name or text the user gave is one.
void printNotice(std::u16string_view notice);

// Wrong usage found only after the arguments were parsed (exit status 2).
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& reason) : std::runtime_error(reason) {}
};

} // namespace kestrine::cli
