// Running part of a test as an unprivileged user, for the cases where
// permissions matter and the test runs as root (which ignores most of them).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kestrine::test {

// The user and group "nobody" has on Debian.
inline constexpr unsigned kUnprivilegedId = 65534;

// True when this process may take another user's ids (it runs as root).
bool canRunUnprivileged();

// Runs `body` in a child process with the user, group and no supplementary
// groups of kUnprivilegedId; the result is the value `body` returned (which the
// child exits with), or -1 when the child could not be made or died.
int runUnprivileged(const std::function<int()>& body);

// The argument vector that runs `argv` as kUnprivilegedId through setpriv or
// runuser; empty when neither exists or this process is not root.
std::vector<std::string> unprivilegedCommand(const std::vector<std::string>& argv);

} // namespace kestrine::test
