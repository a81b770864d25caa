// The progress of adding host files, in bytes. The engine reports each host
// file as it takes it; this counts the bytes of the files taken before it
// against the size of everything to add, measured first.
#pragma once

#include "engine/work_progress.h"

#include <QStringList>

#include <cstdint>

class HostAddProgress {
public:
    // Reports to `outer`, which must outlive this object.
    explicit HostAddProgress(const kestrine::WorkProgress& outer);

    // Adds up the regular files at and below `paths`, without following
    // links, reporting to `outer` now and then; false when it asked to stop.
    bool Measure(const QStringList& paths);

    uint64_t TotalBytes() const { return total_; }

    // What to hand to the engine's additions.
    const kestrine::WorkProgress* Progress() const { return &progress_; }

private:
    const kestrine::WorkProgress& outer_;
    kestrine::WorkProgress progress_;
    uint64_t total_ = 0;
    uint64_t done_ = 0;
    uint64_t current_ = 0; // the file taken last, done once the next one is reported
};
