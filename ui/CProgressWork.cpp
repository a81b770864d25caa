/*
 * Runs a work function on a second thread while a local event loop on the calling thread keeps the
 * windows alive. The worker's reports go into a record guarded by a mutex; every 100 ms a timer on
 * the calling thread copies it out and turns it into label text and a bar position. A request to
 * stop travels the other way, through an atomic flag whose state the next report returns to the
 * work. Run returns only once the thread has ended, which is why the callbacks may refer to its
 * local variables.
 */
#include "ui/CProgressWork.h"

#include "engine/image_opening.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <mutex>
#include <string>

namespace {

// How often the dialog shows the latest report.
constexpr int kRefreshMs = 100;
// The dialog's bar counts in steps of a thousandth.
constexpr int kBarSteps = 1000;
// A time left is only guessed once the work has run for a while.
constexpr qint64 kEstimateAfterMs = 1000;

// Read on the worker thread without a lock, so the hook may be changed only while no work runs.
std::function<void()>& ReportHook() {
    static std::function<void()> hook;
    return hook;
}

// The latest report, written by the worker and read by the dialog.
struct Reported {
    std::mutex mutex;
    uint64_t done = 0;
    uint64_t total = 0;
    QString item;
};

QString Size(uint64_t bytes) {
    return QString::fromStdU16String(kestrine::formatDiskSize(bytes));
}

// Minutes are rounded to the nearest, so 100 seconds give 130 / 60 = 2; from an hour up they are
// cut off, so 7550 seconds give 2 hours 5 minutes. Zero is shown as 1 second.
QString TimeLeft(qint64 seconds) {
    if (seconds < 60)
        return QStringLiteral("about %1 second(s) left").arg(std::max<qint64>(seconds, 1));
    if (seconds < 3600)
        return QStringLiteral("about %1 minute(s) left").arg((seconds + 30) / 60);
    return QStringLiteral("about %1 hour(s) %2 minute(s) left")
        .arg(seconds / 3600)
        .arg(seconds % 3600 / 60);
}

} // namespace

CProgressWork::CProgressWork(QWidget* window, QObject* parent) : QObject(parent), window_(window) {}

CProgressWork::~CProgressWork() = default;

void CProgressWork::SetReportHookForTests(std::function<void()> hook) {
    ReportHook() = std::move(hook);
}

QString CProgressWork::ProgressText(const QString& title, const QString& item, uint64_t done,
                                    uint64_t total, qint64 elapsedMs) {
    QString text = title;
    text += u'\n';
    text += item.isEmpty() ? QStringLiteral(" ") : item;
    text += u'\n';
    if (total > 0) {
        text += QStringLiteral("%1 of %2").arg(Size(std::min(done, total)), Size(total));
        // The rate is in bytes per millisecond: 1,000,000 of 5,000,000 bytes after 2000 ms make
        // 500, and 4,000,000 / 500 / 1000 leaves 8 seconds. A done of 0 would divide by zero, and
        // one above total would wrap the unsigned subtraction.
        if (done > 0 && done < total && elapsedMs >= kEstimateAfterMs) {
            const double rate = double(done) / double(elapsedMs);
            text += QStringLiteral(", ") + TimeLeft(qint64(double(total - done) / rate / 1000.0));
        }
    }
    return text;
}

// True means only that the request was stored. cancel_ points at a local variable of Run, so
// running_ must be tested before it is followed.
bool CProgressWork::CancelRunning() {
    if (!running_ || !cancellable_)
        return false;
    cancel_->store(true);
    return true;
}

bool CProgressWork::Run(const QString& title, const Work& work, bool cancellable) {
    auto reported = std::make_shared<Reported>();
    std::atomic<bool> cancel{false};
    kestrine::WorkProgress progress;
    progress.report = [reported, &cancel](uint64_t done, uint64_t total, std::u16string_view item) {
        {
            const std::lock_guard<std::mutex> lock(reported->mutex);
            reported->done = done;
            reported->total = total;
            if (!item.empty())
                reported->item = QString::fromStdU16String(std::u16string(item));
        }
        // Called after the lock is released, so a hook that holds the worker does not block the
        // dialog's reads.
        if (const std::function<void()>& hook = ReportHook())
            hook();
        return !cancel.load();
    };

    QProgressDialog dialog(window_);
    dialog.setObjectName(QStringLiteral("WorkProgress"));
    dialog.setWindowTitle(QStringLiteral("Kestrine"));
    dialog.setWindowModality(Qt::WindowModal);
    // Otherwise the dialog would reset and hide itself when the bar reaches its maximum, though
    // the work may still be running.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setRange(0, kBarSteps);
    dialog.setLabelText(ProgressText(title, QString(), 0, 0, 0));
    if (!cancellable)
        dialog.setCancelButton(nullptr);

    QElapsedTimer elapsed;
    elapsed.start();
    bool stopping = false;
    connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
        // Closing the dialog emits canceled even when it has no button.
        if (!cancellable)
            return;
        cancel.store(true);
        stopping = true;
    });
    const auto showReported = [&] {
        uint64_t done = 0;
        uint64_t total = 0;
        QString item;
        {
            // Only the copying is done under the lock; formatting the text would keep the worker
            // waiting.
            const std::lock_guard<std::mutex> lock(reported->mutex);
            done = reported->done;
            total = reported->total;
            item = reported->item;
        }
        const QString shownTitle = stopping ? title + QStringLiteral(" (stopping)") : title;
        dialog.setLabelText(ProgressText(shownTitle, item, done, total, elapsed.elapsed()));
        // A modal dialog handles events in setValue; the value waits until it shows.
        if (total > 0 && dialog.isVisible())
            dialog.setValue(int(std::min(done, total) * kBarSteps / total));
    };
    QTimer refresh;
    connect(&refresh, &QTimer::timeout, &dialog, showReported);
    refresh.start(kRefreshMs);
    // Short work never shows the dialog. The dialog's own timer is not used: it
    // may show the dialog early when it guesses the work will be long.
    QTimer showLater;
    showLater.setSingleShot(true);
    connect(&showLater, &QTimer::timeout, &dialog, [&] {
        dialog.show();
        // Earlier ticks could set only the label, so the bar is filled now instead of at the next
        // tick.
        showReported();
    });
    showLater.start(kShowDelayMs);

    bool result = false;
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create([&] { result = work(progress); }));
    // finished is emitted on the worker thread. Queued, the quit waits in this thread's event
    // queue, so it is not lost when the work ends before exec has begun.
    connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    running_ = true;
    cancellable_ = cancellable;
    cancel_ = &cancel;
    thread->start();
    loop.exec();
    // finished comes shortly before the thread really ends, and a QThread must not be destroyed
    // while running. The wait also makes the worker's write to result visible here.
    thread->wait();
    running_ = false;
    cancel_ = nullptr;
    return result;
}
