// The bytes of a file, wherever they lie: in memory for a volume read whole,
// or on the medium for one read through its window. Handed out in pieces, so
// that a file of gigabytes never has to be in memory at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/fat/disk_image.h"

namespace kestrine {

// What reading the files of a volume on its medium takes, kept apart from the
// image so that a drag can outlive it. Empty for a volume held in memory.
struct FileSource {
    std::shared_ptr<const VolumeWindow> medium;
    DiskFormat format{};
};
FileSource fileSourceOf(const DiskImage& image);

// The largest piece handed to the callback.
inline constexpr size_t kFileBytesPiece = 1 << 20;

// Calls piece() with the file's bytes in order, in pieces of at most
// kFileBytesPiece bytes (none for an empty file). A piece callback that returns
// false stops the read: readFileBytes then returns false with `message` empty.
// A read error of the medium gives "Cannot read %s: REASON".
bool readFileBytes(const DiskImage& image, const DiskEntry& entry,
                   const std::function<bool(std::span<const uint8_t>)>& piece,
                   std::u16string& message);
// The same from a file source ("Cannot read %s: its disk is no longer open",
// with the entry's name, for a file on a medium the source does not hold).
bool readFileBytes(const FileSource& source, const DiskEntry& entry,
                   const std::function<bool(std::span<const uint8_t>)>& piece,
                   std::u16string& message);

} // namespace kestrine
