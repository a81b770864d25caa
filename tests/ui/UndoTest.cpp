// Undo and Redo: every kind of change goes back exactly (entries, their bytes and
// the very objects the views point at), the modified flag follows the saved
// state, and an image saved after undoing everything is the image opened.
#include "UiTestSupport.h"

#include "document/CBrimbleDoc.h"
#include "engine/fat/image_reader.h"
#include "engine/image_opening.h"
#include "shell/CMainFrame.h"
#include "ui/CBootSectorDlg.h"
#include "ui/CBrimbleView.h"
#include "ui/CLabelDlg.h"
#include "ui/CLeftView.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeView>
#include <QUndoStack>
#include <QUrl>

#include <cstring>

using namespace command;
using uitest::AddFile;
using uitest::AddFolder;
using uitest::RunningApp;

namespace {

// Bytes that differ from file to file, so a swapped or shortened file shows.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    // The i / 251 term keeps blocks of 256 bytes from being alike, since i * 7 alone repeats after
    // 256. With seed 1, byte 0 is 1 and byte 256 is 1 + 1792 + 1, which is 2 in eight bits.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7 + i / 251);
    return bytes;
}

// \A.TXT, \DOCS\SUB\B.BIN (3000 bytes), \DOCS\C.TXT, \Z.BIN, label "BEFORE".
void FillSample(kestrine::DiskImage& image) {
    // AddFile would fill the content with one repeated byte, so the size is given as 0 and the
    // data replaced by a pattern with a seed of its own.
    AddFile(image.root, u"A.TXT", 0).data = Pattern(100, 1);
    kestrine::DiskEntry& docs = AddFolder(image.root, u"DOCS");
    AddFile(AddFolder(docs, u"SUB"), u"B.BIN", 0).data = Pattern(3000, 2);
    AddFile(docs, u"C.TXT", 0).data = Pattern(700, 3);
    AddFile(image.root, u"Z.BIN", 0).data = Pattern(1, 4);
    image.setLabel(u"BEFORE");
}

// Writes one line per entry, going down into each folder right after its own line. The lines
// follow the order of the children, so an entry put back at another position makes the snapshots
// differ.
void DumpEntries(const kestrine::DiskEntry& folder, const QString& path, QStringList& lines) {
    for (const auto& child : folder.children) {
        const QString childPath =
            path + QLatin1Char('\\') + QString::fromStdU16String(child->shortName);
        const QByteArray bytes(reinterpret_cast<const char*>(child->data.data()),
                               qsizetype(child->data.size()));
        // Holds the address of the entry and of its parent. A copy with equal content, or an entry
        // put back with an old parent pointer, therefore does not pass for the original. Cluster
        // lists are not part of the line; they are compared through saved files.
        lines.append(QStringLiteral("%1 [%2 case %3 attr %4] %5 %6/%7 %8 @%9 parent@%10")
                         .arg(childPath, QString::fromStdU16String(child->longName))
                         .arg(child->caseBits)
                         .arg(child->attributes)
                         .arg(child->isFolder ? "dir" : "file")
                         .arg(child->date)
                         .arg(child->time)
                         .arg(QString::fromLatin1(bytes.toHex()))
                         .arg(quintptr(child.get()), 0, 16)
                         .arg(quintptr(child->parent), 0, 16));
        DumpEntries(*child, childPath, lines);
    }
}

// Everything a change can touch, entry addresses included: after undo and redo
// the views' pointers must name the same objects again.
QStringList Snapshot(const kestrine::DiskImage& image) {
    // The root gets no line of its own, but its address appears as the parent of the top entries.
    QStringList lines;
    DumpEntries(image.root, QString(), lines);
    lines.append(QStringLiteral("label %1 %2/%3")
                     .arg(QString::fromStdU16String(image.label))
                     .arg(image.labelDate)
                     .arg(image.labelTime));
    const QByteArray sector(reinterpret_cast<const char*>(image.bootSector.data()),
                            qsizetype(image.bootSector.size()));
    // The raw sector is dumped beside the fields edited in the dialog, so a change that restores
    // the fields but not the bytes still shows.
    lines.append(QStringLiteral("boot %1|%2|%3|%4|%5")
                     .arg(QString::fromStdU16String(image.oemName),
                          QString::fromStdU16String(image.bootText))
                     .arg(image.serial, 8, 16, QLatin1Char('0'))
                     .arg(image.ownBootSector)
                     .arg(QString::fromLatin1(sector.toHex())));
    return lines;
}

