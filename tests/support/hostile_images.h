// Small images crafted to make a naive reader explode: each describes far more
// entries or file data than a floppy can hold, by pointing many directory
// entries at the same clusters. Shared by the reader's tests and the fuzzer's seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrine::test {

struct HostileImage {
    std::string name;            // a readable row name
    std::vector<uint8_t> bytes;  // the whole image
    std::string expectedMessage; // the reader's message; empty when it must load
};

// A directory cluster whose 16 entries all name that same cluster (16^32 entries
// through the depth limit alone).
HostileImage fanOutDirectory();

// Directories 32 levels deep, each naming the next one twice (2^32 folders).
HostileImage sharedDirectoryChain();

// One file chain of about a megabyte named by 1,440 entries (a gigabyte and a half
// of copies).
HostileImage manyTimesReferencedFile();

// 1,440 one-byte files that all start the same long chain: cross-linked but within
// what the disk holds, so it loads.
HostileImage crossLinkedSmallFiles();

// A folder of 90 clusters and a root holding nothing but long-name slots of
// runs that never reach their short entry: loads with an empty folder.
HostileImage slotsOnlyDirectory();

// A root of ten 255-unit long names, each a run of 20 slots: loads.
HostileImage longestRunsEverywhere();

// Boot sectors whose layout fields would send a naive reader outside the file or
// size its tables from nonsense: 0 sectors per cluster, 0 FATs, a FAT of 0
// sectors or larger than the file, a cluster count past FAT12, a FAT too small
// for its clusters, and a 32-bit total far beyond the file.
std::vector<HostileImage> hostileLayouts();

// Every image above.
std::vector<HostileImage> hostileImages();

} // namespace kestrine::test
