/*
 * Creates folders and writes files relative to an open folder descriptor, so that a folder renamed
 * or swapped for a link meanwhile cannot divert the work. open() takes the starting folder by
 * path, openSubfolder() goes one level down into another HostFolder, and writeFile() puts a file
 * into the folder held. Below the starting folder links are refused, not followed. The names are
 * used on disk; `shownPath` serves messages and fault injection.
 */
#include "engine/host_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engine/host_files.h"
#include "engine/host_files_internal.h"

namespace kestrine {

using hostio::FileDescriptor;
using hostio::injectedFault;
using hostio::withReason;

namespace {

bool isLinkAt(int folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(info.st_mode);
}

std::u16string linkNotFollowed(const std::u16string& shownPath) {
    return formatText(u"%s is a link; not followed", shownPath);
}

} // namespace

HostFolder::~HostFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The source is left with -1, so that just one object closes the descriptor.
HostFolder::HostFolder(HostFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HostFolder& HostFolder::operator=(HostFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool HostFolder::open(const std::u16string& path) {
    // Links in this path are followed, unlike those met by openSubfolder(), as it is opened
    // without O_NOFOLLOW.
    const std::string hostPath = path.empty() ? std::string(".") : toHostPath(path);
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The folder held before is closed only now, so a failed open() leaves it in use.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    return true;
}

HostFolder::SubfolderResult HostFolder::openSubfolder(const std::u16string& name,
                                                      const std::u16string& shownPath,
                                                      HostFolder& subfolder,
                                                      std::u16string& message) {
    const std::string hostName = toHostPath(name);
    const std::string hostPath = toHostPath(shownPath);
    // A name already taken is no error yet: the open below finds out whether it is a folder.
    if (injectedFault(HostOperation::CreateFolder, hostPath) ||
        (::mkdirat(fd_, hostName.c_str(), 0777) != 0 && errno != EEXIST)) {
        message = withReason(u"Cannot create folder %s", shownPath, errno);
        return SubfolderResult::Failed;
    }
    const int fd = ::openat(fd_, hostName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // Closes whatever `subfolder` held. The new descriptor is open by now, so `subfolder` may
        // even be this folder itself.
        subfolder = HostFolder();
        subfolder.fd_ = fd;
        return SubfolderResult::Opened;
    }
    // Saved because the fstatat() in isLinkAt() may overwrite errno.
    const int error = errno;
    // Asked before the ENOTDIR test: with O_DIRECTORY and O_NOFOLLOW a link can fail with ENOTDIR
    // too, and would pass for a plain file in the way.
    if (isLinkAt(fd_, hostName)) {
        message = linkNotFollowed(shownPath);
        return SubfolderResult::Failed;
    }
    if (error == ENOTDIR)
        return SubfolderResult::NotAFolder;
    message = withReason(u"Cannot create folder %s", shownPath, error);
    return SubfolderResult::Failed;
}

bool HostFolder::writeFile(const std::u16string& name, const std::u16string& shownPath,
                           const uint8_t* data, size_t length, std::optional<std::time_t> modified,
                           std::u16string& message) {
    const std::string hostName = toHostPath(name);
    const std::string hostPath = toHostPath(shownPath);
    if (injectedFault(HostOperation::Create, hostPath)) {
        message = withReason(u"Cannot create %s", shownPath, errno);
        return false;
    }
    // Non-blocking, so that a FIFO in the way cannot stall the extraction; the
    // file is emptied only once it is known to be a regular file of one name.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    FileDescriptor fd(::openat(fd_, hostName.c_str(), kFlags, 0666));
    if (!fd.valid()) {
        const int error = errno;
        message = isLinkAt(fd_, hostName) ? linkNotFollowed(shownPath)
                                          : withReason(u"Cannot create %s", shownPath, error);
        return false;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        message = formatText(u"Cannot create %s: not a regular file", shownPath);
        return false;
    }
    // Writing into a file with several names would change it under the others as well. Only this
    // name is removed and a new file made; O_EXCL makes that fail if something took the name in
    // between.
    if (info.st_nlink > 1) {
        fd.close();
        if (::unlinkat(fd_, hostName.c_str(), 0) != 0) {
            message = withReason(u"Cannot create %s", shownPath, errno);
            return false;
        }
        fd = FileDescriptor(::openat(fd_, hostName.c_str(), kFlags | O_EXCL, 0666));
        if (!fd.valid()) {
            message = withReason(u"Cannot create %s", shownPath, errno);
            return false;
        }
    }
    // An existing file is opened with its old content, whose tail would remain after shorter data.
    if (::ftruncate(fd.get(), 0) != 0 || !hostio::writeAll(fd.get(), data, length, hostPath)) {
        message = withReason(u"Cannot write %s", shownPath, errno);
        return false;
    }
    // Set after the last write, which would move the time again. The access time is left alone,
    // and a failure here does not fail the file.
    if (modified && !injectedFault(HostOperation::SetTime, hostPath)) {
        const timespec times[2] = {{0, UTIME_OMIT}, {*modified, 0}};
        ::futimens(fd.get(), times);
    }
    // Some file systems, such as NFS, report a failed write only at close.
    if (!fd.close()) {
        message = withReason(u"Cannot write %s", shownPath, errno);
        return false;
    }
    return true;
}

bool HostFolder::holdsRegularFile(const std::u16string& name) const {
    struct stat info {};
    return ::fstatat(fd_, toHostPath(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}

} // namespace kestrine
