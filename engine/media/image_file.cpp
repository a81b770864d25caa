/*
 * Gives positioned reads from a disk image on the host, through a descriptor opened here or lent
 * by a caller. Both ways in go through regularFileSize, which refuses other kinds of file and
 * fixes the size once. VolumeWindow::read checks a range against its window and shifts it to a
 * file offset for ImageFile::read, which uses pread and so leaves the descriptor's file position
 * alone.
 */
#include "engine/media/image_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/host/host_files.h"
#include "engine/host/host_files_internal.h"

namespace kestrine {

ImageFile::ImageFile(int fd, bool owned, uint64_t size, std::u16string shownPath)
    : fd_(fd), owned_(owned), size_(size), shownPath_(std::move(shownPath)) {}

ImageFile::~ImageFile() {
    if (owned_ && fd_ >= 0)
        ::close(fd_);
}

namespace {

// The size of a regular file, or false with the message for anything else.
bool regularFileSize(int fd, const std::u16string& path, uint64_t& size, std::u16string& message) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        message = hostio::withReason(u"Cannot open %s", path, errno);
        return false;
    }
    if (!hostio::checkRegularFile(info, path, message))
        return false;
    size = info.st_size > 0 ? uint64_t(info.st_size) : 0;
    return true;
}

} // namespace

std::shared_ptr<const ImageFile> ImageFile::open(const std::u16string& path,
                                                 std::u16string& message) {
    const std::string hostPath = toHostPath(path);
    // An injected fault yields -1 and so takes the same error path as a failed open.
    hostio::FileDescriptor fd(hostio::injectedFault(HostOperation::OpenRead, hostPath)
                                  ? -1
                                  : ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        message = hostio::withReason(u"Cannot open %s", path, errno);
        return nullptr;
    }
    uint64_t size = 0;
    if (!regularFileSize(fd.get(), path, size, message))
        return nullptr;
    // release() passes the descriptor to the ImageFile, whose destructor closes it.
    return std::shared_ptr<const ImageFile>(new ImageFile(fd.release(), true, size, path));
}

// The lender must keep the descriptor open for as long as the ImageFile is read.
std::shared_ptr<const ImageFile> ImageFile::borrow(int fd, const std::u16string& shownPath,
                                                   std::u16string& message) {
    uint64_t size = 0;
    if (!regularFileSize(fd, shownPath, size, message))
        return nullptr;
    return std::shared_ptr<const ImageFile>(new ImageFile(fd, false, size, shownPath));
}

bool ImageFile::read(uint64_t offset, std::span<uint8_t> out, std::u16string& message) const {
    const std::string hostPath = toHostPath(shownPath_);
    if (!hostio::transferInPieces(out.size(), [&](size_t done, size_t piece) -> ssize_t {
            if (hostio::injectedFault(HostOperation::Read, hostPath))
                return -1;
            return ::pread(fd_, out.data() + done, piece, off_t(offset + done));
        })) {
        message = hostio::withReason(u"Cannot read %s", shownPath_, errno);
        return false;
    }
    return true;
}

bool VolumeWindow::read(uint64_t offset, std::span<uint8_t> out, std::u16string& message) const {
    // Subtracting avoids an overflow in offset + size. In a window of 1,000 bytes, 200 bytes from
    // 900 fail because only 100 remain; an empty read at 1,000 passes.
    if (offset > length_ || out.size() > length_ - offset) {
        message = formatText(u"Cannot read %s: the volume ends before byte %llu",
                             file_->shownPath(), offset + out.size());
        return false;
    }
    return file_->read(offset_ + offset, out, message);
}

} // namespace kestrine