QByteArray FileBytes(const QString& path) {
    // Gives an empty array when the file cannot be opened.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Tests start either from an image file, which opens unmodified, or from Edit. After Edit,
// SetModifiedFlag(false) makes the filled image the saved state, so that undoing later changes can
// lead back to an unmodified document.
class UndoTest : public QObject {
    Q_OBJECT

private slots:
    void init() { uitest::ClearSettings(); }

    // The first column picks the branch that makes the change, the second is the tooltip expected
    // on Undo afterwards. A new kind of change needs a row here and a branch in the test.
    void everyKindOfChangeIsUndoneAndRedone_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("undoText");
        QTest::newRow("add_files") << "add_files"
                                   << "Undo Add 2 items";
        QTest::newRow("drop") << "drop"
                              << "Undo Add dropped";
        QTest::newRow("new_folder") << "new_folder"
                                    << "Undo New Folder";
        QTest::newRow("rename") << "rename"
                                << "Undo Rename A.TXT";
        QTest::newRow("rename_to_a_long_name") << "rename_long"
                                               << "Undo Rename A.TXT";
        QTest::newRow("delete_one") << "delete_one"
                                    << "Undo Delete DOCS";
        QTest::newRow("delete_three") << "delete_three"
                                      << "Undo Delete 3 items";
        QTest::newRow("label") << "label"
                               << "Undo Change Label";
        QTest::newRow("boot_fields") << "boot_fields"
                                     << "Undo Boot Sector";
    }
    void everyKindOfChangeIsUndoneAndRedone() {
        QFETCH(QString, change);
        QFETCH(QString, undoText);
        QTemporaryDir folder;
        const QDir dir(folder.path());
        const QString original = dir.filePath("original.img");
        QVERIFY(uitest::WriteImage(original, FillSample));
        // The files to add live in host, and the folder to drop is dropped. Each file's content is
        // its own relative path, so no two are alike.
        for (const char* name : {"host/ONE.TXT", "host/TWO.TXT", "dropped/INSIDE.TXT"}) {
            QVERIFY(dir.mkpath(QFileInfo(dir.filePath(name)).path()));
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(name));
        }

        // Opening the file as an argument leaves the document unmodified and its history empty, so
        // the change made below is the one entry on the stack.
        RunningApp running({original});
        CBrimbleDoc& doc = running.doc();
        CMainFrame& frame = running.frame();
        const QStringList before = Snapshot(doc.image);
        QVERIFY(!doc.IsModified());
        QVERIFY(!frame.CommandAction(ID_EDIT_UNDO)->isEnabled());

        if (change == "add_files") {
            // One scripted answer holding both paths, joined by a newline, stands for a dialog in
            // which two files were chosen.
            running.prompt.chosenPaths = {dir.filePath("host/ONE.TXT") + "\n" +
                                          dir.filePath("host/TWO.TXT")};
            running.Trigger(ID_IMAGE_ADD_FILES);
        } else if (change == "drop") {
            QMimeData dropped;
            dropped.setUrls({QUrl::fromLocalFile(dir.filePath("dropped"))});
            running.list().OnDropFiles(&dropped);
        } else if (change == "new_folder") {
            running.Trigger(ID_IMAGE_NEW_FOLDER);
            // Escape ends the editing of the new folder's name and leaves the default name. Typing
            // another could add a rename, and the count of one command below would no longer hold.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QCoreApplication::processEvents();
        } else if (change == "rename") {
            // Calls the handler for a finished label edit directly, with the row and the new text,
            // so no editor has to be opened.
            running.list().OnEndLabelEdit(running.RowOf("A.TXT"), QStringLiteral("renamed.txt"));
        } else if (change == "rename_long") {
            running.list().OnEndLabelEdit(running.RowOf("A.TXT"),
                                          QStringLiteral("A much longer name.text"));
        } else if (change.startsWith("delete")) {
            // Both delete rows come here. One takes a folder with all that lies below it, the
            // other a folder and two files, to show that several items make one command.
            running.SelectNames(change == "delete_one" ? QStringList{"DOCS"}
                                                       : QStringList{"DOCS", "A.TXT", "Z.BIN"});
            running.prompt.answers = {CPrompt::Answer::Yes};
            running.Trigger(ID_IMAGE_DELETE);
        } else if (change == "label") {
            // The action stands in for the user while the dialog is up. The cast to a reference
            // throws if some other dialog opens, and the dialog's result is returned as its exec()
            // would return it.
            running.prompt.modalAction = [](QDialog& dialog) {
                auto& label = dynamic_cast<CLabelDlg&>(dialog);
                label.LabelEdit()->setText(QStringLiteral("AFTER"));
                label.accept();
                return label.result();
            };
            running.Trigger(ID_IMAGE_CHANGE_LABEL);
        } else if (change == "boot_fields") {
            running.prompt.modalAction = [](QDialog& dialog) {
                auto& boot = dynamic_cast<CBootSectorDlg&>(dialog);
                boot.OemEdit()->setText(QStringLiteral("MINE"));
                boot.SerialEdit()->setText(QStringLiteral("CAFE"));
                boot.BootTextEdit()->setPlainText(QStringLiteral("Not this disk"));
                boot.accept();
                return boot.result();
            };
            running.Trigger(ID_IMAGE_BOOT_SECTOR);
        }
        QVERIFY(running.prompt.messages.isEmpty());
        QVERIFY(running.prompt.unexpected.isEmpty());
        const QStringList after = Snapshot(doc.image);
        // Without this, a change that did nothing would pass the comparison after undo.
        QVERIFY(after != before);
        QVERIFY(doc.IsModified());
        QVERIFY(frame.isWindowModified());
        // One user action is one command, however many items it touched, so a single Undo takes it
        // back whole.
        QCOMPARE(doc.UndoStack().count(), 1);
        QAction* undo = frame.CommandAction(ID_EDIT_UNDO);
        QAction* redo = frame.CommandAction(ID_EDIT_REDO);
        QVERIFY(undo->isEnabled());
        QCOMPARE(undo->toolTip(), undoText);
        // The menu text carries an ampersand that marks the shortcut letter; the tooltip is the
        // same text without it.
        QCOMPARE(undo->text(), QLatin1Char('&') + undoText);
        QVERIFY(!redo->isEnabled());

        undo->trigger();
        // Addresses are compared as well, so undo has to put back the very objects and not copies
        // of them.
        QCOMPARE(Snapshot(doc.image), before);
        QVERIFY(!doc.IsModified());
        QVERIFY(!frame.isWindowModified());
        QVERIFY(!undo->isEnabled());
        QVERIFY(redo->isEnabled());
        // mid(4) drops the word "Undo" and keeps the space: "Undo Rename A.TXT" becomes "Redo
        // Rename A.TXT".
        QCOMPARE(redo->toolTip(), QStringLiteral("Redo") + undoText.mid(4));
        // The views show the image as it is, not a leftover of the change.
        const QStringList rootNames = running.ListNames();
        QCOMPARE(rootNames.size(), int(doc.image.root.children.size()));

        redo->trigger();
        // Redo must reach the first result again with the same objects, so it cannot simply make
        // the change anew with new entries.
        QCOMPARE(Snapshot(doc.image), after);
        QVERIFY(doc.IsModified());

        undo->trigger();
        // Saved under another name, so the original stays on disk to be compared. The files must
        // match byte for byte, which also covers the placement that the snapshot leaves out.
        const QString saved = dir.filePath("saved.img");
        running.prompt.chosenPaths = {saved};
        running.Trigger(ID_FILE_SAVE_AS);
        QCOMPARE(FileBytes(saved), FileBytes(original));
    }

    // The deleted folder comes back with the same objects and every byte below
    // it, and the list, the tree and the status bar show it again.
    void undoOfADeleteRestoresTheSubtree() {
        RunningApp running;
        running.Edit(FillSample);
        // Makes the filled image the saved state; the last check of this test relies on it.
        running.doc().SetModifiedFlag(false);
        kestrine::DiskEntry* docs = uitest::Find(running.doc().image, "DOCS");
        kestrine::DiskEntry* deep = uitest::Find(running.doc().image, "DOCS/SUB/B.BIN");
        // A copy taken before the delete, so the comparison does not depend on what happens to the
        // entry meanwhile.
        const std::vector<uint8_t> deepBytes = deep->data;
        // Puts the list inside the subtree about to go, the case in which a current folder left
        // alone would point at an entry no longer in the image.
        running.doc().currentFolder = uitest::Find(running.doc().image, "DOCS/SUB");
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);

        // Called on the document itself, so no question has to be answered. The result is 1 for
        // the one entry given, not a count of what lay below it.
        QCOMPARE(running.doc().DeleteEntries({docs}), 1);
        QVERIFY(!running.doc().ContainsEntry(deep));
        // The list was inside the deleted folder; it moved to the folder's parent.
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\"));
        QCOMPARE(running.ListNames(), (QStringList{"A.TXT", "Z.BIN"}));

        QTest::keyClick(running.list().DetailsView(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(uitest::Find(running.doc().image, "DOCS"), docs);
        // Both pointers were taken before the delete. They can be compared and read again because
        // the removed subtree is kept alive for undo.
        QCOMPARE(uitest::Find(running.doc().image, "DOCS/SUB/B.BIN"), deep);
        QVERIFY(running.doc().ContainsEntry(deep));
        QVERIFY(deep->data == deepBytes);
        // The list shows folders first, so DOCS stands at the top although A.TXT was added before
        // it.
        QCOMPARE(running.ListNames(), (QStringList{"DOCS", "A.TXT", "Z.BIN"}));
        QVERIFY(!running.doc().IsModified());
    }

    void keysAndToolbarButtonsReachUndoAndRedo_data() {
        QTest::addColumn<int>("redoKey");
        QTest::addColumn<int>("redoModifiers");
        // Key and modifiers travel as int, the type declared for the columns, and are turned back
        // into Qt's types when the key is sent.
        QTest::newRow("ctrl_y") << int(Qt::Key_Y) << int(Qt::ControlModifier);
        QTest::newRow("ctrl_shift_z")
            << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier);
    }
    void keysAndToolbarButtonsReachUndoAndRedo() {
        QFETCH(int, redoKey);
        QFETCH(int, redoModifiers);
        RunningApp running;
        running.Edit(FillSample);
        running.doc().SetModifiedFlag(false);
        QTreeView* view = running.list().DetailsView();
        view->setFocus();
        running.SelectNames({"Z.BIN"});
        // Answers the question that the Delete key brings up. The later keys undo and redo without
        // asking.
        running.prompt.answers = {CPrompt::Answer::Yes};
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(running.ListNames(), (QStringList{"DOCS", "A.TXT"}));

        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(running.ListNames(), (QStringList{"DOCS", "A.TXT", "Z.BIN"}));
        QTest::keyClick(view, Qt::Key(redoKey), Qt::KeyboardModifiers(redoModifiers));
        QCOMPARE(running.ListNames(), (QStringList{"DOCS", "A.TXT"}));
        // From the folder tree as well.
        running.frame().GetLeftPane()->setFocus();
        // Alt+Backspace is a further key for Undo. It goes to whichever widget has the focus in
        // the tree pane, to show that the shortcut is not bound to the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace, Qt::AltModifier);
        QCOMPARE(running.ListNames(), (QStringList{"DOCS", "A.TXT", "Z.BIN"}));

        QToolBar* toolbar = running.frame().GetToolBar();
        QAction* undo = running.frame().CommandAction(ID_EDIT_UNDO);
        QAction* redo = running.frame().CommandAction(ID_EDIT_REDO);
        QVERIFY(toolbar->actions().contains(undo));
        QVERIFY(toolbar->actions().contains(redo));
        // Delete, undo, redo, undo: the single command is undone again, so there is nothing left
        // to undo and one step to redo.
        QVERIFY(!undo->isEnabled());
        QVERIFY(redo->isEnabled());
        QCOMPARE(redo->toolTip(), QStringLiteral("Redo Delete Z.BIN"));
    }

    // The modified flag is the distance from the saved state, whichever way.
    void modifiedFollowsTheSavedState() {
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath("disk.img");
        RunningApp running;
        running.Edit(FillSample);
        CBrimbleDoc& doc = running.doc();
        running.prompt.chosenPaths = {path};
        running.Trigger(ID_FILE_SAVE);
        QVERIFY(!doc.IsModified());
        QVERIFY(!running.frame().isWindowModified());
        // "[*]" is Qt's placeholder for the modified mark. windowTitle() returns it as it stands,
        // whether or not the mark is showing.
        QVERIFY(running.frame().windowTitle().startsWith(QStringLiteral("disk.img[*]")));

        running.list().OnEndLabelEdit(running.RowOf("A.TXT"), QStringLiteral("first.txt"));
        running.Trigger(ID_FILE_SAVE);
        QVERIFY(!doc.IsModified());
        // Counting the renames done, the save was at 1 and this makes 2. The steps below go to 1,
        // which is unmodified, to 0, which is modified although it is an older state, and back to
        // 1.
        running.list().OnEndLabelEdit(running.RowOf("Z.BIN"), QStringLiteral("second.bin"));
        QVERIFY(doc.IsModified());
        QVERIFY(running.frame().isWindowModified());

        running.Trigger(ID_EDIT_UNDO);
        QVERIFY(!doc.IsModified()); // back at the saved state
        running.Trigger(ID_EDIT_UNDO);
        QVERIFY(doc.IsModified()); // before the saved state
        // Both renames are undone but the files are still there, because Edit filled the image
        // without making an undo command.
        QCOMPARE(running.ListNames(), (QStringList{"DOCS", "A.TXT", "Z.BIN"}));
        running.Trigger(ID_EDIT_REDO);
        QVERIFY(!doc.IsModified());
        QCOMPARE(running.ListNames(), (QStringList{"DOCS", "first.txt", "Z.BIN"}));
    }

    // New and Open start a history of their own; nothing of the old image can
    // be undone into the new one.
    void newAndOpenForgetTheHistory() {
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath("disk.img");
        QVERIFY(uitest::WriteImage(path, FillSample));
        RunningApp running;
        running.Edit(FillSample);
        running.list().OnEndLabelEdit(running.RowOf("A.TXT"), QStringLiteral("first.txt"));
        QVERIFY(running.doc().UndoStack().canUndo());
        // The renamed image has unsaved changes, so No answers the question about saving them and
        // the path then answers the file dialog.
        running.prompt.answers = {CPrompt::Answer::No};
        running.prompt.chosenPaths = {path};
        running.frame().CommandAction(ID_FILE_OPEN)->trigger();
        QVERIFY(!running.doc().UndoStack().canUndo());
        QVERIFY(!running.frame().CommandAction(ID_EDIT_UNDO)->isEnabled());
        QVERIFY(!running.doc().IsModified());

        // Gives the opened image a history of its own, so that New has something to forget as
        // well.
        running.list().OnEndLabelEdit(running.RowOf("A.TXT"), QStringLiteral("second.txt"));
        running.prompt.answers = {CPrompt::Answer::No};
        running.Trigger(ID_FILE_NEW);
        QVERIFY(!running.doc().UndoStack().canUndo());
        QVERIFY(running.ListNames().isEmpty());
    }

    // A new boot text makes every save lay the disk out afresh. Undoing it after
    // such a save puts the foreign boot program back, and its files back on the
    // clusters that program loads them from.
    void undoOfABootTextAfterASaveRestoresThePlacement() {
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath("boot.img");
        // Six clusters for the 3000 bytes of LDLINUX.SYS: 3000 / 512 is 5.9, rounded up. A.TXT's
        // 1500 bytes need three in the same way.
        const std::vector<uint32_t> loaderClusters{300, 301, 302, 303, 304, 305};
        QVERIFY(uitest::WriteImage(path, [&](kestrine::DiskImage& image) {
            image.bootSector[62] = 0xCC; // the first byte of some other boot program
            image.ownBootSector = false;
            AddFile(image.root, u"A.TXT", 0).data = Pattern(1500, 1);
            AddFile(image.root, u"LDLINUX.SYS", 0).data = Pattern(3000, 5);
            // The children stand in the order they were added, so 0 is A.TXT and 1 is LDLINUX.SYS.
            image.root.children[0]->clusters = {100, 101, 102};
            image.root.children[1]->clusters = loaderClusters;
        }));
        const QByteArray original = FileBytes(path);
        // Loads the file from disk afresh, so it reports where the save really put the data and
        // not what the open document holds in memory.
        auto savedClusters = [&path](const char16_t* name) {
            kestrine::DiskImage saved;
            std::u16string message;
            if (!kestrine::load(saved, path.toStdU16String(), message))
                return std::vector<uint32_t>();
            kestrine::DiskEntry* entry = uitest::Find(saved, QString::fromStdU16String(name));
            return entry ? entry->clusters : std::vector<uint32_t>();
        };
        // Makes sure the file starts out with the chosen placement; the comparisons further down
        // mean nothing without it.
        QCOMPARE(savedClusters(u"LDLINUX.SYS"), loaderClusters);

        RunningApp running({path});
        running.prompt.modalAction = [](QDialog& dialog) {
            auto& boot = dynamic_cast<CBootSectorDlg&>(dialog);
            boot.BootTextEdit()->setPlainText(QStringLiteral("Not this disk"));
            boot.accept();
            return boot.result();
        };
        running.Trigger(ID_IMAGE_BOOT_SECTOR);
        running.Trigger(ID_FILE_SAVE);
        // The save has to move the file, or its return after the undo would prove nothing.
        QVERIFY(savedClusters(u"LDLINUX.SYS") != loaderClusters);

        running.Trigger(ID_EDIT_UNDO);
        // The save in between made the new boot text the saved state, so undoing it leads away
        // from what is on disk and the document counts as modified.
        QVERIFY(running.doc().IsModified());
        running.Trigger(ID_FILE_SAVE);
        QCOMPARE(savedClusters(u"LDLINUX.SYS"), loaderClusters);
        QCOMPARE(savedClusters(u"A.TXT"), (std::vector<uint32_t>{100, 101, 102}));
        // Goes beyond the two cluster lists: the boot sector, the tables and the directory must be
        // back as well, to the last byte.
        QCOMPARE(FileBytes(path), original);
        QVERIFY(running.prompt.messages.isEmpty());
        QVERIFY(running.prompt.unexpected.isEmpty());
    }

    // Undoing a new folder the list was showing takes the list back to the root;
    // redo brings the same folder object back.
    void undoOfANewFolderShownInTheList() {
        RunningApp running;
        running.Trigger(ID_IMAGE_NEW_FOLDER);
        // Ends the editing of the name, so the folder keeps the default NEWDIR under which it is
        // looked up next.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        kestrine::DiskEntry* created = uitest::Find(running.doc().image, "NEWDIR");
        QVERIFY(created);
        // The list now shows the folder that Undo is about to take away, so the current folder has
        // to change before the entry leaves the image.
        running.doc().currentFolder = created;
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        running.Trigger(ID_EDIT_UNDO);
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\"));
        QVERIFY(running.ListNames().isEmpty());
        running.Trigger(ID_EDIT_REDO);
        // The pointer from before the undo still names the folder, so the command kept the object
        // and put it back instead of making a new one.
        QCOMPARE(uitest::Find(running.doc().image, "NEWDIR"), created);
        QCOMPARE(running.ListNames(), QStringList{"NEWDIR"});
    }
};

KESTRINE_UI_TEST_MAIN(UndoTest)
#include "UndoTest.moc"
