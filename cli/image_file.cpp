#include "cli/image_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "cli/cli_errors.h"
#include "engine/disk_image.h"
#include "engine/host_file_lock.h"
#include "engine/host_files.h"
#include "engine/image_reader.h"
#include "engine/image_writer.h"

namespace kestrine::cli {

namespace {

// Long enough for a queue of writers of a few dozen commands on a slow machine,
// short enough that a script does not hang on an editor that holds the file.
constexpr std::chrono::seconds kLockWait{10};

} // namespace

void openImage(DiskImage& image, const std::string& hostPath, const NamingOptions& naming) {
    image.naming = naming;
    std::u16string message;
    if (!load(image, fromHostPath(hostPath), message))
        throw CommandFailure(message);
}

void lockImageFile(const std::string& hostPath, HostFileLock& lock) {
    const std::u16string path = fromHostPath(hostPath);
    if (hostFileIsReadOnly(path))
        throw CommandFailure(formatText(u"%s is read-only", path));
    std::u16string message;
    switch (lock.acquire(path, kLockWait, message)) {
    case HostFileLock::Result::Locked:
    case HostFileLock::Result::Missing:
        return;
    case HostFileLock::Result::Busy:
    case HostFileLock::Result::Failed:
        break;
    }
    throw CommandFailure(message);
}

void openImageForChange(DiskImage& image, const std::string& hostPath, HostFileLock& lock,
                        const NamingOptions& naming) {
    lockImageFile(hostPath, lock);
    openImage(image, hostPath, naming);
}

void flushOutput() {
    errno = 0;
    std::cout.flush();
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout;
    if (failed) {
        const int error = errno != 0 ? errno : EIO;
        throw CommandFailure(u"Cannot write to standard output: " + hostErrorText(error));
    }
}

void saveImage(const DiskImage& image, const std::string& hostPath) {
    flushOutput();
    std::u16string message;
    if (!writeImageFile(image, fromHostPath(hostPath), message))
        throw CommandFailure(message);
}

} // namespace kestrine::cli
