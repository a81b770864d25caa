/*
 * Tells host files apart by device, inode, time and size, says whether one is read-only, and holds
 * an exclusive lock on one. The lock lives in an open descriptor: acquire() opens the path, tries
 * for the lock and checks that the path still leads to the locked file, retrying until the wait
 * runs out. release() closes the descriptor, which gives the lock up.
 */
#include "engine/host_file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <thread>

#include "engine/host_files.h"
#include "engine/host_files_internal.h"

namespace kestrine {

using hostio::FileDescriptor;

namespace {

HostFileIdentity identityOf(const struct stat& info) {
    HostFileIdentity identity;
    identity.device = uint64_t(info.st_dev);
    identity.inode = uint64_t(info.st_ino);
    identity.modifiedSeconds = int64_t(info.st_mtim.tv_sec);
    identity.modifiedNanoseconds = int64_t(info.st_mtim.tv_nsec);
    identity.size = uint64_t(info.st_size);
    return identity;
}

// The lock belongs to this open of the file, not to the process: a second acquire() in the same
// process conflicts as well, and closing another descriptor of the file does not drop it.
// F_OFD_SETLK wants l_pid zero, which the braces see to.
bool tryLock(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // the whole file, however long it grows
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

bool hostFileIdentity(const std::u16string& path, HostFileIdentity& identity) {
    struct stat info {};
    if (::stat(toHostPath(path).c_str(), &info) != 0)
        return false;
    identity = identityOf(info);
    return true;
}

bool hostFileIsReadOnly(const std::u16string& path) {
    const std::string hostPath = toHostPath(path);
    struct stat info {};
    if (::stat(hostPath.c_str(), &info) != 0)
        return false;
    // Without any write bit the file counts as read-only even for root, whom faccessat() would let
    // through.
    if ((info.st_mode & 0222) == 0)
        return true;
    return ::faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS) != 0 &&
           (errno == EACCES || errno == EPERM || errno == EROFS);
}

HostFileLock::Result HostFileLock::acquire(const std::u16string& path,
                                           std::chrono::milliseconds wait,
                                           std::u16string& message) {
    // A lock already held is given up first, even if the new one is then not obtained.
    release();
    const std::string hostPath = toHostPath(path);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::minstd_rand jitter{std::random_device{}()};
    for (;;) {
        FileDescriptor fd(::open(hostPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid()) {
            if (errno == ENOENT)
                return Result::Missing;
            message = hostio::withReason(u"Cannot open %s", path, errno);
            return Result::Failed;
        }
        if (tryLock(fd.get())) {
            struct stat locked {
            }, named{};
            // A rename over the path between open and lock leaves us holding the old inode, which
            // would keep out nobody who opens the path from now on.
            if (::fstat(fd.get(), &locked) == 0 && ::stat(hostPath.c_str(), &named) == 0 &&
                identityOf(locked).sameFile(identityOf(named))) {
                fd_ = fd.release();
                return Result::Locked;
            }
            // The holder before us replaced the file: lock the new one.
            if (std::chrono::steady_clock::now() < deadline)
                continue;
            message = formatText(u"%s is in use by another program", path);
            return Result::Busy;
        }
        if (errno != EAGAIN && errno != EACCES) {
            message = hostio::withReason(u"Cannot open %s", path, errno);
            return Result::Failed;
        }
        // Tested after the attempt, so a wait of zero still tries once; the sleep of 5 to 24 ms
        // may overrun the deadline.
        if (std::chrono::steady_clock::now() >= deadline) {
            message = formatText(u"%s is in use by another program", path);
            return Result::Busy;
        }
        // A little randomness keeps waiting writers from retrying in step.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + jitter() % 20));
    }
}

void HostFileLock::release() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace kestrine
