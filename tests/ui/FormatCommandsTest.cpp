// File > New Image of Format... and Image > Change Format... through the main
// window: the list of formats, what each command does to the document, and the
// status bar and gauge that follow.
#include "UiTestSupport.h"

#include "document/CBrimbleDoc.h"
#include "engine/fat/disk_image.h"
#include "shell/CImageStatusBar.h"
#include "shell/CMainFrame.h"
#include "ui/CFormatDlg.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QUndoStack>

using namespace command;
using uitest::AddFile;
using uitest::AddFolder;
using uitest::RunningApp;
using Answer = CPrompt::Answer;

namespace {

// Subtracting the table's start from the found entry gives its index, which the tests also use as
// the dialog's row: 1440 gives 0 and 1680 gives 8. The key must be one the table holds, as the
// subtraction means nothing for a pointer from elsewhere.
int RowOf(const char16_t* key) {
    return int(kestrine::findFormat(key) - kestrine::diskFormats().data());
}

// What the dialog showed when the scripted user met it.
struct Seen {
    QString title;
    QStringList names;
    QStringList capacities;
    // Choose stores a row, or -1 when no item is current, so a remaining -2 tells that the dialog
    // never ran.
    int selected = -2;
    bool okEnabled = false;
    QString usage;
};

// Plays the user: notes what the dialog shows, then picks row `choice`
// (-1: cancels).
std::function<int(QDialog&)> Choose(int choice, Seen& seen) {
    // The row is captured by value but seen by reference, so the Seen object must outlive the
    // stored action. Names and capacities are appended and not reset: after a second dialog with
    // the same Seen they hold both lists, while the other fields hold the latest values.
    return [choice, &seen](QDialog& dialog) {
        // A cast to a reference throws std::bad_cast if another kind of dialog comes up, so a
        // wrong dialog cannot pass unnoticed.
        auto& formats = dynamic_cast<CFormatDlg&>(dialog);
        QTreeWidget* list = formats.FormatList();
        seen.title = formats.windowTitle();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            seen.names.append(list->topLevelItem(i)->text(0));
            seen.capacities.append(list->topLevelItem(i)->text(1));
        }
        seen.selected = list->currentItem() ? list->indexOfTopLevelItem(list->currentItem()) : -1;
        seen.okEnabled = formats.OkButton()->isEnabled();
        const auto* usage = formats.findChild<QLabel*>(QStringLiteral("IDC_USAGE"));
        // isHidden is true only for a label that was itself hidden, whereas isVisible would also
        // depend on the dialog being on screen. A missing label and a hidden one both give an
        // empty text.
        seen.usage = usage && !usage->isHidden() ? usage->text() : QString();
        if (choice < 0)
            return int(QDialog::Rejected);
        // The row is made current before accept, which works on the list's selection. Returning
        // result() hands back what the dialog itself settled on and not an assumed Accepted.
        list->setCurrentItem(list->topLevelItem(choice));
        formats.accept();
        return formats.result();
    };
}

void FillSample(kestrine::DiskImage& image) {
    // In clusters of 512 bytes, README.TXT takes 2, DOCS 1 and BIG.BIN 196 (100,000 / 512, rounded
    // up). These 199 clusters are the 101,888 bytes expected on the 1.44 MB disk further down.
    AddFile(image.root, u"README.TXT", 700);
    AddFile(AddFolder(image.root, u"DOCS"), u"BIG.BIN", 100000);
}

} // namespace

