/*
 * Records a host file's size and modification time, and later streams its bytes in pieces,
 * refusing if either has changed. Both steps open the file through openForReading and check the
 * open descriptor with factsOf, so they apply the same limits. The caller keeps the facts from the
 * first step and hands them to the second. Each step looks the path up anew, so a relative path
 * depends on the current folder at that moment; absoluteHostPath removes that dependence.
 */
#include "engine/host/host_file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "engine/host/host_files.h"
#include "engine/host/host_files_internal.h"

namespace kestrine {

using hostio::checkRegularFile;
using hostio::FileDescriptor;
using hostio::injectedFault;
using hostio::withReason;

namespace {

// One number lets a single comparison catch a change below a second: 1 s and 500 ns give
// 1000000500.
int64_t modifiedOf(const struct stat& info) {
    return int64_t(info.st_mtim.tv_sec) * 1000000000 + int64_t(info.st_mtim.tv_nsec);
}

// Non-blocking, so that opening a FIFO cannot wait for a writer.
FileDescriptor openForReading(const std::u16string& path, std::u16string& message) {
    const std::string hostPath = toHostPath(path);
    FileDescriptor fd(injectedFault(HostOperation::OpenRead, hostPath)
                          ? -1
                          : ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        message = withReason(u"Cannot open %s", path, errno);
    return fd;
}

// Asks the descriptor, not the path, so the facts belong to the very file that is then read.
bool factsOf(int fd, const std::u16string& path, HostFileFacts& facts, std::u16string& message) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        message = withReason(u"Cannot open %s", path, errno);
        return false;
    }
    if (!checkRegularFile(info, path, message))
        return false;
    facts.size = info.st_size > 0 ? uint64_t(info.st_size) : 0;
    facts.modified = modifiedOf(info);
    if (facts.size > kMaxFatFileBytes) {
        message = formatText(u"%s is too large for a FAT volume (4 GB at most)", path);
        return false;
    }
    return true;
}

} // namespace

bool hostFileFacts(const std::u16string& path, HostFileFacts& facts, std::u16string& message) {
    const FileDescriptor fd = openForReading(path, message);
    return fd.valid() && factsOf(fd.get(), path, facts, message);
}

bool streamHostFile(const std::u16string& path, const HostFileFacts& expected,
                    const std::function<bool(std::span<const uint8_t>)>& piece,
                    std::u16string& message) {
    // Cleared first, so that a stop by `piece` can be told from a failure by its empty message.
    message.clear();
    const FileDescriptor fd = openForReading(path, message);
    HostFileFacts now;
    if (!fd.valid() || !factsOf(fd.get(), path, now, message))
        return false;
    if (now.size != expected.size || now.modified != expected.modified) {
        message = formatText(u"%s changed after it was added; add it again", path);
        return false;
    }
    const std::string hostPath = toHostPath(path);
    // For an empty file the buffer is empty, the loop never runs, and the result is true without a
    // call of `piece`.
    std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(expected.size, kHostIoPieceBytes)));
    for (uint64_t done = 0; done < expected.size;) {
        const size_t take = size_t(std::min<uint64_t>(expected.size - done, buffer.size()));
        ssize_t n = -1;
        do {
            n = injectedFault(HostOperation::Read, hostPath)
                    ? -1
                    : ::pread(fd.get(), buffer.data(), take, off_t(done));
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // An early end: the file shrank under us.
            message = withReason(u"Cannot read %s", path, n == 0 ? EIO : errno);
            return false;
        }
        if (!piece(std::span<const uint8_t>(buffer.data(), size_t(n))))
            return false;
        // A short read only makes this piece shorter; the next starts right after it. Bytes
        // appended since the check lie beyond expected.size and are not read.
        done += uint64_t(n);
    }
    return true;
}

std::u16string absoluteHostPath(const std::u16string& path) {
    if (!path.empty() && path.front() == u'/')
        return path;
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the folder's path did not fit, so the buffer doubles. On any other error
        // the path comes back as given, still relative.
        if (errno != ERANGE)
            return path;
        buffer.resize(buffer.size() * 2);
    }
    std::u16string folder = fromHostPath(buffer.data());
    if (folder != u"/")
        folder += u'/';
    return folder + path;
}

} // namespace kestrine
