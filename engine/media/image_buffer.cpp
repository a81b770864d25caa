#include "engine/media/image_buffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace kestrine {

namespace {

constexpr size_t kHugePageBytes = size_t(2) << 20;

size_t roundUp(size_t value, size_t step) {
    return (value + step - 1) / step * step;
}

} // namespace

ImageBuffer::ImageBuffer(size_t size) : size_(size) {
    if (size == 0)
        return;
    // Map one huge page more than needed, then cut the mapping down to an
    // aligned run, so that every huge page of it can be backed as one.
    const size_t wanted = roundUp(size, kHugePageBytes);
    const size_t mapped = wanted + kHugePageBytes;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = roundUp(begin, kHugePageBytes);
    if (aligned > begin)
        ::munmap(raw, aligned - begin);
    const uintptr_t end = begin + mapped;
    if (end > aligned + wanted)
        ::munmap(reinterpret_cast<void*>(aligned + wanted), end - (aligned + wanted));
    data_ = reinterpret_cast<uint8_t*>(aligned);
    mappedBytes_ = wanted;
    // Both calls are hints: a kernel without huge pages or without populate
    // still hands out zero pages on first touch.
    ::madvise(data_, mappedBytes_, MADV_HUGEPAGE);
    ::madvise(data_, mappedBytes_, MADV_POPULATE_WRITE);
}

ImageBuffer::~ImageBuffer() {
    release();
}

ImageBuffer::ImageBuffer(ImageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)) {}

ImageBuffer& ImageBuffer::operator=(ImageBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    }
    return *this;
}

void ImageBuffer::release() {
    if (data_)
        ::munmap(data_, mappedBytes_);
    data_ = nullptr;
    size_ = 0;
    mappedBytes_ = 0;
}

} // namespace kestrine
