// An image file opened for reading, and the windows onto it that a volume reads
// through: the whole disk, or one partition of it. Nothing here reads more than
// it is asked for, so a volume of gigabytes costs only what is looked at.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kestrine {

class ImageFile {
public:
    // Opens a regular file read-only ("Cannot open %s: REASON", "%s is a folder",
    // "%s is not a regular file"); a FIFO or device never blocks the open.
    static std::shared_ptr<const ImageFile> open(const std::u16string& path,
                                                 std::u16string& message);
    // The same on a descriptor someone else owns (a lock's); it is not closed here.
    static std::shared_ptr<const ImageFile> borrow(int fd, const std::u16string& shownPath,
                                                   std::u16string& message);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // The size when opened; a file that shrinks later fails its reads.
    uint64_t size() const { return size_; }
    const std::u16string& shownPath() const { return shownPath_; }
    int fileDescriptor() const { return fd_; }

    // Exactly out.size() bytes from `offset`: "Cannot read %s: REASON" on an
    // error or when the file ends first.
    bool read(uint64_t offset, std::span<uint8_t> out, std::u16string& message) const;

private:
    ImageFile(int fd, bool owned, uint64_t size, std::u16string shownPath);

    int fd_ = -1;
    bool owned_ = false;
    uint64_t size_ = 0;
    std::u16string shownPath_;
};

// `length` bytes of an image file from `offset`: where one volume lies.
class VolumeWindow {
public:
    VolumeWindow(std::shared_ptr<const ImageFile> file, uint64_t offset, uint64_t length)
        : file_(std::move(file)), offset_(offset), length_(length) {}

    const ImageFile& file() const { return *file_; }
    uint64_t offset() const { return offset_; }
    uint64_t length() const { return length_; }

    // As ImageFile::read, relative to the window; a range that leaves the
    // window fails ("Cannot read %s: the volume ends before byte %llu").
    bool read(uint64_t offset, std::span<uint8_t> out, std::u16string& message) const;

private:
    std::shared_ptr<const ImageFile> file_;
    uint64_t offset_ = 0;
    uint64_t length_ = 0;
};

} // namespace kestrine
