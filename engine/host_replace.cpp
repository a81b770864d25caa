// Replacing a whole file so that a failure at any moment leaves the old one, and
// so that the file stays what it was: same owner, mode, attributes and links.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

#include "engine/host_files.h"
#include "engine/host_files_internal.h"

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

struct TargetName {
    std::string folder; // "." when the path has no folder part
    std::string name;
};

TargetName splitPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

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

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

// Reads `length` bytes at `offset`; false with errno set.
bool readAt(int fd, uint8_t* data, size_t length, off_t offset) {
    return transferInPieces(length, [&](size_t done, size_t piece) {
        return ::pread(fd, data + done, piece, offset + off_t(done));
    });
}

bool writeAt(int fd, const uint8_t* data, size_t length, off_t offset,
             const std::string& hostPath) {
    return transferInPieces(length, [&](size_t done, size_t piece) -> ssize_t {
        if (injectedFault(HostOperation::Write, hostPath))
            return -1;
        return ::pwrite(fd, data + done, piece, offset + off_t(done));
    });
}

// Copies `length` bytes from the start of `source` over the start of `target`.
bool copyOver(int source, int target, size_t length, const std::string& hostPath) {
    std::vector<uint8_t> piece(std::min(length, kHostIoPieceBytes));
    for (size_t done = 0; done < length;) {
        const size_t size = std::min(length - done, piece.size());
        if (!readAt(source, piece.data(), size, off_t(done)) ||
            !writeAt(target, piece.data(), size, off_t(done), hostPath))
            return false;
        done += size;
    }
    return true;
}

// The in-place form: the new bytes are already complete and fsynced in
// `temporary`; they are copied over `original`, which keeps its inode and so
// everything attached to it.
bool copyInPlace(int original, const struct stat& info, int temporary, size_t length,
                 const std::string& hostPath, const std::u16string& path, std::u16string& message) {
    std::vector<uint8_t> old(size_t(info.st_size));
    if (!readAt(original, old.data(), old.size(), 0)) {
        message = withReason(u"Cannot read %s", path, errno);
        return false;
    }
    if (copyOver(temporary, original, length, hostPath) &&
        ::ftruncate(original, off_t(length)) == 0 && ::fsync(original) == 0)
        return true;
    const int error = errno;
    // Put the old bytes back; their blocks were there before, so this does not
    // need room that the failed copy lacked.
    writeAt(original, old.data(), old.size(), 0, std::string());
    if (::ftruncate(original, off_t(old.size())) == 0)
        ::fsync(original);
    message = withReason(u"Cannot write %s", path, error);
    return false;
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
    size_t length = 0;
    for (std::span<const uint8_t> piece : pieces)
        length += piece.size();

    const TargetName where = splitPath(target);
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

    removeStaleTemporaries(folder.get());

    std::string temporaryName;
    const bool createFaulted = injectedFault(HostOperation::Create, target);
    FileDescriptor temporary =
        createFaulted ? FileDescriptor() : createTemporary(folder.get(), temporaryName);
    const int createError = errno;
    // Unlinks a named temporary file on every way out.
    struct NameGuard {
        int folder;
        std::string& name;
        ~NameGuard() {
            if (!name.empty())
                ::unlinkat(folder, name.c_str(), 0);
        }
    } guard{folder.get(), temporaryName};

    const bool exists = original.valid();
    bool inPlace = exists && info.st_nlink > 1;
    if (!temporary.valid()) {
        // A folder that takes no new file can still have its file written in place.
        if (!exists || !isPermissionError(createError) || createFaulted) {
            message = withReason(u"Cannot create %s", path, createError);
            return false;
        }
        inPlace = true;
        FileDescriptor elsewhere(
            ::open(temporaryFolder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (!elsewhere.valid()) {
            message = withReason(u"Cannot create %s", path, createError);
            return false;
        }
        temporary = std::move(elsewhere);
    }
    if (!writePieces(temporary.get(), pieces, target) || ::fsync(temporary.get()) != 0) {
        message = withReason(u"Cannot write %s", path, errno);
        return false;
    }
    if (!exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(temporary.get(), 0666 & ~mask);
    } else if (!inPlace && !copyIdentity(original.get(), info, temporary.get())) {
        inPlace = true;
    }
    if (!inPlace) {
        const bool renameFaulted = injectedFault(HostOperation::Rename, target);
        if (renameFaulted ||
            !linkInPlace(folder.get(), temporary.get(), temporaryName, where.name)) {
            const int error = errno;
            // A sticky folder lets no one but the owner rename over the file.
            if (!exists || !isPermissionError(error) || renameFaulted) {
                message = withReason(u"Cannot write %s", path, error);
                return false;
            }
            inPlace = true;
        } else {
            // The new name must survive a crash as well as the new bytes.
            FileDescriptor sync(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (sync.valid())
                ::fsync(sync.get());
            return true;
        }
    }
    return copyInPlace(original.get(), info, temporary.get(), length, target, path, message);
}

} // namespace kestrine
