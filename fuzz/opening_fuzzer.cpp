// Feeds arbitrary bytes to the opening of a whole image file: the partition
// table and its chains of logical partitions, VHD footers and the container
// signatures, then the volume chosen. Whatever the bytes, every choice of
// volume must end with the volume loaded or with one message, within bounded
// time and memory.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fat/disk_image.h"
#include "engine/image_opening.h"
#include "engine/media/image_file.h"

namespace {

// Partition numbers beyond the automatic choice worth trying on each input:
// the four primaries and the first logical ones.
constexpr unsigned kTriedPartitions = 8;

// An input that ends with "KSPARSE" and one byte N stands for its other bytes
// followed by zeros up to N MiB. A FAT32 volume needs some 33 MB, nearly all of
// it data clusters that nothing reads on opening, so its seed can stay small
// and the boot sector, FSInfo, FATs and root chain still get mutated.
constexpr std::string_view kSparseMarker = "KSPARSE";

uint64_t sparseSize(const uint8_t* data, size_t& size) {
    const size_t tail = kSparseMarker.size() + 1;
    if (size < tail ||
        std::memcmp(data + size - tail, kSparseMarker.data(), kSparseMarker.size()) != 0)
        return 0;
    const uint64_t mib = data[size - 1];
    size -= tail;
    return mib << 20;
}

int imageDescriptor() {
    static const int fd = memfd_create("fuzz.img", MFD_CLOEXEC);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = imageDescriptor();
    const uint64_t sparse = sparseSize(data, size);
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        ftruncate(fd, off_t(std::max<uint64_t>(size, sparse))) != 0 ||
        pwrite(fd, data, size, 0) != ssize_t(size))
        __builtin_trap();
    std::u16string message;
    const auto file = kestrine::ImageFile::borrow(fd, u"fuzz.img", message);
    if (!file)
        __builtin_trap();
    for (unsigned partition = 0; partition <= kTriedPartitions; ++partition) {
        kestrine::DiskImage image;
        std::vector<std::u16string> notices;
        message.clear();
        const bool opened = kestrine::openVolume(image, file, partition, notices, message);
        if (!opened && message.empty())
            __builtin_trap();
        if (opened && partition != 0 && image.origin.partition != partition)
            __builtin_trap();
        // A bare volume has no partitions to try.
        if (partition == 0 && opened && !image.origin.partitioned)
            break;
    }
    return 0;
}
