// Long work (adding a large folder, a save of gigabytes, an extraction) runs on
// another thread while the user interface stays responsive and shows how far
// it got. The document library links no widgets, so the user interface
// provides the runner and its progress dialog (CProgressWork).
#pragma once

#include "engine/work_progress.h"

#include <QString>

#include <functional>

class CWorkRunner {
public:
    // The work: it reports to the progress it is given, which asks it to stop
    // once the user cancelled, and returns whether it succeeded. Work that
    // stopped fails with an empty message and leaves everything as it was.
    using Work = std::function<bool(const kestrine::WorkProgress& progress)>;

    virtual ~CWorkRunner() = default;

    // Runs `work` on a worker thread and returns what it returned once it has
    // ended; the calling (user-interface) thread handles its events meanwhile,
    // so the caller must keep everything the work touches away from them.
    // `title` says what is being done ("Adding files"). Without `cancellable`
    // the user is shown the progress but cannot stop the work.
    virtual bool Run(const QString& title, const Work& work, bool cancellable) = 0;
};
