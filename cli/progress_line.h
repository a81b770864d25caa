// Long work on a terminal: a progress line on standard error, and Ctrl+C that
// stops the work cleanly instead of killing the process half way.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrine::cli {

// "Adding: 12.5 of 40.0 MB (31%)" on one line of standard error, redrawn in
// place a few times a second and cleared at the end; nothing when standard
// error is not a terminal or the work is small (8 MB or less).
class ProgressLine {
public:
    explicit ProgressLine(std::string verb);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void update(uint64_t done, uint64_t total);

private:
    std::string verb_;
    bool terminal_ = false;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// While one lives, SIGINT and SIGTERM only set a flag that interrupted()
// reads, so the work can stop where it leaves everything as it was.
class InterruptCatcher {
public:
    InterruptCatcher();
    ~InterruptCatcher();
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

    static bool interrupted();
};

// The command was stopped by Ctrl+C or SIGTERM (exit status 130); the text
// says what was left as it was.
class Interrupted : public std::runtime_error {
public:
    explicit Interrupted(const std::string& message) : std::runtime_error(message) {}
};

} // namespace kestrine::cli
