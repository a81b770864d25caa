/*
 * Builds a file of a given size from separately written regions, leaving the rest as holes, and
 * gives it its final name only after its bytes are synced. The data first goes into a temporary
 * file in the target's own folder, so that the last step is a link or a rename within one folder.
 * The mode picks that step: a link refuses a name already taken, a rename takes it over. Whether
 * the temporary file has a name of its own is kept in one string, empty while it has none, and the
 * final steps branch on it.
 */
#include "engine/host/sparse_file.h"

#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "engine/host/host_files_internal.h"

namespace kestrine {

using hostio::FileDescriptor;
using hostio::withReason;

namespace {

// Gives names such as .kestrine-new-4711-52; the last number is not padded and may repeat, so
// callers try again on EEXIST. The sweep of stale files in host_replace.cpp does not match this
// form and passes over it.
std::string temporaryName() {
    static std::mt19937 generator{std::random_device{}()};
    return ".kestrine-new-" + std::to_string(long(::getpid())) + "-" +
           std::to_string(generator() % 1000000);
}

bool writeRegion(int fd, const HostFileRegion& region, const std::string& hostPath) {
    if (hostio::injectedFault(HostOperation::Write, hostPath))
        return false;
    // pwrite takes an explicit position, so regions may come in any order: at offset 4096 with
    // 1000 bytes done, the next piece lands at 5096.
    return hostio::transferInPieces(region.bytes.size(), [&](size_t done, size_t piece) {
        return ::pwrite(fd, region.bytes.data() + done, piece, off_t(region.offset + done));
    });
}

} // namespace

bool createSparseHostFile(const std::u16string& path, uint64_t size,
                          std::span<const HostFileRegion> regions, SparseFileMode mode,
                          std::u16string& message) {
    std::string hostPath = toHostPath(path);
    const bool replace = mode == SparseFileMode::ReplaceExisting;
    struct stat info {};
    // Through a symbolic link, the file it names is replaced and the link stays.
    if (replace && ::lstat(hostPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // When a link does not resolve, hostPath still names the link itself, and the regular-file
        // check below refuses it.
        if (char* resolved = ::realpath(hostPath.c_str(), nullptr)) {
            hostPath = resolved;
            std::free(resolved);
        }
    }
    const hostio::HostPathParts where = hostio::splitHostPath(hostPath);
    FileDescriptor folder(::open(where.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || hostio::injectedFault(HostOperation::Create, hostPath)) {
        message = withReason(u"Cannot create %s", path, errno);
        return false;
    }
    // Links are not followed, so even a dangling one counts as a taken name. When replacing, a
    // missing file is no error.
    if (::fstatat(folder.get(), where.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!replace)
            message = formatText(u"%s already exists", path);
        else if (!S_ISREG(info.st_mode))
            message = formatText(u"%s is not a regular file", path);
        else if ((info.st_mode & 0222) == 0)
            message = formatText(u"%s is read-only", path);
        if (!message.empty())
            return false;
    }
    // Unnamed where the file system allows it, so that a kill leaves nothing.
    std::string temporary;
    hostio::TemporaryNameGuard guard(folder.get(), temporary);
    // O_EXCL must stay out here: with O_TMPFILE it would forbid linking the file into the folder
    // later.
    FileDescriptor fd(::openat(folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
            std::string candidate = temporaryName();
            fd = FileDescriptor(::openat(folder.get(), candidate.c_str(),
                                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (fd.valid())
                temporary = std::move(candidate);
            else if (errno != EEXIST)
                break;
        }
    }
    if (!fd.valid()) {
        message = withReason(u"Cannot create %s", path, errno);
        return false;
    }
    // Ranges that no region covers read as zeros. Regions must end within the size, since a pwrite
    // past it would lengthen the file.
    if (::ftruncate(fd.get(), off_t(size)) != 0) {
        message = withReason(u"Cannot write %s", path, errno);
        return false;
    }
    for (const HostFileRegion& region : regions) {
        if (!writeRegion(fd.get(), region, hostPath)) {
            message = withReason(u"Cannot write %s", path, errno);
            return false;
        }
    }
    if (::fsync(fd.get()) != 0) {
        message = withReason(u"Cannot write %s", path, errno);
        return false;
    }
    // umask() reports the mask only by replacing it, hence the second call. A mask of 022 gives
    // 0644, whatever mode a replaced file had.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd.get(), 0666 & ~mask);
    // A link fails when the name exists: nothing that is there is replaced.
    // Replacing gives the file a temporary name first and renames that over.
    int linked = -1;
    // A rename needs a source name, which an unnamed file lacks.
    if (replace && temporary.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = temporaryName();
            if (::linkat(AT_FDCWD, self.c_str(), folder.get(), candidate.c_str(),
                         AT_SYMLINK_FOLLOW) == 0 ||
                (errno == ENOENT &&
                 ::linkat(fd.get(), "", folder.get(), candidate.c_str(), AT_EMPTY_PATH) == 0)) {
                temporary = std::move(candidate);
                break;
            }
            if (errno != EEXIST)
                break;
        }
        if (temporary.empty()) {
            message = withReason(u"Cannot create %s", path, errno);
            return false;
        }
    }
    if (replace) {
        linked = ::renameat(folder.get(), temporary.c_str(), folder.get(), where.name.c_str());
        if (linked == 0)
            temporary.clear();
    } else if (temporary.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        linked =
            ::linkat(AT_FDCWD, self.c_str(), folder.get(), where.name.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT)
            linked = ::linkat(fd.get(), "", folder.get(), where.name.c_str(), AT_EMPTY_PATH);
    } else {
        linked = ::linkat(folder.get(), temporary.c_str(), folder.get(), where.name.c_str(), 0);
    }
    if (linked != 0) {
        message = errno == EEXIST ? formatText(u"%s already exists", path)
                                  : withReason(u"Cannot create %s", path, errno);
        return false;
    }
    if (!fd.close()) {
        message = withReason(u"Cannot write %s", path, errno);
        ::unlinkat(folder.get(), where.name.c_str(), 0);
        return false;
    }
    // The folder was opened with O_PATH, which fsync does not accept, so it is opened again for
    // reading.
    FileDescriptor sync(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (sync.valid())
        ::fsync(sync.get());
    return true;
}

} // namespace kestrine
