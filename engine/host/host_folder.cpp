#include "engine/host/host_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "engine/host/host_files.h"
#include "engine/host/host_files_internal.h"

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

std::string temporaryName() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string name = ".kestrine-extract-";
    for (int i = 0; i < 6; ++i)
        name += kLetters[pick(generator)];
    return name;
}

// Gives the unnamed file `file` the name `name` in `folder`; fails with EEXIST
// when the name is taken. Linking the descriptor itself needs a privilege; the
// /proc path works for anyone but costs a lookup, so it is used once the first
// has been refused.
bool linkUnnamed(int file, int folder, const std::string& name) {
    static bool direct = true;
    if (direct) {
        if (::linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT && errno != EPERM)
            return false;
        direct = false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(file);
    return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

std::u16string linkNotFollowed(const std::u16string& shownPath) {
    return formatText(u"%s is a link; not followed", shownPath);
}

} // namespace

HostFolder::~HostFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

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
    const std::string hostPath = path.empty() ? std::string(".") : toHostPath(path);
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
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
    if (injectedFault(HostOperation::CreateFolder, hostPath) ||
        (::mkdirat(fd_, hostName.c_str(), 0777) != 0 && errno != EEXIST)) {
        message = withReason(u"Cannot create folder %s", shownPath, errno);
        return SubfolderResult::Failed;
    }
    const int fd = ::openat(fd_, hostName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        subfolder = HostFolder();
        subfolder.fd_ = fd;
        return SubfolderResult::Opened;
    }
    const int error = errno;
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
    return writeFileFrom(
        name, shownPath,
        [data, length](const FileSink& sink, std::u16string&) {
            return sink(std::span<const uint8_t>(data, length));
        },
        modified, message);
}

bool HostFolder::writeFileFrom(const std::u16string& name, const std::u16string& shownPath,
                               const FileContents& contents, std::optional<std::time_t> modified,
                               std::u16string& message) {
    const std::string hostName = toHostPath(name);
    // Only the test hook is given the whole path; an extraction writes thousands.
    const std::string hostPath = hostio::faultHookSet() ? toHostPath(shownPath) : std::string();
    if (injectedFault(HostOperation::Create, hostPath)) {
        message = withReason(u"Cannot create %s", shownPath, errno);
        return false;
    }
    // The bytes go to a file of no name (or a temporary name) that gets the real
    // name only once it is complete and stamped: a failure or a kill never leaves
    // a half-written file where the entry belongs, and a file with other hard
    // links is replaced rather than written into. The name itself is never
    // opened, so a FIFO there cannot block and a link cannot lead anywhere.
    std::string temporary;
    FileDescriptor fd(::openat(fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!fd.valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
            temporary = temporaryName();
            fd = FileDescriptor(
                ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (!fd.valid() && errno != EEXIST)
                break;
        }
    }
    if (!fd.valid()) {
        message = withReason(u"Cannot create %s", shownPath, errno);
        return false;
    }
    hostio::TemporaryNameGuard guard(fd_, temporary);
    int writeError = 0;
    message.clear();
    const bool complete = contents(
        [&](std::span<const uint8_t> piece) {
            if (hostio::writeAll(fd.get(), piece.data(), piece.size(), hostPath))
                return true;
            writeError = errno != 0 ? errno : EIO;
            return false;
        },
        message);
    if (writeError != 0) {
        message = withReason(u"Cannot write %s", shownPath, writeError);
        return false;
    }
    if (!complete)
        return false;
    if (modified && !injectedFault(HostOperation::SetTime, hostPath)) {
        const timespec times[2] = {{0, UTIME_OMIT}, {*modified, 0}};
        ::futimens(fd.get(), times);
    }
    if (!temporary.empty() && !fd.close()) {
        message = withReason(u"Cannot write %s", shownPath, errno);
        return false;
    }
    if (injectedFault(HostOperation::Rename, hostPath)) {
        message = withReason(u"Cannot create %s", shownPath, errno);
        return false;
    }
    // Straight to the name when it is free, as it is for nearly every file: a
    // link fails rather than replace anything.
    if (temporary.empty()) {
        if (linkUnnamed(fd.get(), fd_, hostName))
            return true;
        if (errno != EEXIST) {
            message = withReason(u"Cannot create %s", shownPath, errno);
            return false;
        }
    }
    // Something has the name: only a regular file is replaced.
    struct stat info {};
    if (::fstatat(fd_, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) {
            message = linkNotFollowed(shownPath);
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            message = withReason(u"Cannot create %s", shownPath, EISDIR);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            message = formatText(u"%s is not a regular file; not replaced", shownPath);
            return false;
        }
    }
    for (int attempt = 0; temporary.empty(); ++attempt) {
        std::string candidate = temporaryName();
        if (linkUnnamed(fd.get(), fd_, candidate)) {
            temporary = std::move(candidate);
        } else if (errno != EEXIST || attempt == 100) {
            message = withReason(u"Cannot create %s", shownPath, errno);
            return false;
        }
    }
    if (::renameat(fd_, temporary.c_str(), fd_, hostName.c_str()) != 0) {
        message = withReason(u"Cannot create %s", shownPath, errno);
        return false;
    }
    temporary.clear();
    return true;
}

void HostFolder::setModified(std::time_t when) {
    const timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    ::futimens(fd_, times);
}

bool HostFolder::holdsRegularFile(const std::u16string& name) const {
    struct stat info {};
    return ::fstatat(fd_, toHostPath(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}

} // namespace kestrine
