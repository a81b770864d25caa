// Host files that a volume on its medium takes in by reference: what the file
// is when added, and its bytes streamed out when the save writes them, so that
// a file of gigabytes is never held in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kestrine {

// The largest file a FAT directory entry can describe.
inline constexpr uint64_t kMaxFatFileBytes = 0xFFFFFFFFull;

struct HostFileFacts {
    uint64_t size = 0;
    int64_t modified = 0; // nanoseconds since 1970
};

// What a regular file is now. Messages: "Cannot open %s: REASON", "%s is a
// folder", "%s is not a regular file", "%s is too large for a FAT volume (4 GB
// at most)".
bool hostFileFacts(const std::u16string& path, HostFileFacts& facts, std::u16string& message);

// Hands the file's bytes to `piece` in order, in pieces of at most 1 MiB, after
// checking that the file is still what `expected` says. A piece callback that
// returns false stops the read: false with `message` empty. Messages: "Cannot
// open %s: REASON", "Cannot read %s: REASON", "%s changed after it was added;
// add it again".
bool streamHostFile(const std::u16string& path, const HostFileFacts& expected,
                    const std::function<bool(std::span<const uint8_t>)>& piece,
                    std::u16string& message);

// `path` made absolute against the current folder (nothing else is resolved).
std::u16string absoluteHostPath(const std::u16string& path);

} // namespace kestrine
