// How the command line's heap grows.
#pragma once

namespace kestrine::cli {

// Lets the heap grow in steps large enough to be backed by huge pages, which
// the kernel then hands out one fault per 2 MiB instead of one per 4 KiB.
// Reading a full disk builds thousands of entries; on virtual machines the
// page faults of their first touch cost more than the reading itself. Where
// the system has no huge pages to give, the heap behaves as before.
void growHeapInHugePages();

} // namespace kestrine::cli
