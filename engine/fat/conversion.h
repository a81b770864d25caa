// Moving a whole volume into another layout.
#pragma once

#include <string>

namespace kestrine {

struct DiskFormat;
struct DiskImage;

// Gives the image the layout `layout` (a row, or a row with another root size)
// with the same tree, label, serial, OEM string and boot text. The boot
// sector becomes our own, since a foreign loader may hold the old geometry.
// When the tree does not fit, fails with "The root directory is full (%u
// entries maximum)" or "The files do not fit on a %u KB disk: %u more
// cluster(s) needed (%.1f KB over)" (the new layout's size, then every cluster
// that is short), and leaves the image exactly as it was. On success the image
// would save in the new layout, exactly as many bytes as it has: bytes that
// followed the old layout in its file are dropped, as are its bad-cluster marks.
bool convertImage(DiskImage& image, const DiskFormat& layout, std::u16string& message);

} // namespace kestrine
