// Exchanging two volumes held in memory: how an editor with one current
// volume keeps the other volumes of a disk aside.
#pragma once

namespace kestrine {

struct DiskImage;

// Exchanges everything two volumes hold except `naming`, which belongs to their
// owners. Entries below the roots keep their addresses; the roots' children
// get their parents fixed, and a custom layout is pointed at in its new image.
void swapVolumes(DiskImage& first, DiskImage& second);

} // namespace kestrine
