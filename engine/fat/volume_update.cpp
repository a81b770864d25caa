#include "engine/fat/volume_update.h"

#include "engine/fat/disk_image.h"
#include "engine/host/host_file_lock.h"

namespace kestrine {

bool saveVolumeInPlace(const DiskImage& image, const HostFileLock& lock, std::u16string& message,
                       SavedPlacement* placement, const WorkProgress* progress) {
    (void)placement;
    (void)progress;
    message = hardDiskRefusal(image, lock.shownPath());
    return false;
}

} // namespace kestrine
