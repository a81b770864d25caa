// Long work off the user interface's thread: the progress dialog appears while
// an addition, a save or an extraction runs, its Cancel button stops the work
// leaving the document, the image file and the target folder as they were, and
// the window keeps painting meanwhile. The worker is held at a report until the
// test has pressed Cancel, so nothing depends on how fast the machine is.
#include "UiTestSupport.h"

#include "document/CBrimbleDoc.h"
#include "shell/CMainFrame.h"
#include "ui/CBrimbleView.h"
#include "ui/CProgressWork.h"
#include "ui/CommandIds.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

using uitest::AddFile;
using uitest::RunningApp;

namespace {

// Holds the worker at its `holdAt`-th report until Release.
class WorkerGate {
public:
    // The hook is set through a static function, so one gate is in force at a time, and it
    // captures `this`, so the gate must outlive the work it holds. With holdAt 3 the first two
    // reports pass, the third blocks the worker and later ones pass.
    explicit WorkerGate(int holdAt) : holdAt_(holdAt) {
        CProgressWork::SetReportHookForTests([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (++reports_ == holdAt_) {
                held_ = true;
                // Waiting gives up the mutex, which lets the test's thread enter IsHolding and
                // Release meanwhile. The predicate keeps a spurious wake-up from letting the
                // worker go early.
                released_.wait(lock, [this] { return !held_; });
            }
        });
    }
    // Release comes first so that a worker still waiting wakes up; the hook is then emptied
    // because it points to this object.
    ~WorkerGate() {
        Release();
        CProgressWork::SetReportHookForTests({});
    }
    bool IsHolding() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    void Release() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
            // reports_ is at least 1 when it is compared, so 0 matches no report. A Release before
            // the chosen report therefore prevents the hold, and a second piece of work under the
            // same gate runs through.
            holdAt_ = 0;
        }
        // Notified outside the lock, so the woken worker does not run straight into a mutex still
        // held here.
        released_.notify_all();
    }

private:
    // Guards holdAt_, reports_ and held_, which the worker and the test's thread share.
    std::mutex mutex_;
    std::condition_variable released_;
    int holdAt_;
    int reports_ = 0;
    bool held_ = false;
};

// The tests hold no pointer to the dialog of the work, so it is looked up among the top-level
// widgets. Null means that none is visible yet.
QProgressDialog* ShownProgressDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Once the worker is held and the progress dialog shows, runs `whileHeld`,
// presses the dialog's Cancel button as a user would and lets the worker go
// on. Runs inside the event loop of the work, which the caller starts next.
void CancelOnceShown(WorkerGate& gate, bool& cancelled,
                     const std::function<void(QProgressDialog&)>& whileHeld = {}) {
    // The timer only queues the lambda, and this function returns at once. gate and cancelled are
    // captured by reference and must live until the work ends; whileHeld is copied, but whatever
    // it refers to must live as long.
    QTimer::singleShot(0, [&gate, &cancelled, whileHeld] {
        QProgressDialog* dialog = nullptr;
        // qWaitFor handles events while it polls, so the dialog can appear. Both conditions are
        // needed, as either may come true first. On a timeout cancelled stays false and the
        // caller's check fails.
        const bool shown = QTest::qWaitFor([&] {
            dialog = ShownProgressDialog();
            return dialog && gate.IsHolding();
        });
        if (shown) {
            if (whileHeld)
                whileHeld(*dialog);
            if (auto* button = dialog->findChild<QPushButton*>()) {
                // The click comes before Release, so the request to stop is already made when the
                // worker resumes from its report.
                QTest::mouseClick(button, Qt::LeftButton);
                cancelled = true;
            }
        }
        // Reached after a timeout too: a worker left waiting would keep the work, and with it the
        // test, from ending.
        gate.Release();
    });
}

// A failing QVERIFY leaves this helper but not the test that called it; the test is still marked
// as failed.
void WriteHostFile(const QString& path, qsizetype size, char fill) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QByteArray(size, fill)) == size);
}

// Gives an empty array when the file cannot be opened.
QByteArray FileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// The bytes of `path` from `offset` on, `length` of them.
QByteArray FileBytes(const QString& path, qint64 offset, qint64 length) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    // Gives fewer than `length` bytes when the file ends earlier.
    return file.read(length);
}

