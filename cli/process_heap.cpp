#include "cli/process_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace kestrine::cli {

namespace {

constexpr uintptr_t kHugePageBytes = uintptr_t(2) << 20;
// Each growth of the heap adds at least this much; pages are only backed once
// they are touched.
constexpr size_t kGrowthBytes = 4 * kHugePageBytes;
// Larger blocks get a mapping of their own.
constexpr size_t kOwnMappingBytes = 4 * kGrowthBytes;

uintptr_t heapEnd() {
    return reinterpret_cast<uintptr_t>(sbrk(0));
}

} // namespace

void growHeapInHugePages() {
    if (mallopt(M_TOP_PAD, int(kGrowthBytes)) == 0 ||
        mallopt(M_MMAP_THRESHOLD, int(kOwnMappingBytes)) == 0)
        return;
    // The free space at the top of the heap, which new blocks are cut from.
    const uintptr_t end = heapEnd();
    const uintptr_t top = end - mallinfo2().keepcost;
    const uintptr_t boundary = (top + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    // A block that is never touched fills the heap up to the first huge page
    // boundary, so that what is allocated next lies on huge pages. It is kept
    // for the life of the process: freed, it would be handed out again in
    // small pages.
    constexpr uintptr_t kHeader = 2 * sizeof(size_t);
    static void* padding = nullptr;
    if (boundary - top > 2 * kHeader) {
        padding = std::malloc(boundary - top - 2 * kHeader);
        if (padding == nullptr)
            return;
    }
    if (heapEnd() <= boundary) {
        void* block = std::malloc(kGrowthBytes / 2);
        std::free(block);
    }
    const uintptr_t grown = heapEnd();
    if (grown > boundary)
        madvise(reinterpret_cast<void*>(boundary), grown - boundary, MADV_HUGEPAGE);
}

} // namespace kestrine::cli
