// Saving a volume that lives on its medium (FAT16 and FAT32 volumes, and any
// volume of a partitioned disk) by writing in place only what changed: new
// data into clusters that were free, then the changed directory clusters, FAT
// sectors of every copy, FSInfo and boot sectors through the rollback journal.
// Nothing outside the volume's window is ever written.
#pragma once

#include <string>

namespace kestrine {

struct DiskImage;
class HostFileLock;
struct SavedPlacement;
struct WorkProgress;

// Writes the changes of `image` into the file `lock` holds, which must be the
// file the volume was read from ("%s was replaced by another program; not
// saved"). Host files added by reference are streamed in. On failure, or when
// `progress` asks to stop (false with an empty message), the volume is as it
// was. `placement`, when given, receives where everything now lies, for
// rememberPlacement.
bool saveVolumeInPlace(const DiskImage& image, const HostFileLock& lock, std::u16string& message,
                       SavedPlacement* placement = nullptr, const WorkProgress* progress = nullptr);

} // namespace kestrine