QStringList FilesBelow(const QString& folder) {
    QStringList found;
    // Folders, hidden and system entries are listed along with files, at every depth, so even an
    // empty folder left behind would show up.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// Reads the image afresh in a second application, so the names come from the file on disk and not
// from the document of the one already running.
QStringList NamesAfterOpening(const QString& path) {
    RunningApp reader({path});
    return reader.ListNames();
}

} // namespace

// The tests follow one pattern: set up a gate, queue what is to happen while the worker is held,
// then start the work and check what it left. The temporary folder belongs to the test object and
// outlives single tests, so each test uses file names of its own.
class LongWorkTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // A host folder of `files` files of 1 KB in two levels.
    QString MakeHostFolder(const QString& name, int files) {
        // Files with an even number go to the top level, those with an odd one to `inner`: of 10
        // files, 0, 2, 4, 6 and 8 lie above and the other five below.
        const QString folder = Path(name);
        QDir().mkpath(folder + "/inner");
        for (int i = 0; i < files; ++i)
            WriteHostFile(QStringLiteral("%1/%2file%3.txt")
                              .arg(folder, i % 2 ? QStringLiteral("inner/") : QString())
                              .arg(i),
                          1024, char('a' + i % 26));
        return folder;
    }

private slots:
    void init() { uitest::ClearSettings(); }

    void aCancelledAddChangesNothing() {
        const QString single = Path("single.txt");
        WriteHostFile(single, 100, 'x');
        const QString folder = MakeHostFolder("many", 60);
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) { AddFile(image.root, u"OLD.TXT", 10); });
        // Cleared after the setup edit, so that a modified flag found at the end can come only
        // from the addition.
        running.doc().SetModifiedFlag(false);
        const uint64_t freeBefore = running.doc().image.freeBytes();
        const int commandsBefore = running.doc().UndoStack().count();

        // Held inside the folder, after the single file was added.
        WorkerGate gate(20);
        bool cancelled = false;
        // Noted while the worker is held and checked after the work: a failing QVERIFY inside the
        // lambda would leave only the lambda, not the test.
        bool addDisabled = false;
        bool listDisabled = false;
        QString shownText;
        CancelOnceShown(gate, cancelled, [&](QProgressDialog& dialog) {
            shownText = dialog.labelText();
            addDisabled = !running.frame().CommandAction(command::ID_IMAGE_ADD_FILES)->isEnabled();
            listDisabled = !running.list().ActiveItemView()->isEnabled();
        });
        running.list().AddToCurrentFolder({single, folder});

        QVERIFY(cancelled);
        QVERIFY2(shownText.startsWith("Adding files to the image\n"), qPrintable(shownText));
        QVERIFY2(shownText.contains(" of "), qPrintable(shownText));
        QVERIFY(addDisabled);
        QVERIFY(listDisabled);
        // single.txt was already done when the work stopped, so its absence shows that finished
        // parts of a cancelled addition are dropped too.
        QCOMPARE(running.ListNames(), QStringList{"OLD.TXT"});
        QCOMPARE(running.doc().image.root.children.size(), size_t(1));
        QCOMPARE(running.doc().image.freeBytes(), freeBefore);
        QCOMPARE(running.doc().UndoStack().count(), commandsBefore);
        QVERIFY(!running.doc().IsModified());
        QVERIFY(running.prompt.messages.isEmpty());
        // Everything is usable again.
        QVERIFY(!running.doc().IsBusy());
        QVERIFY(running.list().ActiveItemView()->isEnabled());
        // Refreshes the commands now, so the next check does not depend on when the frame would do
        // it by itself.
        running.frame().UpdateCommandUi();
        QVERIFY(running.frame().CommandAction(command::ID_IMAGE_ADD_FILES)->isEnabled());

        // The same addition left alone completes, as one undoable step.
        running.list().AddToCurrentFolder({single, folder});
        QCOMPARE(running.ListNames(), (QStringList{"many", "OLD.TXT", "single.txt"}));
        // One undo takes back the single file and the folder with its 60 files together.
        running.doc().UndoStack().undo();
        QCOMPARE(running.ListNames(), QStringList{"OLD.TXT"});
    }

    void theWindowPaintsWhileWorkRuns() {
        const QString folder = MakeHostFolder("paint", 10);
        RunningApp running;
        QWidget* viewport = running.list().ActiveItemView()->viewport();
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint)
                    ++paints;
                // The event is only counted; returning false passes it on, so the viewport still
                // paints.
                return false;
            }
        } counter;
        viewport->installEventFilter(&counter);

        WorkerGate gate(3);
        bool cancelled = false;
        int paintsWhileHeld = 0;
        CancelOnceShown(gate, cancelled, [&](QProgressDialog&) {
            // Paints from before the hold must not count. update() merely schedules a paint, and
            // the wait handles the events that deliver it; if none comes, paintsWhileHeld stays 0
            // and the test fails.
            const int before = counter.paints;
            viewport->update();
            if (QTest::qWaitFor([&] { return counter.paints > before; }))
                paintsWhileHeld = counter.paints - before;
        });
        running.list().AddToCurrentFolder({folder});
        QVERIFY(cancelled);
        QVERIFY(paintsWhileHeld > 0);
        QVERIFY(running.ListNames().isEmpty());
    }

    void aCancelledSaveLeavesTheFileAsItWas() {
        const QString image = Path("save.img");
        QVERIFY(uitest::WriteImage(
            image, [](kestrine::DiskImage& disk) { AddFile(disk.root, u"KEEP.TXT", 3000); }));
        const QByteArray before = FileHash(image);
        RunningApp running({image});
        QVERIFY(running.started);
        // Gives the save something to write, so an unchanged hash afterwards cannot mean that
        // there was nothing to do.
        running.Edit([](kestrine::DiskImage& disk) { AddFile(disk.root, u"NEW.TXT", 5000); });

        WorkerGate gate(1);
        bool cancelled = false;
        QString shownText;
        CancelOnceShown(gate, cancelled,
                        [&](QProgressDialog& dialog) { shownText = dialog.labelText(); });
        running.Trigger(command::ID_FILE_SAVE);

        QVERIFY(cancelled);
        QVERIFY2(shownText.startsWith("Saving save.img\n"), qPrintable(shownText));
        QCOMPARE(FileHash(image), before);
        QVERIFY(running.doc().IsModified());
        QVERIFY(running.prompt.messages.isEmpty());

        // Not stopped, it writes.
        running.Trigger(command::ID_FILE_SAVE);
        QVERIFY(!running.doc().IsModified());
        QVERIFY(FileHash(image) != before);
    }

    // A hard-disk volume takes host files by reference and writes them in
    // place at the save: stopped halfway, the save has written only clusters
    // that were free, so every structure of the volume is as it was.
    void aStoppedSaveInPlaceLeavesTheVolumeAsItWasAndUndoAfterASaveHolds() {
        const QString image = Path("hard.img");
        // mkfs.fat -C creates the file itself and refuses one that exists.
        QFile::remove(image);
        if (uitest::RunPeer("mkfs.fat", {"-C", "-F", "16", "-n", "HARD", image, "16384"}) != 0)
            QSKIP("mkfs.fat is needed to make the volume");
        const QString big = Path("big.bin");
        WriteHostFile(big, 3 * 1024 * 1024, 'b');
        RunningApp running({image});
        QVERIFY(running.started);
        QVERIFY(running.doc().image.medium);
        const kestrine::DiskFormat& format = *running.doc().image.format;
        // The part before the data area holds the boot sector, the file allocation tables and, on
        // FAT16, the root directory, so the comparison also covers the new file's directory entry.
        // Widening before the multiplication keeps the product in 64 bits.
        const qint64 structures = qint64(format.dataStartSector()) * format.bytesPerSector;
        const QByteArray structuresBefore = FileBytes(image, 0, structures);
        // Without this check two failed reads, both empty, would compare as equal later.
        QVERIFY(!structuresBefore.isEmpty());

        running.list().AddToCurrentFolder({big});
        QCOMPARE(running.ListNames(), QStringList{"big.bin"});
        const kestrine::DiskEntry* added = running.doc().image.root.children.front().get();
        QVERIFY2(added->data.empty() && !added->hostPath.empty(), "taken by reference");

        // Held after the first piece of the file went to the disk.
        WorkerGate gate(3);
        bool cancelled = false;
        QString shownText;
        CancelOnceShown(gate, cancelled,
                        [&](QProgressDialog& dialog) { shownText = dialog.labelText(); });
        running.Trigger(command::ID_FILE_SAVE);
        QVERIFY(cancelled);
        QVERIFY2(shownText.contains("big.bin\n") && shownText.contains(" of 3.0 MB"),
                 qPrintable(shownText));
        QCOMPARE(FileBytes(image, 0, structures), structuresBefore);
        QVERIFY(running.doc().IsModified());
        QVERIFY(running.prompt.messages.isEmpty());
        // With -n fsck.fat only checks and writes nothing; exit code 0 means it found no errors.
        QCOMPARE(uitest::RunPeer("fsck.fat", {"-n", image}), 0);

        running.Trigger(command::ID_FILE_SAVE);
        QVERIFY2(!running.doc().IsModified(), qPrintable(running.prompt.messages.value(0).text));
        QCOMPARE(NamesAfterOpening(image), QStringList{"big.bin"});

        // Undone after the save, the addition goes at the next save.
        running.doc().UndoStack().undo();
        // Both the undo and the redo cross a completed save, so each must reach the volume through
        // the next save: big.bin goes, then comes back, and the volume stays consistent each time.
        running.Trigger(command::ID_FILE_SAVE);
        QCOMPARE(NamesAfterOpening(image), QStringList());
        QCOMPARE(uitest::RunPeer("fsck.fat", {"-n", image}), 0);
        running.doc().UndoStack().redo();
        running.Trigger(command::ID_FILE_SAVE);
        QCOMPARE(NamesAfterOpening(image), QStringList{"big.bin"});
        QCOMPARE(uitest::RunPeer("fsck.fat", {"-n", image}), 0);
    }

    void aCancelledExtractionLeavesNoHalfFile() {
        const QString image = Path("extract.img");
        QVERIFY(uitest::WriteImage(image, [](kestrine::DiskImage& disk) {
            AddFile(disk.root, u"BIG.BIN", 1000 * 1024);
            AddFile(disk.root, u"SMALL.TXT", 10);
        }));
        const QString target = Path("out");
        QVERIFY(QDir().mkpath(target));
        RunningApp running({image});
        QVERIFY(running.started);
        running.SelectNames({"BIG.BIN", "SMALL.TXT"});

        // Held after the first piece of BIG.BIN was written.
        WorkerGate gate(1);
        bool cancelled = false;
        QString shownText;
        CancelOnceShown(gate, cancelled,
                        [&](QProgressDialog& dialog) { shownText = dialog.labelText(); });
        // The answer to the folder prompt must be in place before the command runs, because the
        // command asks for it.
        running.prompt.chosenPaths = {target};
        running.Trigger(command::ID_IMAGE_EXTRACT);

        QVERIFY(cancelled);
        QVERIFY2(shownText.contains("\\BIG.BIN\n"), qPrintable(shownText));
        // Neither a part of BIG.BIN nor SMALL.TXT, which was selected with it, may be there.
        QCOMPARE(FilesBelow(target), QStringList());
        QVERIFY(running.prompt.messages.isEmpty());
    }

    void closingWhileWorkRunsStopsItWhenTheUserAgrees() {
        const QString folder = MakeHostFolder("closing", 10);
        RunningApp running;
        WorkerGate gate(3);
        bool asked = false;
        // Closes the frame instead of pressing Cancel, so it waits for the held worker alone and
        // not for the dialog.
        QTimer::singleShot(0, [&] {
            if (!QTest::qWaitFor([&] { return gate.IsHolding(); })) {
                gate.Release();
                return;
            }
            // Set before close(), which puts the question while the worker is still held; the
            // worker is let go only after the answer.
            running.prompt.answers = {CPrompt::Answer::Yes};
            running.frame().close();
            asked = !running.prompt.questions.isEmpty();
            gate.Release();
        });
        running.list().AddToCurrentFolder({folder});
        // Also protects the next line, since first() needs a question in the list.
        QVERIFY(asked);
        QVERIFY2(running.prompt.questions.first().startsWith("Kestrine is still working on"),
                 qPrintable(running.prompt.questions.first()));
        QVERIFY(running.ListNames().isEmpty());
        // The window may go only after the addition has returned, so the test waits for it.
        QVERIFY(QTest::qWaitFor([&] { return !running.frame().isVisible(); }));
    }
};

KESTRINE_UI_TEST_MAIN(LongWorkTest)
#include "LongWorkTest.moc"
