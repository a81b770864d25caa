/*
 * Draws a progress line at a limited rate and turns SIGINT and SIGTERM into a flag that the
 * working code has to poll. Both classes undo in their destructors what they did: the line is
 * erased, the previous signal actions come back. The flag and the saved actions are shared by the
 * whole process, so only one InterruptCatcher may live at a time.
 */
#include "cli/progress_line.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace kestrine::cli {

namespace {

// Below this, the work is over before a progress line would help.
constexpr uint64_t kProgressFromBytes = 8ull << 20;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

std::atomic<bool> caught{false};

extern "C" void noteInterrupt(int) {
    // Printing or allocating is not allowed inside a signal handler, so it only stores.
    caught.store(true);
}

struct sigaction previousInt {};
struct sigaction previousTerm {};

} // namespace

ProgressLine::ProgressLine(std::string verb)
    : verb_(std::move(verb)), terminal_(::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() {
    if (drawn_)
        std::fputs("\r\033[K", stderr);
}

void ProgressLine::update(uint64_t done, uint64_t total) {
    if (!terminal_ || total <= kProgressFromBytes)
        return;
    const auto now = std::chrono::steady_clock::now();
    // The first and the final update skip the interval, so the line can reach 100%.
    if (drawn_ && done < total && now - last_ < kProgressInterval)
        return;
    last_ = now;
    drawn_ = true;
    std::fprintf(stderr, "\r%s: %.1f of %.1f MB (%u%%)\033[K", verb_.c_str(), double(done) / 1e6,
                 double(total) / 1e6, unsigned(total ? done * 100 / total : 100));
    std::fflush(stderr);
}

InterruptCatcher::InterruptCatcher() {
    // Cleared before the handlers are installed; afterwards it could wipe out a signal just
    // caught.
    caught.store(false);
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previousInt);
    ::sigaction(SIGTERM, &action, &previousTerm);
}

InterruptCatcher::~InterruptCatcher() {
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
}

bool InterruptCatcher::interrupted() {
    return caught.load();
}

} // namespace kestrine::cli
