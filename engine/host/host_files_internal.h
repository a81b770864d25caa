// Pieces shared by the files of the host-file layer; nothing outside engine/host_files*
// includes this.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

#include "engine/host/host_files.h"

namespace kestrine::hostio {

// Closes a descriptor on every path out of a function.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // False when the system reports an error on closing (for instance a delayed
    // write failure on a network file system).
    bool close();

private:
    int fd_ = -1;
};

// Unlinks the temporary file `name` in `folder` on every way out of a function,
// unless the name was cleared (the file was given its real name).
struct TemporaryNameGuard {
    int folder;
    std::string& name;
    TemporaryNameGuard(int inFolder, std::string& temporaryName)
        : folder(inFolder), name(temporaryName) {}
    ~TemporaryNameGuard();
    TemporaryNameGuard(const TemporaryNameGuard&) = delete;
    TemporaryNameGuard& operator=(const TemporaryNameGuard&) = delete;
};

// A path as the folder that holds the item ("." when the path has none) and the
// item's name in it.
struct HostPathParts {
    std::string folder;
    std::string name;
};
inline HostPathParts splitHostPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// True when the test hook fails this operation; errno then holds the hook's
// choice, EIO unless it set one.
bool injectedFault(HostOperation operation, const std::string& path);
// Whether a test hook is set: without one, paths made only for it need not be.
bool faultHookSet();

// Moves `length` bytes through `step(done, piece)`: one read or write of
// `piece` bytes (at most kHostIoPieceBytes) from offset `done`, returning what
// the system call returns. An interrupted call is repeated; 0 bytes (a file
// that ended early) fails with EIO. False with errno set on failure.
template <typename Step> bool transferInPieces(size_t length, Step step) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = step(done, std::min(length - done, kHostIoPieceBytes));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Writes all bytes in pieces of at most 1 MiB at the file's position; false
// with errno set on failure.
bool writeAll(int fd, const uint8_t* data, size_t length, const std::string& hostPath);
// The same from byte `offset` of the file, leaving its position alone.
bool writeAllAt(int fd, const uint8_t* data, size_t length, uint64_t offset,
                const std::string& hostPath);

// False, with "%s is a folder" or "%s is not a regular file", for anything an
// image or host file cannot be read from.
bool checkRegularFile(const struct stat& info, const std::u16string& path, std::u16string& message);

// "FORMAT: the system's reason" for the error number, with `path` as the %s.
std::u16string withReason(std::u16string_view format, const std::u16string& path, int error);

} // namespace kestrine::hostio
