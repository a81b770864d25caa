/*
 * Runs a function or prepares a command under an ordinary user id, for tests started as root. The
 * function runs in a forked child, so only its exit status comes back and its changes to memory
 * are lost.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/run_command.h"

namespace kestrine::test {

bool canRunUnprivileged() {
    return ::geteuid() == 0;
}

int runUnprivileged(const std::function<int()>& body) {
    // Unflushed output would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // Groups go first, because giving up the user id removes the right to change them.
        if (::setgroups(0, nullptr) != 0 ||
            ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
            ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0)
            ::_exit(125);
        // Only the low 8 bits reach the parent: -1 arrives as 255.
        const int result = body();
        std::fflush(nullptr);
        ::_exit(result);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::vector<std::string> unprivilegedCommand(const std::vector<std::string>& argv) {
    if (!canRunUnprivileged())
        return {};
    const std::string id = std::to_string(kUnprivilegedId);
    std::vector<std::string> command;
    if (haveProgram("setpriv")) {
        command = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    } else if (haveProgram("runuser")) {
        command = {"runuser", "-u", "nobody", "--"};
    } else {
        return {};
    }
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

} // namespace kestrine::test
