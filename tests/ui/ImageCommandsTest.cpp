// The image commands reached through the main window: their enabling rules,
// the questions and choosers they show, and what they do to the image.
#include "UiTestSupport.h"

#include "document/CBrimbleDoc.h"
#include "shell/CMainFrame.h"
#include "ui/CBootSectorDlg.h"
#include "ui/CBrimbleView.h"
#include "ui/CLabelDlg.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QUndoStack>

#include <cctype>

using namespace command;
using uitest::AddFile;
using uitest::AddFolder;
using uitest::RunningApp;

namespace {

// Reads the text of whatever line edit has the focus, which is where an item being renamed in the
// list has its editor. With the focus elsewhere the result is a null string, so a comparison with
// an expected name fails instead of crashing.
QString EditorText() {
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return editor ? editor->text() : QString();
}

// The sizes differ on purpose of the checks: extractStopsAtTheFirstFailure expects the extracted
// A.TXT to be exactly 10 bytes long. The signature lets the function be handed straight to Edit().
void FillThreeFiles(kestrine::DiskImage& image) {
    AddFile(image.root, u"A.TXT", 10);
    AddFile(image.root, u"B.TXT", 20);
    AddFile(image.root, u"C.TXT", 30);
}

} // namespace

// Qt Test runs the private slots by name, and a slot ending in _data supplies the rows for the
// slot without that ending. Each test starts its own RunningApp, queues the replies in
// running.prompt before it triggers a command, because they are used up while the command runs,
// and afterwards reads there what was asked or shown.
class ImageCommandsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and again before each of its data rows, so a folder
    // remembered by one run cannot change the start folder of the next. Within one function
    // settings do survive, which choosersRememberTheirOwnFolders depends on.
    void init() { uitest::ClearSettings(); }

    // A row names only the commands that must be disabled; the test demands that the others in its
    // id range are enabled. An empty list therefore means that all of them are available.
    void commandsFollowTheirEnablingRules_data() {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("inSubfolder");
        QTest::addColumn<QList<int>>("disabled");
        QTest::newRow("nothing_selected_in_root")
            << QStringList() << false
            << QList<int>{ID_IMAGE_EXTRACT, ID_IMAGE_DELETE, ID_IMAGE_RENAME,
                          ID_IMAGE_UP_ONE_LEVEL};
        QTest::newRow("one_selected_in_subfolder") << QStringList{"A.TXT"} << true << QList<int>{};
        // Renaming needs exactly one selected item, while extracting and deleting accept several.
        QTest::newRow("two_selected_in_subfolder")
            << QStringList{"A.TXT", "B.TXT"} << true << QList<int>{ID_IMAGE_RENAME};
    }
    void commandsFollowTheirEnablingRules() {
        QFETCH(QStringList, selected);
        QFETCH(bool, inSubfolder);
        QFETCH(QList<int>, disabled);
        RunningApp running;
        // A.TXT and B.TXT exist both in the root and in DOCS, so the same names can be selected
        // whichever folder a row shows.
        running.Edit([](kestrine::DiskImage& image) {
            kestrine::DiskEntry& docs = AddFolder(image.root, u"DOCS");
            AddFile(docs, u"A.TXT", 1);
            AddFile(docs, u"B.TXT", 2);
            AddFile(image.root, u"A.TXT", 1);
            AddFile(image.root, u"B.TXT", 2);
        });
        // The folder must be switched before SelectNames(), since the selection is made in the
        // list that is then on show. Setting currentFolder alone does not tell the views; the hint
        // does.
        if (inSubfolder) {
            running.doc().currentFolder = uitest::Find(running.doc().image, "DOCS");
            running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        }
        running.SelectNames(selected);
        // Brings the actions up to date with the new selection right now, as their state is read
        // in the next step.
        running.frame().UpdateCommandUi();
        // Walks the ids as plain numbers, so the image commands must stay consecutive from
        // ID_IMAGE_ADD_FILES to ID_IMAGE_DEFRAGMENT and each must have an action. A command added
        // inside this range is checked at once and has to be listed in the rows where it is
        // disabled.
        for (int id = ID_IMAGE_ADD_FILES; id <= ID_IMAGE_DEFRAGMENT; ++id)
            QCOMPARE(running.frame().CommandAction(id)->isEnabled(), !disabled.contains(id));
        QVERIFY(running.frame().CommandAction(ID_EDIT_SELECT_ALL)->isEnabled());
    }

    void deleteAsksWithTheNameOrTheCount_data() {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("left");
        // A single item is named in the question; from two items on only their count is given. The
        // No rows expect the complete list to remain.
        QTest::newRow("one_no") << QStringList{"B.TXT"} << int(CPrompt::Answer::No)
                                << "Remove B.TXT from the image?"
                                << QStringList{"A.TXT", "B.TXT", "C.TXT"};
        QTest::newRow("three_no") << QStringList{"A.TXT", "B.TXT", "C.TXT"}
                                  << int(CPrompt::Answer::No)
                                  << "Remove these 3 items from the image?"
                                  << QStringList{"A.TXT", "B.TXT", "C.TXT"};
        // Selects the first and last file but not the middle one, so deleting a whole range
        // instead of the selected items would be noticed.
        QTest::newRow("two_yes") << QStringList{"A.TXT", "C.TXT"} << int(CPrompt::Answer::Yes)
                                 << "Remove these 2 items from the image?" << QStringList{"B.TXT"};
    }
    void deleteAsksWithTheNameOrTheCount() {
        QFETCH(QStringList, selected);
        QFETCH(int, answer);
        QFETCH(QString, question);
        QFETCH(QStringList, left);
        RunningApp running;
        running.Edit(FillThreeFiles);
        // Cleared after the setup, so that the check at the end sees only what the delete command
        // did.
        running.doc().SetModifiedFlag(false);
        running.SelectNames(selected);
        running.prompt.answers = {CPrompt::Answer(answer)};
        running.Trigger(ID_IMAGE_DELETE);
        // Comparing whole lists also proves that just one question was asked, however many items
        // were selected.
        QCOMPARE(running.prompt.questions, QStringList{question});
        QCOMPARE(running.ListNames(), left);
        QCOMPARE(running.doc().IsModified(), answer == int(CPrompt::Answer::Yes));
    }

    void defragmentAsksFirstWhenTheBootProgramIsNotOurs_data() {
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("defragmented");
        QTest::newRow("foreign_no") << true << int(CPrompt::Answer::No) << false;
        QTest::newRow("foreign_yes") << true << int(CPrompt::Answer::Yes) << true;
        // No is queued although nothing should be asked: if a question did appear, it would be
        // refused and the expected defragmentation would not happen.
        QTest::newRow("ours_without_asking") << false << int(CPrompt::Answer::No) << true;
    }
    void defragmentAsksFirstWhenTheBootProgramIsNotOurs() {
        QFETCH(bool, foreign);
        QFETCH(int, answer);
        QFETCH(bool, defragmented);
        RunningApp running;
        running.Edit([foreign](kestrine::DiskImage& image) {
            FillThreeFiles(image);
            // A filled cluster list records where a file lies, and defragmenting empties it. All
            // three files get the same number because the test only looks at whether the list is
            // emptied and later restored; this image is never saved here.
            for (const auto& entry : image.root.children)
                entry->clusters = {40};
            // Byte 100 lies in the code area of a FAT12 boot sector, behind the parameter fields.
            // The flag is set along with it, as the bytes are written directly into the image.
            if (foreign) {
                image.bootSector[100] = 0xCC; // a byte of some other boot loader
                image.ownBootSector = false;
            }
        });
        running.doc().SetModifiedFlag(false);
        running.prompt.answers = {CPrompt::Answer(answer)};
        running.Trigger(ID_IMAGE_DEFRAGMENT);
        const QStringList asked{
            "The boot program of this disk is not Kestrine's. Defragmenting moves files, so a "
            "boot loader on the disk may stop working.\n\nDefragment anyway?"};
        // With the program's own boot sector the list of questions must be empty, not merely
        // answered.
        QCOMPARE(running.prompt.questions, foreign ? asked : QStringList());
        // A warning whose default answer is No.
        QCOMPARE(running.prompt.warnings, running.prompt.questions);
        QCOMPARE(running.doc().IsModified(), defragmented);
        for (const auto& entry : running.doc().image.root.children)
            QCOMPARE(entry->clusters.empty(), defragmented);
        // A refused defragmentation changed nothing, so there is no step of it to undo.
        if (!defragmented)
            return;

        // Undo puts every file back where it lay, so that a save keeps it there.
        running.Trigger(ID_EDIT_UNDO);
        // The flag was cleared just before the command, so undoing that one step leads back to the
        // unmodified state and redoing it leaves that state again.
        QVERIFY(!running.doc().IsModified());
        for (const auto& entry : running.doc().image.root.children)
            QCOMPARE(entry->clusters, std::vector<uint32_t>{40});
        running.Trigger(ID_EDIT_REDO);
        QVERIFY(running.doc().IsModified());
        for (const auto& entry : running.doc().image.root.children)
            QVERIFY(entry->clusters.empty());
    }

    void newFolderTwiceGetsUniqueNamesAndStartsEditingEach() {
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) { AddFile(image.root, u"A.TXT", 1); });
        running.doc().SetModifiedFlag(false);
        // The first round takes the plain name; the second finds it in use and must get the ~1
        // form. In both rounds the folder is already in the list while its name is still being
        // edited.
        for (const QString& expected : {QStringLiteral("NEWDIR"), QStringLiteral("NEWDIR~1")}) {
            running.Trigger(ID_IMAGE_NEW_FOLDER);
            QVERIFY(running.ListNames().contains(expected));
            QCOMPARE(EditorText(), expected);
            // Keeping the proposed name.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            // Lets work queued by the key press finish, so that the editor is out of the way
            // before the next command.
            QCoreApplication::processEvents();
        }
        // Folders are listed before files, although A.TXT was there first.
        QCOMPARE(running.ListNames(), (QStringList{"NEWDIR", "NEWDIR~1", "A.TXT"}));
        QVERIFY(running.doc().IsModified());
        QVERIFY(running.prompt.messages.isEmpty());
    }

    // Return also opens a selected folder in a file list, so the key that ends the naming must not
    // reach the list as well. The path must still be the root, a single backslash.
    void aNewFolderNamedWithReturnStaysInTheCurrentFolder() {
        RunningApp running;
        running.Trigger(ID_IMAGE_NEW_FOLDER);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // Leaves the test here if no editor opened, before the pointer is used.
        QVERIFY(editor);
        editor->setText(QStringLiteral("MINE"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(running.ListNames(), QStringList{"MINE"});
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\"));
    }

    void newFolderInAFullRootShowsTheEngineMessage() {
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) {
            // The files are empty, so it is the 224 directory entries, F0.TXT to F223.TXT, that
            // run out and not the space for data.
            for (int i = 0; i < 224; ++i)
                AddFile(image.root, QStringLiteral("F%1.TXT").arg(i).toStdU16String(), 0);
        });
        running.Trigger(ID_IMAGE_NEW_FOLDER);
        // Checked before at(0) is used, which needs at least one message.
        QCOMPARE(running.prompt.messages.size(), 1);
        QCOMPARE(running.prompt.messages.at(0).text,
                 QStringLiteral("The root directory is full (224 entries maximum)"));
        QCOMPARE(running.prompt.messages.at(0).icon, CUserFeedback::MessageIcon::Exclamation);
        QVERIFY(!running.ListNames().contains("NEWDIR"));
    }

    void changeLabelStoresOnlyANewText_data() {
        QTest::addColumn<QString>("typed"); // null: the dialog is cancelled
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("modified");
        // Confirming the same text is no change, so the document must stay unmodified.
        QTest::newRow("unchanged") << "OLD"
                                   << "OLD" << false;
        QTest::newRow("new_text_typed_in_upper_case") << "new disk"
                                                      << "NEW DISK" << true;
        // Fourteen letters are typed and the first eleven remain, the length of a FAT volume
        // label.
        QTest::newRow("cut_to_eleven") << "abcdefghijklmn"
                                       << "ABCDEFGHIJK" << true;
        // An empty string is a real input that removes the label, unlike the null string of the
        // cancelled row; isNull() tells the two apart.
        QTest::newRow("empty_clears") << ""
                                      << "" << true;
        QTest::newRow("cancelled") << QString() << "OLD" << false;
    }
    void changeLabelStoresOnlyANewText() {
        QFETCH(QString, typed);
        QFETCH(QString, label);
        QFETCH(bool, modified);
        RunningApp running;
        // Set on the image directly and not through Edit(), so that the document begins unmodified
        // and any change of the flag comes from the dialog.
        running.doc().image.setLabel(u"OLD");
        QString shown;
        // Runs while the command has its dialog open, and its return value serves as the dialog's
        // result. It may capture locals by reference because it is called inside Trigger(). The
        // cast to a reference throws if a different dialog appears.
        running.prompt.modalAction = [&](QDialog& dialog) {
            auto& labelDialog = dynamic_cast<CLabelDlg&>(dialog);
            shown = labelDialog.LabelEdit()->text();
            if (typed.isNull())
                return int(QDialog::Rejected);
            // The old label has to go first, or the typed keys would be added to OLD. Sending
            // single keys puts the text through the field's handling of user input, which is where
            // upper case and the length limit can show.
            labelDialog.LabelEdit()->clear();
            QTest::keyClicks(labelDialog.LabelEdit(), typed);
            labelDialog.accept();
            return labelDialog.result();
        };
        running.Trigger(ID_IMAGE_CHANGE_LABEL);
        QCOMPARE(shown, QStringLiteral("OLD"));
        QCOMPARE(QString::fromStdU16String(running.doc().image.label), label);
        QCOMPARE(running.doc().IsModified(), modified);
    }

    void bootSectorTakesAValidSerialOnly_data() {
        QTest::addColumn<QString>("serialText");
        QTest::addColumn<uint>("serial");
        QTest::addColumn<bool>("refused");
        // Fewer than eight digits are read as a number with leading zeros: abc becomes 0x00000ABC.
        QTest::newRow("short_hex") << "abc" << 0xABCu << false;
        // Uses all 32 bits; the value would not fit a signed int, hence the unsigned column.
        QTest::newRow("eight_digits") << "DEADBEEF" << 0xDEADBEEFu << false;
        // Refused rows expect 0xBEEF, the serial the image starts with.
        QTest::newRow("empty_is_refused") << "" << 0x0000BEEFu << true;
        QTest::newRow("not_hex_is_refused") << "GHIJ" << 0x0000BEEFu << true;
        // The valid digits in front of the G must not be taken as 0x12; the text is refused as a
        // whole.
        QTest::newRow("bad_digit_inside_is_refused") << "12G4" << 0x0000BEEFu << true;
    }
    // A refused serial keeps the dialog open with a message; the user then
    // cancels, and nothing of the dialog is applied.
    void bootSectorTakesAValidSerialOnly() {
        QFETCH(QString, serialText);
        QFETCH(uint, serial);
        QFETCH(bool, refused);
        RunningApp running;
        running.doc().image.serial = 0xBEEF;
        QString shownSerial;
        bool stayedOpen = false;
        running.prompt.modalAction = [&](QDialog& dialog) {
            auto& boot = dynamic_cast<CBootSectorDlg&>(dialog);
            shownSerial = boot.SerialEdit()->text();
            // All three fields are changed, not just the serial, so that a refused serial can be
            // seen to hold back the others too.
            boot.OemEdit()->setText(QStringLiteral("MYOEM"));
            boot.SerialEdit()->setText(serialText);
            boot.BootTextEdit()->setPlainText(QStringLiteral("Hello"));
            boot.accept();
            // accept() may leave the dialog open, so the result tells whether it was really
            // accepted. Returning here leaves stayedOpen false, as the valid rows expect.
            if (boot.result() == QDialog::Accepted)
                return int(QDialog::Accepted);
            // Has to be read before reject(), which hides the dialog. The focus must be back on
            // the serial field, ready for correction.
            stayedOpen = boot.isVisible() && boot.focusWidget() == boot.SerialEdit();
            boot.reject();
            return boot.result();
        };
        running.Trigger(ID_IMAGE_BOOT_SECTOR);
        QCOMPARE(shownSerial, QStringLiteral("0000BEEF"));
        QCOMPARE(uint(running.doc().image.serial), serial);
        QCOMPARE(stayedOpen, refused);
        // FAT12IMG is the name a new image has, so finding it shows that MYOEM from the refused
        // dialog was dropped.
        QCOMPARE(QString::fromStdU16String(running.doc().image.oemName),
                 refused ? QStringLiteral("FAT12IMG") : QStringLiteral("MYOEM"));
        QCOMPARE(running.doc().IsModified(), !refused);
        if (refused) {
            QCOMPARE(running.prompt.messages.size(), 1);
            QCOMPARE(
                running.prompt.messages.at(0).text,
                QStringLiteral("The serial number must be 1 to 8 hexadecimal digits (0-9, A-F)."));
            QCOMPARE(running.prompt.messages.at(0).icon, CUserFeedback::MessageIcon::Exclamation);
        } else {
            QVERIFY(running.prompt.messages.isEmpty());
        }
    }

    // An image made by mkfs.fat carries a lower-case OEM string and its own boot
    // program; OK on the untouched dialog must keep both, byte for byte.
    void bootSectorConfirmedUnchangedChangesNothing() {
        QTemporaryDir folder;
        const QString image = folder.filePath("mkfs.img");
        // Creates a 1440 KiB image with a fixed serial. Where the tool cannot be run the test is
        // skipped, not failed.
        if (uitest::RunPeer("mkfs.fat", {"-C", image, "1440", "-i", "1A2B3C4D"}) != 0)
            QSKIP("mkfs.fat is needed");
        QFile original(image);
        QVERIFY(original.open(QIODevice::ReadOnly));
        // Taken before the program opens the file, as the reference for the comparison at the end.
        const QByteArray bytes = original.readAll();
        original.close();

        RunningApp running({image});
        QCOMPARE(QString::fromStdU16String(running.doc().image.oemName),
                 QStringLiteral("mkfs.fat"));
        QString shownOem;
        running.prompt.modalAction = [&](QDialog& dialog) {
            auto& boot = dynamic_cast<CBootSectorDlg&>(dialog);
            shownOem = boot.OemEdit()->text();
            boot.accept();
            return boot.result();
        };
        running.Trigger(ID_IMAGE_BOOT_SECTOR);
        // The field must show the lower-case name as stored; changing its case on display would
        // make an untouched OK look like an edit.
        QCOMPARE(shownOem, QStringLiteral("mkfs.fat"));
        QVERIFY(!running.doc().IsModified());
        // Not even an undo step without effect may be left behind.
        QVERIFY(!running.doc().UndoStack().canUndo());
        QVERIFY(!running.doc().image.ownBootSector);
        QVERIFY(running.prompt.messages.isEmpty());

        // Saving to a second file checks the bytes really written, beyond the flags in memory.
        // Only the first 512 bytes, the boot sector, are compared.
        const QString saved = folder.filePath("saved.img");
        running.prompt.chosenPaths = {saved};
        running.frame().CommandAction(ID_FILE_SAVE_AS)->trigger();
        QFile written(saved);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.read(512), bytes.left(512));
    }

    void extractStopsAtTheFirstFailure() {
        QTemporaryDir target;
        // A folder where B.TXT should go makes writing that file fail.
        QVERIFY(QDir(target.path()).mkdir(QStringLiteral("B.TXT")));
        RunningApp running;
        running.Edit(FillThreeFiles);
        running.doc().SetModifiedFlag(false);
        running.SelectNames({"A.TXT", "B.TXT", "C.TXT"});
        running.prompt.chosenPaths = {target.path()};
        running.Trigger(ID_IMAGE_EXTRACT);
        QCOMPARE(running.prompt.chooserTitles, QStringList{"Extract the selected items to"});
        // A.TXT comes before the failure and is kept in full; C.TXT comes after it and must not be
        // tried.
        QCOMPARE(QFileInfo(QDir(target.path()).filePath("A.TXT")).size(), 10);
        QVERIFY(!QFile::exists(QDir(target.path()).filePath("C.TXT")));
        QCOMPARE(running.prompt.messages.size(), 1);
        QVERIFY2(running.prompt.messages.at(0).text.contains("B.TXT"),
                 qPrintable(running.prompt.messages.at(0).text));
        QCOMPARE(running.prompt.messages.at(0).icon, CUserFeedback::MessageIcon::Exclamation);
        // The busy cursor must be gone by the time the message is shown, and the count must be
        // back at zero after the failure too.
        QCOMPARE(running.prompt.messages.at(0).waitDepth, 0);
        QCOMPARE(running.prompt.waitDepth, 0);
        QVERIFY(!running.doc().IsModified());
    }

    void extractAsksBeforeReplacingAHostFile_data() {
        using R = CPrompt::ReplaceAnswer;
        QTest::addColumn<QList<R>>("answers");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QString>("hostB"); // what the host B.TXT holds afterwards
        QTest::addColumn<QString>("hostC");
        QTest::newRow("replace_each") << QList<R>{R::Replace, R::Replace} << 2 << "bbb"
                                      << "ccc";
        // One answer covers the rest: B.TXT is asked about, C.TXT is replaced without a question.
        QTest::newRow("replace_all") << QList<R>{R::ReplaceAll} << 1 << "bbb"
                                     << "ccc";
        // Skip holds for one file only, so C.TXT gets its own question.
        QTest::newRow("skip_then_replace") << QList<R>{R::Skip, R::Replace} << 2 << "host b"
                                           << "ccc";
        QTest::newRow("skip_all") << QList<R>{R::SkipAll} << 1 << "host b"
                                  << "host c";
        QTest::newRow("cancel_stops") << QList<R>{R::Cancel} << 1 << "host b"
                                      << "host c";
    }
    void extractAsksBeforeReplacingAHostFile() {
        QFETCH(QList<CPrompt::ReplaceAnswer>, answers);
        QFETCH(int, questions);
        QFETCH(QString, hostB);
        QFETCH(QString, hostC);
        QTemporaryDir target;
        const QDir dir(target.path());
        // Only B.TXT and C.TXT exist on the host, with "host b" and "host c" in them; A.TXT has
        // nothing to replace and never causes a question.
        for (const char* name : {"B.TXT", "C.TXT"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("host ") + QByteArray(name).left(1).toLower());
        }
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) {
            for (const char16_t* name : {u"A.TXT", u"B.TXT", u"C.TXT"}) {
                kestrine::DiskEntry& file = AddFile(image.root, name, 0);
                // Three copies of the lower-case first letter, so A.TXT holds "aaa". This differs
                // from the host texts, which shows whose content is in the file afterwards.
                file.data.assign(3, uint8_t(std::tolower(char(name[0]))));
            }
        });
        running.doc().SetModifiedFlag(false);
        running.SelectNames({"A.TXT", "B.TXT", "C.TXT"});
        running.prompt.chosenPaths = {target.path()};
        running.prompt.replaceAnswers = answers;
        running.Trigger(ID_IMAGE_EXTRACT);

        QCOMPARE(running.prompt.replaceQuestions.size(), questions);
        // The first question is about B.TXT in every row, because A.TXT is extracted without
        // asking.
        QCOMPARE(
            running.prompt.replaceQuestions.at(0),
            dir.filePath("B.TXT") +
                QStringLiteral(" already exists.\n\nReplace it with the file from the image?"));
        // The busy cursor is not shown over a question.
        for (int depth : running.prompt.replaceWaitDepths)
            QCOMPARE(depth, 0);
        QCOMPARE(running.prompt.waitDepth, 0);
        // A file that cannot be opened gives a null string, which matches none of the expected
        // texts.
        auto contents = [&dir](const char* name) {
            QFile file(dir.filePath(name));
            return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
        };
        // Written before the first question, so it is there even when the user then cancels.
        QCOMPARE(contents("A.TXT"), QStringLiteral("aaa"));
        QCOMPARE(contents("B.TXT"), hostB);
        QCOMPARE(contents("C.TXT"), hostC);
        // A cancelled extraction is no failure to report.
        QVERIFY(running.prompt.messages.isEmpty());
        QVERIFY(running.prompt.unexpected.isEmpty());
        QVERIFY(!running.doc().IsModified());
    }

    // Each chooser opens where it was last used, not where another one was.
    void choosersRememberTheirOwnFolders() {
        QTemporaryDir host;
        const QDir dir(host.path());
        for (const char* folder : {"adds", "outs", "images", "tree/picked"})
            QVERIFY(dir.mkpath(folder));
        QFile file(dir.filePath("adds/ONE.TXT"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString image = dir.filePath("images/disk.img");
        QVERIFY(uitest::WriteImage(image, [](kestrine::DiskImage&) {}));
        // With the settings cleared, each chooser is expected to begin in the current directory.
        const QString start = QDir::currentPath();
        {
            // The block ends the first program before the second one starts, so the folders can
            // only come from the stored settings.
            RunningApp running;
            running.prompt.chosenPaths = {dir.filePath("adds/ONE.TXT"),
                                          dir.filePath("tree/picked")};
            running.Trigger(ID_IMAGE_ADD_FILES);
            running.Trigger(ID_IMAGE_ADD_FOLDER);
            running.SelectNames({"ONE.TXT"});
            running.prompt.chosenPaths = {dir.filePath("outs"), image};
            running.Trigger(ID_IMAGE_EXTRACT);
            // The added items are unsaved when Open is triggered, so an answer to the question
            // about them is kept ready.
            running.prompt.answers = {CPrompt::Answer::No};
            running.frame().CommandAction(ID_FILE_OPEN)->trigger();
            // Each chooser still starts in the default folder although others have been used by
            // then.
            QCOMPARE(running.prompt.startFolders, (QStringList{start, start, start, start}));
            QVERIFY(running.prompt.messages.isEmpty());
        }
        RunningApp again;
        // Null paths cancel the choosers; the start folder is recorded all the same.
        again.prompt.chosenPaths = {QString(), QString(), QString()};
        again.Trigger(ID_IMAGE_ADD_FILES);
        again.Trigger(ID_IMAGE_ADD_FOLDER);
        // Opening comes before the edit below, while the document is untouched and no answer is
        // needed.
        again.frame().CommandAction(ID_FILE_OPEN)->trigger();
        again.Edit([](kestrine::DiskImage& disk) { AddFile(disk.root, u"X.TXT", 1); });
        again.SelectNames({"X.TXT"});
        again.prompt.chosenPaths = {QString()};
        again.Trigger(ID_IMAGE_EXTRACT);
        // What is remembered depends on the choice: the folder holding an added file or opened
        // image, the parent of an added folder ("tree" for "tree/picked"), and the target folder
        // itself for extracting.
        QCOMPARE(again.prompt.startFolders,
                 (QStringList{dir.filePath("adds"), dir.filePath("tree"), dir.filePath("images"),
                              dir.filePath("outs")}));
    }

    void addFilesAndAddFolderUseTheirChoosers() {
        QTemporaryDir host;
        const QDir dir(host.path());
        for (const char* name : {"ONE.TXT", "TWO.TXT", "SUB/THREE.TXT"}) {
            dir.mkpath(QFileInfo(dir.filePath(name)).path());
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("data");
        }
        RunningApp running;
        // One entry answers one chooser. Several files picked together are joined by a line break,
        // and the null string cancels the third chooser.
        running.prompt.chosenPaths = {dir.filePath("ONE.TXT") + "\n" + dir.filePath("TWO.TXT"),
                                      dir.filePath("SUB"), QString()};
        running.Trigger(ID_IMAGE_ADD_FILES);
        running.Trigger(ID_IMAGE_ADD_FOLDER);
        running.Trigger(ID_IMAGE_ADD_FILES); // cancelled
        QCOMPARE(running.prompt.chooserTitles,
                 (QStringList{"Add Files to Image", "Choose a folder to add to the image",
                              "Add Files to Image"}));
        // The cancelled chooser added nothing, and the folder is listed ahead of the files
        // although it was added after them.
        QCOMPARE(running.ListNames(), (QStringList{"SUB", "ONE.TXT", "TWO.TXT"}));
        QVERIFY(uitest::Find(running.doc().image, "SUB/THREE.TXT"));
        QVERIFY(running.prompt.messages.isEmpty());
    }
};

// The generated meta-object code is included after the class because it needs the full definition;
// through it the test slots are found by name.
KESTRINE_UI_TEST_MAIN(ImageCommandsTest)
#include "ImageCommandsTest.moc"
