// The tests of a volume that reading its tree does not make: that the FAT
// copies agree and that the FSInfo sector is sound. They read the medium again
// in pieces, so they cost what the FATs are, never what the files are.
#pragma once

#include <string>
#include <vector>

namespace kestrine {

struct DiskImage;

// Appends what is wrong to `problems`: "FAT copy 2 differs from copy 1 in N
// entries, the first for cluster C" (when mirroring is on), "The FSInfo sector
// has no valid signatures", "The FSInfo sector counts F free clusters; the FAT
// has G". Only for a volume on its medium; nothing to check otherwise. False
// with `message` on a read error of the medium.
bool checkVolumeStructures(const DiskImage& image, std::vector<std::u16string>& problems,
                           std::u16string& message);

} // namespace kestrine
