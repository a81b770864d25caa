/*
 * Takes and keeps an exclusive lock on an image file through descriptors instead of its path.
 * acquire resolves the path, opens the folder and then the file inside it, locks the file, and
 * compares device and inode to be sure the name still leads to what was locked; only then do both
 * descriptors move into the object. stillNamed repeats that comparison later, and release closes
 * both, which also ends the lock. The free functions answer from the path alone and need no lock.
 */
#include "engine/host/host_file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <thread>

#include "engine/host/host_files.h"
#include "engine/host/host_files_internal.h"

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

bool tryLock(int fd) {
    // The empty braces also zero l_pid, which the kernel demands for open-file-description locks;
    // any other value is refused with EINVAL.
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
    // Asked before faccessat, because a process with root's rights passes that check even on a
    // file of mode 0444.
    if ((info.st_mode & 0222) == 0)
        return true;
    return ::faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS) != 0 &&
           (errno == EACCES || errno == EPERM || errno == EROFS);
}

namespace {

// Where the lock is to be taken: the folder and name the path leads to once a
// link the user named is followed.
bool resolveOnce(const std::string& hostPath, hostio::HostPathParts& parts) {
    struct stat info {};
    std::string target = hostPath;
    // Only a path that is itself a link goes through realpath. A dangling link fails there with
    // ENOENT, which acquire turns into Missing.
    if (::lstat(hostPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char* resolved = ::realpath(hostPath.c_str(), nullptr);
        if (!resolved)
            return false;
        target = resolved;
        std::free(resolved);
    }
    parts = hostio::splitHostPath(target);
    return true;
}

} // namespace

HostFileLock::Result HostFileLock::acquire(const std::u16string& path,
                                           std::chrono::milliseconds wait,
                                           std::u16string& message) {
    // Two open descriptions of one file conflict even within a process, so a lock this object
    // still holds would make its own new attempt look busy.
    release();
    const std::string hostPath = toHostPath(path);
    // The deadline is looked at only after an attempt, so a wait of 0 still tries once.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::minstd_rand jitter{std::random_device{}()};
    for (;;) {
        hostio::HostPathParts parts;
        if (!resolveOnce(hostPath, parts)) {
            if (errno == ENOENT)
                return Result::Missing;
            message = hostio::withReason(u"Cannot open %s", path, errno);
            return Result::Failed;
        }
        FileDescriptor folder(::open(parts.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        // A write lock needs a descriptor open for writing. O_NONBLOCK keeps a FIFO from stalling
        // the open.
        FileDescriptor fd(folder.valid() ? ::openat(folder.get(), parts.name.c_str(),
                                                    O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)
                                         : -1);
        if (!fd.valid()) {
            // A link put in the file's place since the path was resolved: resolve again.
            if (errno == ELOOP && folder.valid() && std::chrono::steady_clock::now() < deadline)
                continue;
            if (errno == ENOENT)
                return Result::Missing;
            message = hostio::withReason(u"Cannot open %s", path, errno);
            return Result::Failed;
        }
        if (tryLock(fd.get())) {
            struct stat locked {
            }, named{};
            // Example: we open inode 10 and wait; the holder renames inode 11 over the name and
            // lets go. Our lock lands on 10 while the name says 11, so the round starts again.
            if (::fstat(fd.get(), &locked) == 0 &&
                ::fstatat(folder.get(), parts.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                identityOf(locked).sameFile(identityOf(named))) {
                fd_ = fd.release();
                folder_ = folder.release();
                name_ = std::move(parts.name);
                shownPath_ = path;
                return Result::Locked;
            }
            // The holder before us replaced the file: lock the new one.
            if (std::chrono::steady_clock::now() < deadline)
                continue;
            message = formatText(u"%s is in use by another program", path);
            return Result::Busy;
        }
        // These two codes mean that another holder has the lock. Waiting cures no other error.
        if (errno != EAGAIN && errno != EACCES) {
            message = hostio::withReason(u"Cannot open %s", path, errno);
            return Result::Failed;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            message = formatText(u"%s is in use by another program", path);
            return Result::Busy;
        }
        // A little randomness keeps waiting writers from retrying in step.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + jitter() % 20));
    }
}

// False as well when nothing is held or the name is gone.
bool HostFileLock::stillNamed() const {
    struct stat locked {
    }, named{};
    return fd_ >= 0 && ::fstat(fd_, &locked) == 0 &&
           ::fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           identityOf(locked).sameFile(identityOf(named));
}

// The -1 values make a second call, or the destructor after it, do nothing.
void HostFileLock::release() {
    if (fd_ >= 0)
        ::close(fd_);
    if (folder_ >= 0)
        ::close(folder_);
    fd_ = -1;
    folder_ = -1;
    name_.clear();
}

} // namespace kestrine
