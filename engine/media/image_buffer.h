// Zero-filled memory for a whole disk image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrine {

// Owns `size` zero bytes in a mapping of their own, aligned and advised for
// transparent huge pages: a fresh 2.88 MB buffer then costs two page faults
// instead of some 720, which on virtual machines takes longer than the work
// done with it. Without huge pages the pages are still mapped in one call.
// Throws std::bad_alloc when the memory cannot be had.
class ImageBuffer {
public:
    ImageBuffer() = default;
    explicit ImageBuffer(size_t size);
    ~ImageBuffer();
    ImageBuffer(ImageBuffer&& other) noexcept;
    ImageBuffer& operator=(ImageBuffer&& other) noexcept;
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    std::span<uint8_t> bytes() { return {data_, size_}; }
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    void release();

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t mappedBytes_ = 0;
};

} // namespace kestrine
