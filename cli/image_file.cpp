#include "cli/image_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "cli/cli_errors.h"
#include "cli/progress_line.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "engine/host/host_file_lock.h"
#include "engine/host/host_files.h"
#include "engine/image_opening.h"
#include "engine/media/image_file.h"
#include "engine/media/rollback_journal.h"
#include "engine/work_progress.h"

namespace kestrine::cli {

namespace {

// Long enough for a queue of writers of a few dozen commands on a slow machine,
// short enough that a script does not hang on an editor that holds the file.
constexpr std::chrono::seconds kLockWait{10};
// A wait shorter than this is not worth a line on standard error.
constexpr std::chrono::seconds kQuietWait{1};

} // namespace

namespace {

void openVolumeOf(DiskImage& image, const std::shared_ptr<const ImageFile>& file,
                  unsigned partition, std::u16string& message) {
    std::vector<std::u16string> notices;
    if (!file || !openVolume(image, file, partition, notices, message))
        throw CommandFailure(message);
    for (const std::u16string& notice : notices)
        printNotice(notice);
}

} // namespace

void openImage(DiskImage& image, const std::string& hostPath, const NamingOptions& naming,
               unsigned partition) {
    image.naming = naming;
    const std::u16string path = fromHostPath(hostPath);
    std::u16string notice;
    std::u16string message;
    if (!recoverImageFile(path, notice, message))
        throw CommandFailure(message);
    if (!notice.empty())
        printNotice(notice);
    openVolumeOf(image, ImageFile::open(path, message), partition, message);
}

void lockImageFile(const std::string& hostPath, HostFileLock& lock) {
    const std::u16string path = fromHostPath(hostPath);
    if (hostFileIsReadOnly(path))
        throw CommandFailure(formatText(u"%s is read-only", path));
    std::u16string message;
    HostFileLock::Result result = lock.acquire(path, kQuietWait, message);
    if (result == HostFileLock::Result::Busy) {
        printNotice(formatText(u"Waiting for %s (in use by another program)...", path));
        message.clear();
        result = lock.acquire(path, kLockWait - kQuietWait, message);
    }
    switch (result) {
    case HostFileLock::Result::Locked:
    case HostFileLock::Result::Missing:
        return;
    case HostFileLock::Result::Busy:
    case HostFileLock::Result::Failed:
        break;
    }
    throw CommandFailure(message);
}

DiskImage& imageKeptToTheEnd() {
    static DiskImage* const image = new DiskImage;
    return *image;
}

void openImageForChange(DiskImage& image, const std::string& hostPath, HostFileLock& lock,
                        const NamingOptions& naming, unsigned partition) {
    lockImageFile(hostPath, lock);
    if (!lock.held()) {
        openImage(image, hostPath, naming, partition); // fails: there is no such file
        return;
    }
    // Read through the locked descriptor: that file, and no other that the
    // name may lead to by now, is the one changed and saved.
    image.naming = naming;
    std::u16string notice;
    std::u16string message;
    if (!recoverLockedImage(lock, notice, message))
        throw CommandFailure(message);
    if (!notice.empty())
        printNotice(notice);
    // The volume is read in place: a disk of gigabytes is never read whole.
    openVolumeOf(image, ImageFile::borrow(lock.fileDescriptor(), lock.shownPath(), message),
                 partition, message);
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

void saveImage(const DiskImage& image, const std::string& hostPath, const HostFileLock& lock,
               const char* verb) {
    flushOutput();
    std::u16string message;
    ProgressLine line(verb);
    const InterruptCatcher catcher;
    WorkProgress progress;
    progress.report = [&line](uint64_t done, uint64_t total, std::u16string_view) {
        line.update(done, total);
        return !InterruptCatcher::interrupted();
    };
    const bool saved =
        lock.held() ? writeImageFile(image, lock, message, nullptr, &progress)
                    : writeImageFile(image, fromHostPath(hostPath), message, nullptr, &progress);
    if (!saved && message.empty())
        throw Interrupted(
            toHostPath(formatText(u"Interrupted; %s is as it was", fromHostPath(hostPath))));
    if (!saved)
        throw CommandFailure(message);
}

void createImage(const DiskImage& image, const std::string& hostPath) {
    flushOutput();
    std::u16string message;
    if (!createImageFile(image, fromHostPath(hostPath), message))
        throw CommandFailure(message);
}

} // namespace kestrine::cli
