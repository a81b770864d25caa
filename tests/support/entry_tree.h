// Building entry trees in memory and comparing them, for tests that need a tree
// without going through host files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fat/disk_image.h"

namespace kestrine::test {

// Appends a file or folder to `folder` with the given short name, taken as is.
DiskEntry& addFileEntry(DiskEntry& folder, std::u16string_view name, std::vector<uint8_t> data,
                        uint16_t date = 0x0021, uint16_t time = 0);
DiskEntry& addFileEntry(DiskEntry& folder, std::u16string_view name, size_t size,
                        uint16_t date = 0x0021, uint16_t time = 0);
DiskEntry& addFolderEntry(DiskEntry& folder, std::u16string_view name, uint16_t date = 0x0021,
                          uint16_t time = 0);

// Distinct, recognisable contents: byte i is (i * 7 + seed) mod 251.
std::vector<uint8_t> patternBytes(size_t size, unsigned seed = 0);

// The short names of a folder's children, in order, as UTF-8.
std::vector<std::string> childNames(const DiskEntry& folder);

// A readable dump of a whole tree: one line per entry with its path, kind,
// stamp, size and a checksum of its contents, and a second line with its long
// name, case bits and attributes when it has any. Two trees are the same when
// their dumps are.
std::string dumpTree(const DiskEntry& folder);

// The child with that short name, or nullptr.
const DiskEntry* findChild(const DiskEntry& folder, std::u16string_view name);

} // namespace kestrine::test
