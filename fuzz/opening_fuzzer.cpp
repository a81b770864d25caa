// Feeds arbitrary bytes to the opening of a whole image file: the partition
// table and its chains of logical partitions, VHD footers and the container
// signatures, then the volume chosen. Whatever the bytes, every choice of
// volume must end with the volume loaded or with one message, within bounded
// time and memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/fat/disk_image.h"
#include "engine/image_opening.h"
#include "engine/media/image_file.h"

namespace {

// Partition numbers beyond the automatic choice worth trying on each input:
// the four primaries and the first logical ones.
constexpr unsigned kTriedPartitions = 8;

int imageDescriptor() {
    static const int fd = memfd_create("fuzz.img", MFD_CLOEXEC);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = imageDescriptor();
    if (fd < 0 || ftruncate(fd, 0) != 0 || ftruncate(fd, off_t(size)) != 0 ||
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
