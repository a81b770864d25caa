// Replacing a whole file so that a failure at any moment leaves the old one, and
// so that the file stays what it was: same owner, mode, attributes and links.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "engine/host/host_file_lock.h"
#include "engine/host/host_files.h"
#include "engine/host/host_files_internal.h"
#include "engine/media/rollback_journal.h"

namespace kestrine {

using hostio::FileDescriptor;
using hostio::injectedFault;
using hostio::transferInPieces;
using hostio::withReason;

namespace {

constexpr char kTemporaryPrefix[] = ".kestrine-save-";
// Left-overs younger than this may belong to a save still running elsewhere
// (another machine on a shared folder has its own process ids).
constexpr std::time_t kStaleAfterSeconds = 10 * 60;

bool processExists(long pid) {
    if (pid <= 0 || pid != long(pid_t(pid)))
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ".kestrine-save-PID-XXXXXX", or the ".NAME.kestrine-XXXXXX" of earlier versions.
// Gives the process id, or 0 when the name carries none.
bool isOurTemporaryName(const std::string& name, long& pid) {
    pid = 0;
    const std::string_view text(name);
    if (text.starts_with(kTemporaryPrefix)) {
        const std::string_view rest = text.substr(sizeof kTemporaryPrefix - 1);
        const size_t dash = rest.find('-');
        if (dash == std::string_view::npos || rest.size() - dash - 1 != 6 ||
            !allDigits(rest.substr(0, dash)))
            return false;
        pid = std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
        return true;
    }
    constexpr std::string_view kOldMark = ".kestrine-";
    return text.size() > 1 + kOldMark.size() + 6 && text[0] == '.' &&
           text.substr(text.size() - 6 - kOldMark.size(), kOldMark.size()) == kOldMark;
}

// Removes temporary files of ours that a killed save left in the folder: only
// regular files of this user, old enough, whose process is gone.
void removeStaleTemporaries(int folder) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        long pid = 0;
        if (name[0] != '.' || !isOurTemporaryName(name, pid))
            continue;
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            now - info.st_mtime < kStaleAfterSeconds || (pid != 0 && processExists(pid)))
            continue;
        ::unlinkat(folder, name.c_str(), 0);
    }
    ::closedir(listing);
}

std::string randomSuffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(6, 'X');
    for (char& c : suffix)
        c = kLetters[pick(generator)];
    return suffix;
}

std::string temporaryName() {
    return kTemporaryPrefix + std::to_string(long(::getpid())) + "-" + randomSuffix();
}