// Tests set prompt.modalAction before Trigger, because the command opens its dialog during that
// call and the action answers it. Questions to the user take their replies from prompt.answers,
// and messages shown are collected in prompt.messages.
class FormatCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { uitest::ClearSettings(); }

    void newImageOfFormatListsEveryRowWithItsCapacity() {
        RunningApp running;
        Seen seen;
        running.prompt.modalAction = Choose(RowOf(u"1680"), seen);
        running.Trigger(ID_FILE_NEW_OF_FORMAT);
        QCOMPARE(seen.title, QStringLiteral("New Image of Format"));
        QCOMPARE(seen.names,
                 (QStringList{"1.44 MB 3.5\" HD", "720 KB 3.5\" DD", "1.2 MB 5.25\" HD",
                              "360 KB 5.25\" DD", "2.88 MB 3.5\" ED", "160 KB 5.25\" SS",
                              "180 KB 5.25\" SS", "320 KB 5.25\" DD", "1.68 MB 3.5\" DMF",
                              "1.23 MB PC-98 2HD"}));
        // The capacity is the room for files, not the size of the disk: 2,880 sectors less 1 for
        // the boot sector, 18 for the FATs and 14 for the root directory leave 2,847, times 512 is
        // 1,457,664.
        QCOMPARE(seen.capacities.at(0), QStringLiteral("1,457,664 bytes"));
        QCOMPARE(seen.capacities.at(RowOf(u"1232")), QStringLiteral("1,250,304 bytes"));
        QCOMPARE(seen.capacities.at(RowOf(u"1680")), QStringLiteral("1,716,224 bytes"));
        QCOMPARE(seen.selected, 0);
        QVERIFY(seen.okEnabled);

        // Formats are compared as pointers to table entries. The new image is empty, unmodified
        // and has no path, so it counts as a fresh document, and its free space equals the
        // capacity listed for the row.
        QCOMPARE(running.doc().image.format, kestrine::findFormat(u"1680"));
        QVERIFY(running.doc().image.root.children.empty());
        QVERIFY(!running.doc().IsModified());
        QVERIFY(running.doc().GetPathName().isEmpty());
        QCOMPARE(running.status().GetPaneText(1),
                 QStringLiteral("1680 KB:  0 used,  1,716,224 free"));

        // The plain New still makes a 1.44 MB disk.
        running.Trigger(ID_FILE_NEW);
        QCOMPARE(running.doc().image.format, kestrine::findFormat(u"1440"));
    }

    void newImageOfFormatAsksToSaveChangesAfterTheChoice() {
        RunningApp running;
        running.Edit(FillSample);
        running.doc().SetModifiedFlag(true);
        Seen seen;
        running.prompt.modalAction = Choose(RowOf(u"1440"), seen);
        running.Trigger(ID_IMAGE_CHANGE_FORMAT); // nothing to change: same row
        // A real change of format, which leaves an undo step behind. Without one, the final check
        // that nothing can be undone would prove little.
        running.prompt.modalAction = Choose(RowOf(u"720"), seen);
        running.Trigger(ID_IMAGE_CHANGE_FORMAT);
        QVERIFY(running.doc().UndoStack().canUndo());
        running.prompt.modalAction = Choose(RowOf(u"160"), seen);
        // One reply is enough for all three commands: the two format changes ask nothing, and only
        // the new image would discard the modified document. No lets it go ahead without saving.
        running.prompt.answers = {Answer::No};
        running.Trigger(ID_FILE_NEW_OF_FORMAT);
        QCOMPARE(running.prompt.questions.size(), 1);
        QCOMPARE(running.doc().image.format, kestrine::findFormat(u"160"));
        QVERIFY(running.doc().image.root.children.empty());
        QVERIFY(running.ListNames().isEmpty());
        QVERIFY(!running.doc().UndoStack().canUndo());
    }

    void cancellingEitherQuestionKeepsTheDocument() {
        RunningApp running;
        running.Edit(FillSample);
        running.doc().SetModifiedFlag(true);
        Seen seen;
        // Cancelling the dialog must end the command before the save question, so no question may
        // be recorded even though the document is modified.
        running.prompt.modalAction = Choose(-1, seen);
        running.Trigger(ID_FILE_NEW_OF_FORMAT);
        QVERIFY(running.prompt.questions.isEmpty());
        QCOMPARE(running.doc().image.root.children.size(), size_t(2));

        running.prompt.modalAction = Choose(RowOf(u"720"), seen);
        // This time a format is picked and the save question is cancelled. The choice of 720 must
        // then be dropped, leaving the old format, both entries and the modified flag.
        running.prompt.answers = {Answer::Cancel};
        running.Trigger(ID_FILE_NEW_OF_FORMAT);
        QCOMPARE(running.doc().image.format, kestrine::findFormat(u"1440"));
        QCOMPARE(running.doc().image.root.children.size(), size_t(2));
        QVERIFY(running.doc().IsModified());
    }

    void changeFormatMovesTheTreeAndTheStatusFollows() {
        RunningApp running;
        running.Edit(FillSample);
        running.doc().image.setLabel(u"KEEP");
        const uint32_t serial = running.doc().image.serial;
        // Sets the clean state that Undo has to come back to; the serial is read beforehand for
        // comparison after the change.
        running.doc().SetModifiedFlag(false);
        Seen seen;
        running.prompt.modalAction = Choose(RowOf(u"360"), seen);
        running.Trigger(ID_IMAGE_CHANGE_FORMAT);
        QCOMPARE(seen.title, QStringLiteral("Change Format"));
        QCOMPARE(seen.selected, 0);
        // The three root entries are README.TXT, DOCS and the volume label set above; BIG.BIN lies
        // in DOCS and does not count.
        QCOMPARE(
            seen.usage,
            QStringLiteral("Now: 1.44 MB 3.5\" HD, 101,888 bytes used, 3 of 224 root entries."));

        // Bound once and read again after undo and redo, so the test relies on the document
        // keeping the same image object throughout.
        const kestrine::DiskImage& image = running.doc().image;
        QCOMPARE(image.format, kestrine::findFormat(u"360"));
        QVERIFY(running.doc().IsModified());
        // The list shows DOCS first, but in the image it is still the second root entry, which is
        // why the next check reaches BIG.BIN through children[1].
        QCOMPARE(running.ListNames(), (QStringList{"DOCS", "README.TXT"}));
        QCOMPARE(image.root.children[1]->children[0]->data.size(), size_t(100000));
        QCOMPARE(image.label, std::u16string(u"KEEP"));
        QCOMPARE(image.serial, serial);
        QVERIFY(image.ownBootSector);
        // 1 + 1 + 98 clusters of 1 KB on a disk of 354.
        QCOMPARE(running.status().GetPaneText(1),
                 QStringLiteral("360 KB:  102,400 used,  260,096 free"));
        // 100 of 354 clusters is 28.2 percent, shown as 28.
        QCOMPARE(running.status().GaugePercent(), 28);
        QVERIFY(running.prompt.messages.isEmpty());

        // Undo puts the old format and boot sector back; Redo the new ones.
        running.doc().UndoStack().undo();
        QCOMPARE(image.format, kestrine::findFormat(u"1440"));
        QVERIFY(!running.doc().IsModified());
        QCOMPARE(running.status().GetPaneText(1),
                 QStringLiteral("1440 KB:  101,888 used,  1,355,776 free"));
        running.doc().UndoStack().redo();
        QCOMPARE(image.format, kestrine::findFormat(u"360"));
        QVERIFY(running.doc().IsModified());
        QCOMPARE(running.status().GaugePercent(), 28);
    }

    void aRefusalShowsTheEnginesMessageAndChangesNothing() {
        RunningApp running;
        // Twenty small files fit the 224 root entries of the 1.44 MB format but not the 16 of the
        // target, so the root directory is the limit met here and not the space.
        running.Edit([](kestrine::DiskImage& image) {
            for (int i = 0; i < 20; ++i)
                AddFile(image.root, u"F" + QString::number(i).toStdU16String() + u".TXT", 10);
        });
        running.doc().SetModifiedFlag(false);
        const QString paneBefore = running.status().GetPaneText(1);
        Seen seen;
        running.prompt.modalAction = Choose(RowOf(u"1680"), seen);
        running.Trigger(ID_IMAGE_CHANGE_FORMAT);
        QCOMPARE(running.prompt.messages.size(), 1);
        QCOMPARE(running.prompt.messages.at(0).text,
                 QStringLiteral("The root directory is full (16 entries maximum)"));
        QCOMPARE(running.prompt.messages.at(0).icon, CUserFeedback::MessageIcon::Exclamation);
        QCOMPARE(running.doc().image.format, kestrine::findFormat(u"1440"));
        QVERIFY(!running.doc().IsModified());
        QCOMPARE(running.status().GetPaneText(1), paneBefore);

        // One file replaces the twenty, so now only space can be short: 400 KB needs 400 clusters
        // of 1 KB, the 360 KB disk has 354, and 46 are missing.
        running.Edit([](kestrine::DiskImage& image) {
            image.root.children.clear();
            AddFile(image.root, u"HUGE.BIN", 400 * 1024);
        });
        // Emptied so that the count of 1 below stands for the second refusal alone.
        running.prompt.messages.clear();
        running.prompt.modalAction = Choose(RowOf(u"360"), seen);
        running.Trigger(ID_IMAGE_CHANGE_FORMAT);
        QCOMPARE(running.prompt.messages.size(), 1);
        QCOMPARE(running.prompt.messages.at(0).text,
                 QStringLiteral("The files do not fit on a 360 KB disk: 46 more cluster(s) "
                                "needed (46.0 KB over)"));
        QCOMPARE(running.doc().image.format, kestrine::findFormat(u"1440"));
    }

    void theSameFormatOrCancelChangesNothing() {
        RunningApp running;
        running.Edit(FillSample);
        running.doc().SetModifiedFlag(false);
        Seen seen;
        // Row 0 is the format the image already has. The dialog is accepted, yet the command must
        // not mark the document as modified.
        running.prompt.modalAction = Choose(0, seen);
        running.Trigger(ID_IMAGE_CHANGE_FORMAT);
        running.prompt.modalAction = Choose(-1, seen);
        running.Trigger(ID_IMAGE_CHANGE_FORMAT);
        QVERIFY(!running.doc().IsModified());
        QCOMPARE(running.doc().image.format, kestrine::findFormat(u"1440"));
    }

    void aCustomLayoutIsNamedAndSelectsNoRow() {
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) {
            // A copy of the table entry is altered, so the table itself stays as it is. 512 root
            // entries of 32 bytes fill 32 sectors where 224 fill 14, and the free space shrinks by
            // those 18 sectors.
            kestrine::DiskFormat layout = *kestrine::findFormat(u"1440");
            layout.rootEntries = 512;
            image.setFormat(layout);
        });
        // 2,880 - 1 - 18 - 32 sectors: 2,829 clusters of 512 bytes.
        QCOMPARE(running.status().GetPaneText(1),
                 QStringLiteral("1440 KB custom layout:  0 used,  1,448,448 free"));
        Seen seen;
        // Nothing is selected when the dialog opens, so Seen records -1 and a disabled OK button.
        // Choose notes both before it picks the row, and the command then goes on to replace the
        // custom layout with a format from the table.
        running.prompt.modalAction = Choose(RowOf(u"2880"), seen);
        running.Trigger(ID_IMAGE_CHANGE_FORMAT);
        QCOMPARE(seen.selected, -1);
        QVERIFY(!seen.okEnabled);
        QVERIFY(seen.usage.startsWith(QStringLiteral("Now: 1440 KB custom layout, 0 bytes used")));
        QCOMPARE(running.doc().image.format, kestrine::findFormat(u"2880"));
        QCOMPARE(running.status().GetPaneText(1),
                 QStringLiteral("2880 KB:  0 used,  2,931,712 free"));
    }
};

KESTRINE_UI_TEST_MAIN(FormatCommandsTest)
#include "FormatCommandsTest.moc"
