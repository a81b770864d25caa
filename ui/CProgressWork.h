// The user interface's runner of long work: the work runs on a QThread while
// the calling thread handles events in a local loop, so that the windows
// repaint and move. A window-modal QProgressDialog appears once the work has
// run for half a second: what is being done, the item at hand, the bytes done
// of the total and the time left, with a Cancel button that asks the work to
// stop (it then ends as soon as it next reports).
#pragma once

#include "document/CWorkRunner.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>

class QWidget;

class CProgressWork : public QObject, public CWorkRunner {
    Q_OBJECT

public:
    // How long work runs before its progress dialog appears.
    static constexpr int kShowDelayMs = 500;

    // The dialog belongs to `window` (not owned; may be null).
    explicit CProgressWork(QWidget* window, QObject* parent = nullptr);
    ~CProgressWork() override;

    bool Run(const QString& title, const Work& work, bool cancellable) override;

    bool IsRunning() const { return running_; }
    // True while work runs that the user may stop.
    bool IsCancellable() const { return running_ && cancellable_; }
    // Asks the running work to stop, as its Cancel button does; nothing when
    // none runs or it cannot be stopped. False when it cannot be stopped.
    bool CancelRunning();

    // The dialog's text for a state of the work: the title, the item, then
    // "1.5 MB of 500 MB, about 20 seconds left" (sizes as formatDiskSize gives
    // them; no time before one can be estimated).
    static QString ProgressText(const QString& title, const QString& item, uint64_t done,
                                uint64_t total, qint64 elapsedMs);

    // Tests hold the worker with this: it is called on the worker thread each
    // time the work reports, before the report is passed on.
    static void SetReportHookForTests(std::function<void()> hook);

private:
    QPointer<QWidget> window_;
    bool running_ = false;
    bool cancellable_ = false;
    std::atomic<bool>* cancel_ = nullptr; // of the running work
};
