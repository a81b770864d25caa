// Creating a large host file of which only a few regions hold anything but
// zeros, such as a new hard-disk image: the rest stays a hole, so gigabytes
// are made in the time it takes to write their metadata.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestrine {

// Bytes to write at an offset of the new file.
struct HostFileRegion {
    uint64_t offset = 0;
    std::span<const uint8_t> bytes;
};

enum class SparseFileMode { CreateOnly, ReplaceExisting };

// Creates `path`, which must not exist (CreateOnly), as a file of `size` bytes that reads
// as zeros but for the regions. The file is made and fsynced without a name
// (or under a temporary name beside it where the file system has no unnamed
// files), then linked in: that fails when the name was taken meanwhile, so an
// existing file is never replaced and of several creators exactly one wins.
// Messages: "%s already exists", "Cannot create %s: REASON", "Cannot write %s:
// REASON" ("No space left on device", "File too large"). ReplaceExisting
// renames the finished file over a regular file of that name instead (through a
// symbolic link, over the file it names): "%s is not a regular file", "%s is
// read-only". On failure nothing is left and an existing file is as it was.
bool createSparseHostFile(const std::u16string& path, uint64_t size,
                          std::span<const HostFileRegion> regions, SparseFileMode mode,
                          std::u16string& message);

} // namespace kestrine
