// Long work (a save of gigabytes, an addition or extraction of a large folder)
// reports how far it got and can be stopped by whoever started it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace kestrine {

struct WorkProgress {
    // Called now and then with the bytes done of `total` and the item at hand
    // (a file's name as shown, or empty); returning false asks the work to stop.
    // Work that stops this way leaves everything as it was and fails with an
    // empty message.
    std::function<bool(uint64_t done, uint64_t total, std::u16string_view item)> report;

    bool step(uint64_t done, uint64_t total, std::u16string_view item = {}) const {
        return !report || report(done, total, item);
    }
};

// The progress of one step, safe to pass when none is wanted.
inline bool reportProgress(const WorkProgress* progress, uint64_t done, uint64_t total,
                           std::u16string_view item = {}) {
    return !progress || progress->step(done, total, item);
}

} // namespace kestrine