// A new file in `folder` that has no name yet (O_TMPFILE), so that a killed
// process leaves nothing behind. Where the file system cannot do that, a named
// file of our own naming; `name` then holds its name.
FileDescriptor createTemporary(int folder, std::string& name) {
    name.clear();
    FileDescriptor fd(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.valid() || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = temporaryName();
        fd = FileDescriptor(
            ::openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.valid()) {
            name = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    return fd;
}

// Gives the temporary file a name in the folder, then puts it in place of
// `target`. False with errno set; the temporary name is gone then.
bool linkInPlace(int folder, int fd, std::string& temporary, const std::string& target) {
    if (temporary.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0;; ++attempt) {
            std::string candidate = temporaryName();
            if (::linkat(AT_FDCWD, self.c_str(), folder, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
                    0 ||
                // Without /proc; this form needs a privilege, but it is all there is.
                (errno == ENOENT &&
                 ::linkat(fd, "", folder, candidate.c_str(), AT_EMPTY_PATH) == 0)) {
                temporary = std::move(candidate);
                break;
            }
            if (errno != EEXIST || attempt == 100)
                return false;
        }
    }
    if (::renameat(folder, temporary.c_str(), folder, target.c_str()) == 0) {
        temporary.clear();
        return true;
    }
    const int error = errno;
    ::unlinkat(folder, temporary.c_str(), 0);
    temporary.clear();
    errno = error;
    return false;
}

bool writePieces(int fd, std::span<const std::span<const uint8_t>> pieces,
                 const std::string& hostPath) {
    for (std::span<const uint8_t> piece : pieces) {
        if (!hostio::writeAll(fd, piece.data(), piece.size(), hostPath))
            return false;
    }
    return true;
}

std::vector<std::string> attributeNames(int fd) {
    std::vector<std::string> names;
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0)
        return names;
    std::vector<char> buffer(size_t(size) + 1, 0);
    size = ::flistxattr(fd, buffer.data(), buffer.size());
    if (size <= 0)
        return names;
    for (const char* at = buffer.data(); at < buffer.data() + size; at += std::strlen(at) + 1) {
        if (*at)
            names.emplace_back(at);
    }
    return names;
}

// Makes the temporary file carry the original's owner, group, mode and extended
// attributes (ACLs are attributes too). False when any of it cannot be done, in
// which case the caller writes in place instead.
bool copyIdentity(int original, const struct stat& info, int temporary) {
    struct stat current {};
    if (::fstat(temporary, &current) != 0)
        return false;
    if ((current.st_uid != info.st_uid || current.st_gid != info.st_gid) &&
        ::fchown(temporary, info.st_uid, info.st_gid) != 0)
        return false;
    // After the owner: changing it clears the set-id bits.
    if (::fchmod(temporary, info.st_mode & 07777) != 0)
        return false;
    const std::vector<std::string> wanted = attributeNames(original);
    for (const std::string& name : attributeNames(temporary)) {
        // Say an ACL inherited from the folder's default: the original had none.
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            ::fremovexattr(temporary, name.c_str()) != 0)
            return false;
    }
    for (const std::string& name : wanted) {
        const ssize_t size = ::fgetxattr(original, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        std::vector<char> value(static_cast<size_t>(size));
        const ssize_t got = ::fgetxattr(original, name.c_str(), value.data(), value.size());
        if (got < 0 || ::fsetxattr(temporary, name.c_str(), value.data(), size_t(got), 0) != 0)
            return false;
    }
    // An access ACL sets the permission bits as well; the result must still be the mode.
    if (::fstat(temporary, &current) != 0)
        return false;
    if ((current.st_mode & 07777) != (info.st_mode & 07777) &&
        ::fchmod(temporary, info.st_mode & 07777) != 0)
        return false;
    return ::fstat(temporary, &current) == 0 && current.st_uid == info.st_uid &&
           current.st_gid == info.st_gid && (current.st_mode & 07777) == (info.st_mode & 07777);
}

bool isPermissionError(int error) {
    return error == EACCES || error == EPERM;
}

// Keeps the chattr flags a user may set (no-dump, no-atime, synchronous,
// compression, no copy-on-write) on the temporary file, before its first byte:
// some of them take effect only on an empty file. False when the original has
// some that cannot be set here, in which case the caller writes in place.
bool copyFileFlags(int original, int temporary) {
    constexpr int kUserFlags =
        FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_COMPR_FL | FS_NOCOMP_FL | FS_NOCOW_FL;
    int wanted = 0;
    if (::ioctl(original, FS_IOC_GETFLAGS, &wanted) != 0)
        return true; // the file system has no such flags
    int current = 0;
    if (::ioctl(temporary, FS_IOC_GETFLAGS, &current) != 0)
        return (wanted & kUserFlags) == 0;
    const int flags = (current & ~kUserFlags) | (wanted & kUserFlags);
    if (flags == current)
        return true;
    return ::ioctl(temporary, FS_IOC_SETFLAGS, &flags) == 0;
}

// The new contents as one run of bytes.
std::vector<uint8_t> joinPieces(std::span<const std::span<const uint8_t>> pieces, size_t length) {
    std::vector<uint8_t> bytes;
    bytes.reserve(length);
    for (std::span<const uint8_t> piece : pieces)
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

// The runs of 512-byte blocks in which `fresh` differs from `old`, and all of
// `fresh` past the old end: only these are written in place.
std::vector<ImageRange> changedRanges(std::span<const uint8_t> old,
                                      std::span<const uint8_t> fresh) {
    constexpr size_t kBlock = 512;
    std::vector<ImageRange> ranges;
    const size_t common = std::min(old.size(), fresh.size());
    for (size_t at = 0; at < common; at += kBlock) {
        const size_t length = std::min(kBlock, common - at);
        if (std::memcmp(old.data() + at, fresh.data() + at, length) == 0)
            continue;
        if (!ranges.empty() && ranges.back().offset + ranges.back().bytes.size() == at)
            ranges.back().bytes =
                fresh.subspan(size_t(ranges.back().offset), ranges.back().bytes.size() + length);
        else
            ranges.push_back({at, fresh.subspan(at, length)});
    }
    if (fresh.size() > common)
        ranges.push_back({common, fresh.subspan(common)});
    return ranges;
}

// The in-place form: only what changed is written over `original`, which keeps
// its inode and so everything attached to it, through a rollback journal.
bool writeInPlace(int folder, int original, std::span<const std::span<const uint8_t>> pieces,
                  size_t length, const std::u16string& path, std::u16string& message) {
    std::vector<uint8_t> old;
    struct stat info {};
    if (::fstat(original, &info) != 0) {
        message = withReason(u"Cannot read %s", path, errno);
        return false;
    }
    old = zeroedBuffer(size_t(info.st_size));
    if (!transferInPieces(old.size(), [&](size_t done, size_t piece) {
            return ::pread(original, old.data() + done, piece, off_t(done));
        })) {
        message = withReason(u"Cannot read %s", path, errno);
        return false;
    }
    const std::vector<uint8_t> fresh = joinPieces(pieces, length);
    const std::vector<ImageRange> ranges = changedRanges(old, fresh);
    if (ranges.empty() && old.size() == fresh.size())
        return true;
    return writeImageRanges({original, folder, path}, ranges, fresh.size(), message);
}

// Where a save goes: the folder (a descriptor), the name in it, and the file
// that is there now (-1 when there is none) with what fstat said of it.
struct SaveTarget {
    int folder = -1;
    std::string name;
    int original = -1;
    struct stat info {};
    std::string hostPath; // for the test hook
    const HostFileLock* lock = nullptr;
};

bool replacedByAnother(const SaveTarget& target, const std::u16string& path,
                       std::u16string& message) {
    if (!target.lock || target.lock->stillNamed())
        return false;
    message = formatText(u"%s was replaced by another program; not saved", path);
    return true;
}

bool replaceAt(const SaveTarget& target, std::span<const std::span<const uint8_t>> pieces,
               const std::u16string& path, std::u16string& message) {
    size_t length = 0;
    for (std::span<const uint8_t> piece : pieces)
        length += piece.size();
    const int folder = target.folder;
    const bool exists = target.original >= 0;
    const struct stat& info = target.info;

    removeStaleTemporaries(folder);

    bool inPlace = exists && info.st_nlink > 1;
    std::string temporaryName;
    FileDescriptor temporary;
    hostio::TemporaryNameGuard guard(folder, temporaryName);
    if (!inPlace) {
        const bool createFaulted = injectedFault(HostOperation::Create, target.hostPath);
        temporary = createFaulted ? FileDescriptor() : createTemporary(folder, temporaryName);
        const int createError = errno;
        if (!temporary.valid()) {
            // A folder that takes no new file can still have its file written in place.
            if (!exists || !isPermissionError(createError) || createFaulted) {
                message = withReason(u"Cannot create %s", path, createError);
                return false;
            }
            inPlace = true;
        } else if (exists && !copyFileFlags(target.original, temporary.get())) {
            inPlace = true;
        }
    }
    if (!inPlace) {
        if (!writePieces(temporary.get(), pieces, target.hostPath) ||
            ::fsync(temporary.get()) != 0) {
            message = withReason(u"Cannot write %s", path, errno);
            return false;
        }
        if (!exists) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(temporary.get(), 0666 & ~mask);
        } else if (!copyIdentity(target.original, info, temporary.get())) {
            inPlace = true;
        }
    }
    if (!inPlace) {
        if (replacedByAnother(target, path, message))
            return false;
        const bool renameFaulted = injectedFault(HostOperation::Rename, target.hostPath);
        if (renameFaulted || !linkInPlace(folder, temporary.get(), temporaryName, target.name)) {
            const int error = errno;
            // A sticky folder lets no one but the owner rename over the file.
            if (!exists || !isPermissionError(error) || renameFaulted) {
                message = withReason(u"Cannot write %s", path, error);
                return false;
            }
            inPlace = true;
        } else {
            // The new name must survive a crash as well as the new bytes.
            FileDescriptor sync(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (sync.valid())
                ::fsync(sync.get());
            return true;
        }
    }
    temporary.close();
    if (replacedByAnother(target, path, message))
        return false;
    return writeInPlace(folder, target.original, pieces, length, path, message);
}

} // namespace

bool replaceHostFile(const std::u16string& path, const uint8_t* data, size_t length,
                     std::u16string& message) {
    const std::span<const uint8_t> piece(data, length);
    return replaceHostFile(path, std::span(&piece, 1), message);
}

bool replaceHostFile(const std::u16string& path, std::span<const std::span<const uint8_t>> pieces,
                     std::u16string& message) {
    std::string target = toHostPath(path);
    // Through a symbolic link, the file it names is replaced and the link stays.
    struct stat linkInfo {};
    if (::lstat(target.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        if (char* resolved = ::realpath(target.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    const hostio::HostPathParts where = hostio::splitHostPath(target);
    FileDescriptor folder(::open(where.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        message = withReason(u"Cannot create %s", path, errno);
        return false;
    }
    FileDescriptor original(
        ::openat(folder.get(), where.name.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!original.valid()) {
        const int error = errno;
        if (::fstatat(folder.get(), where.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(info.st_mode))
                message = formatText(u"%s is not a regular file", path);
            else if ((info.st_mode & 0222) == 0)
                message = formatText(u"%s is read-only", path);
            else
                message = withReason(u"Cannot write %s", path, error);
            return false;
        }
        if (error != ENOENT) {
            message = withReason(u"Cannot create %s", path, error);
            return false;
        }
    } else if (::fstat(original.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        message = formatText(u"%s is not a regular file", path);
        return false;
    } else if ((info.st_mode & 0222) == 0) {
        // Even where the process could write it (as root), a file without any
        // write bit says that it is not to be changed.
        message = formatText(u"%s is read-only", path);
        return false;
    }

    SaveTarget at;
    at.folder = folder.get();
    at.name = where.name;
    at.original = original.get();
    at.info = info;
    at.hostPath = target;
    return replaceAt(at, pieces, path, message);
}

bool replaceLockedFile(const HostFileLock& lock, std::span<const std::span<const uint8_t>> pieces,
                       std::u16string& message) {
    const std::u16string& path = lock.shownPath();
    SaveTarget at;
    at.folder = lock.folderDescriptor();
    at.name = lock.name();
    at.original = lock.fileDescriptor();
    at.lock = &lock;
    at.hostPath = toHostPath(path);
    if (replacedByAnother(at, path, message))
        return false;
    if (::fstat(at.original, &at.info) != 0 || !S_ISREG(at.info.st_mode)) {
        message = formatText(u"%s is not a regular file", path);
        return false;
    }
    if ((at.info.st_mode & 0222) == 0) {
        message = formatText(u"%s is read-only", path);
        return false;
    }
    return replaceAt(at, pieces, path, message);
}

bool createHostFileExclusively(const std::u16string& path,
                               std::span<const std::span<const uint8_t>> pieces,
                               std::u16string& message) {
    const hostio::HostPathParts where = hostio::splitHostPath(toHostPath(path));
    FileDescriptor folder(::open(where.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || injectedFault(HostOperation::Create, toHostPath(path))) {
        message = withReason(u"Cannot create %s", path, errno);
        return false;
    }
    struct stat info {};
    if (::fstatat(folder.get(), where.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        message = formatText(u"%s already exists", path);
        return false;
    }
    std::string temporaryName;
    FileDescriptor fd(::openat(folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    const bool unnamed = fd.valid();
    if (!unnamed)
        fd = FileDescriptor(::openat(folder.get(), where.name.c_str(),
                                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        message = errno == EEXIST ? formatText(u"%s already exists", path)
                                  : withReason(u"Cannot create %s", path, errno);
        return false;
    }
    if (!writePieces(fd.get(), pieces, toHostPath(path)) || ::fsync(fd.get()) != 0) {
        message = withReason(u"Cannot write %s", path, errno);
        if (!unnamed)
            ::unlinkat(folder.get(), where.name.c_str(), 0);
        return false;
    }
    if (unnamed) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd.get(), 0666 & ~mask);
        // A link fails when the name exists: of several creators exactly one wins.
        const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        if (::linkat(AT_FDCWD, self.c_str(), folder.get(), where.name.c_str(), AT_SYMLINK_FOLLOW) !=
                0 &&
            (errno != ENOENT ||
             ::linkat(fd.get(), "", folder.get(), where.name.c_str(), AT_EMPTY_PATH) != 0)) {
            message = errno == EEXIST ? formatText(u"%s already exists", path)
                                      : withReason(u"Cannot create %s", path, errno);
            return false;
        }
    }
    FileDescriptor sync(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (sync.valid())
        ::fsync(sync.get());
    return true;
}

} // namespace kestrine
