// Start-up with and without an image, and New, Open and Save through the real
// main window with the modified flag, the save question and the recent files.
#include "UiTestSupport.h"

#include "document/CBrimbleDoc.h"
#include "engine/fat/boot_sector.h"
#include "shell/CBrimbleApp.h"
#include "shell/CDocManager.h"
#include "shell/CMainFrame.h"
#include "ui/CBrimbleView.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

using uitest::AddFile;
using uitest::AddFolder;
using uitest::RunningApp;
using uitest::RunPeer;
using Answer = CPrompt::Answer;

namespace {

// One folder and one file, so that tests can work both in the root and in DOCS.
void FillSample(kestrine::DiskImage& image) {
    AddFolder(image.root, u"DOCS");
    AddFile(image.root, u"README.TXT", 12);
}

void FillOther(kestrine::DiskImage& image) {
    AddFile(image.root, u"OTHER.BIN", 40);
}

} // namespace

// The three image files are made once by initTestCase; the sample is also rewritten before each
// test, because some tests save changes to it. The other two are just opened, so they need no
// renewal. Files that a test makes for itself stay in dir, which is why several tests remove their
// target first.
class DocumentTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString sample;
    QString other;
    QString notAnImage;

    QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        sample = Path("SAMPLE.img");
        other = Path("other.img");
        notAnImage = Path("notes.img");
        QVERIFY(uitest::WriteImage(sample, FillSample));
        // A different format from the 1440 of a blank image, so that a later test can tell that
        // the format was taken from the opened file.
        QVERIFY(uitest::WriteImage(other, FillOther, u"720"));
        QFile text(notAnImage);
        QVERIFY(text.open(QIODevice::WriteOnly));
        // The QFile closes at the end of this function, which writes out the buffered text before
        // a test opens the file.
        text.write("not a floppy image\n");
    }
    void init() {
        // Recent files left by an earlier test could otherwise turn up in this one; the first test
        // expects the list to hold the sample alone.
        uitest::ClearSettings();
        QVERIFY(uitest::WriteImage(sample, FillSample));
    }

    void startsWithTheImageNamedOnTheCommandLine() {
        RunningApp running({sample});
        QVERIFY(running.started);
        QCOMPARE(running.ListNames(), (QStringList{"DOCS", "README.TXT"}));
        QCOMPARE(running.frame().windowTitle(), QStringLiteral("SAMPLE.img[*] - Kestrine"));
        QVERIFY(!running.doc().IsModified());
        QCOMPARE(running.doc().GetPathName(), sample);
        QCOMPARE(running.app().DocManager()->RecentFiles(), QStringList{sample});
        QVERIFY(running.prompt.messages.isEmpty());
    }

    void startsWithABlankImageWithoutArguments() {
        RunningApp running;
        QVERIFY(running.started);
        QCOMPARE(running.frame().windowTitle(), QStringLiteral("Untitled[*] - Kestrine"));
        QVERIFY(running.ListNames().isEmpty());
        QCOMPARE(running.doc().image.format->key, std::u16string_view(u"1440"));
        QVERIFY(!running.doc().IsModified());
    }

    void endsWhenTheCommandLineImageFailsToOpen_data() {
        QTest::addColumn<QString>("path");
        // Both paths exist and fail for what they are: one is a text file, the other a directory
        // with an image's name.
        QTest::newRow("not_an_image") << "notes.img";
        QTest::newRow("a_folder") << "folder.img";
    }
    // (A name that does not exist yet starts a new image: DiskFileTest.)
    void endsWhenTheCommandLineImageFailsToOpen() {
        QFETCH(QString, path);
        // Made for its own row; mkpath also succeeds when the folder is already there.
        if (path == "folder.img")
            QVERIFY(QDir().mkpath(Path(path)));
        RunningApp running({Path(path)});
        QVERIFY(!running.started);
        // The frame exists even after a failed start, so the test can check that it was never left
        // showing.
        QVERIFY(!running.frame().isVisible());
        QCOMPARE(running.prompt.messages.size(), 1);
        QVERIFY2(running.prompt.messages.at(0).text.contains(Path(path)),
                 qPrintable(running.prompt.messages.at(0).text));
        QCOMPARE(running.prompt.messages.at(0).icon, CUserFeedback::MessageIcon::Exclamation);
    }

    void newAsksToSaveAModifiedImage_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("savePath");
        // Whether the image is empty afterwards; the "saved" column tells whether saved.img must
        // exist.
        QTest::addColumn<bool>("blank");
        QTest::addColumn<bool>("saved");
        QTest::newRow("yes_saves_then_clears") << int(Answer::Yes) << "saved.img" << true << true;
        QTest::newRow("no_discards") << int(Answer::No) << "" << true << false;
        QTest::newRow("cancel_keeps_everything") << int(Answer::Cancel) << "" << false << false;
        // The user agrees to save and then cancels the file chooser. This has to count as a
        // cancelled New, or the edit would be lost although nothing was written.
        QTest::newRow("cancelled_save_as_keeps_everything")
            << int(Answer::Yes) << "" << false << false;
    }
    void newAsksToSaveAModifiedImage() {
        QFETCH(int, answer);
        QFETCH(QString, savePath);
        QFETCH(bool, blank);
        QFETCH(bool, saved);
        // The first row leaves this file behind, and init does not remove it; it would make the
        // check of the later rows fail.
        QFile::remove(Path("saved.img"));
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) { AddFile(image.root, u"NEW.TXT", 3); });
        running.prompt.answers = {Answer(answer)};
        // The empty path is queued on purpose: an empty queue would cancel the chooser too, but
        // would also record the title as unexpected and fail the last check. The other answers
        // queue nothing, so a chooser shown after No or Cancel is caught.
        if (answer == int(Answer::Yes))
            running.prompt.chosenPaths = {savePath.isEmpty() ? QString() : Path(savePath)};
        running.frame().CommandAction(command::ID_FILE_NEW)->trigger();

        QCOMPARE(running.prompt.questions, QStringList{"Save changes to Untitled?"});
        QCOMPARE(running.ListNames().isEmpty(), blank);
        // The flag is the opposite of "blank": in the first row the edit is saved and the list
        // cleared, so nothing is modified; after a cancel NEW.TXT is still there and still
        // unsaved.
        QCOMPARE(running.doc().IsModified(), !blank);
        QCOMPARE(QFile::exists(Path("saved.img")), saved);
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\"));
        // The title is the same in all the rows: either the old untitled image stayed or a new one
        // replaced it. The name saved.img must not carry over to the new image.
        QCOMPARE(running.frame().windowTitle(), QStringLiteral("Untitled[*] - Kestrine"));
        QVERIFY(running.prompt.unexpected.isEmpty());
    }

    void unmodifiedImageIsReplacedWithoutAQuestion() {
        RunningApp running({sample});
        running.prompt.chosenPaths = {other};
        running.frame().CommandAction(command::ID_FILE_OPEN)->trigger();
        QVERIFY(running.prompt.questions.isEmpty());
        QCOMPARE(running.prompt.lastFilter,
                 QStringLiteral("Floppy disk image (*.img *.ima *.flp *.vfd);;"
                                "Hard disk images (*.img *.hdd *.vhd *.ima);;All files (*)"));
        QCOMPARE(running.ListNames(), QStringList{"OTHER.BIN"});
        QCOMPARE(running.frame().windowTitle(), QStringLiteral("other.img[*] - Kestrine"));
        QCOMPARE(running.doc().image.format->key, std::u16string_view(u"720"));
    }

    void failedOpenKeepsThePreviousImage() {
        RunningApp running({sample});
        // The field is set directly, so the views have to be told with the hint that follows; the
        // list then shows DOCS, where the edit below can be seen.
        running.doc().currentFolder = uitest::Find(running.doc().image, "DOCS");
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        running.Edit([](kestrine::DiskImage& image) {
            AddFile(*uitest::Find(image, "DOCS"), u"EDITED.TXT", 1);
        });
        running.prompt.chosenPaths = {notAnImage};
        // No agrees to drop the edit, but the new file then turns out not to be an image. The
        // checks below require that the old document is given up only after the new one has been
        // read: folder, edit, flag, path and title must all be as before.
        running.prompt.answers = {Answer::No};
        running.frame().CommandAction(command::ID_FILE_OPEN)->trigger();

        QCOMPARE(running.prompt.questions, QStringList{"Save changes to SAMPLE.img?"});
        QCOMPARE(running.prompt.messages.size(), 1);
        QCOMPARE(running.prompt.messages.at(0).icon, CUserFeedback::MessageIcon::Exclamation);
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\DOCS"));
        QCOMPARE(running.ListNames(), QStringList{"EDITED.TXT"});
        QVERIFY(running.doc().IsModified());
        QCOMPARE(running.doc().GetPathName(), sample);
        QCOMPARE(running.frame().windowTitle(), QStringLiteral("SAMPLE.img[*] - Kestrine"));
    }

    void saveWritesTheImageAndClearsTheFlag() {
        RunningApp running({sample});
        running.SelectNames({"README.TXT"});
        // Hands over the new name as if the user had just finished typing it in the list; no
        // editor is opened.
        running.list().OnEndLabelEdit(running.RowOf("README.TXT"), QStringLiteral("renamed.txt"));
        QVERIFY(running.doc().IsModified());
        // The key goes to the frame, so the Ctrl+S shortcut is tested along with the save itself.
        QTest::keyClick(&running.frame(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!running.doc().IsModified());
        QVERIFY(running.prompt.unexpected.isEmpty());

        // A second app reads the file from disk, which shows that the new name was written and not
        // just displayed.
        RunningApp reopened({sample});
        QCOMPARE(reopened.ListNames(), (QStringList{"DOCS", "renamed.txt"}));
    }

    // Checks the engine against independent tools: mkfs.fat and mcopy make the image, the app
    // renames a file and saves, and fsck.fat judges the result. The test is skipped when the image
    // cannot be made.
    void peerImageRenamedInPlaceAndSavedPassesFsck() {
        const QString image = Path("peer.img");
        const QString files = Path("peer-files");
        QFile::remove(image);
        QVERIFY(QDir().mkpath(files + "/Docs"));
        // 3000 bytes fill six sectors of 512 bytes (five hold 2560), so the save has to carry over
        // a file that spans more than one sector.
        for (const auto& [name, size] :
             {std::pair{"readme.txt", 30}, std::pair{"Docs/letter.doc", 3000}}) {
            QFile file(files + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(size, 'k'));
        }
        // mcopy runs only after mkfs.fat has succeeded, since it needs the image. -s copies the
        // folder with its content, -i names the image, and "::/" is the root inside it.
        if (RunPeer("mkfs.fat", {"-C", image, "1440", "-n", "PEER"}) != 0 ||
            RunPeer("mcopy", {"-s", "-i", image, files + "/readme.txt", files + "/Docs", "::/"}) !=
                0)
            QSKIP("mkfs.fat and mcopy are needed");

        RunningApp running({image});
        // mcopy keeps "Docs" as a long name and "readme.txt" as case bits.
        QCOMPARE(running.ListNames(), (QStringList{"Docs", "readme.txt"}));
        running.SelectNames({"readme.txt"});
        // The new name has a space and twelve characters before the dot, too many for a short 8.3
        // name, so saving has to write long-name entries into a directory that another tool made.
        running.list().OnEndLabelEdit(running.RowOf("readme.txt"),
                                      QStringLiteral("Renamed file.txt"));
        QTest::keyClick(&running.frame(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!running.doc().IsModified());

        // -n checks without changing the image, and the exit code 0 means that no errors were
        // found.
        QCOMPARE(RunPeer("fsck.fat", {"-n", image}), 0);
        RunningApp reopened({image});
        QCOMPARE(reopened.ListNames(), (QStringList{"Docs", "Renamed file.txt"}));
        // This file was not renamed; its size shows that saving kept it at full length.
        QCOMPARE(uitest::Find(reopened.doc().image, "DOCS/LETTER.DOC")->data.size(), size_t(3000));
    }

    void saveOfAnUntitledImageAsksForAName() {
        const QString target = Path("fresh.img");
        // Removed first, so that its existence after the save proves that this save wrote it.
        QFile::remove(target);
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) { AddFile(image.root, u"A.TXT", 1); });
        running.prompt.chosenPaths = {target};
        running.frame().CommandAction(command::ID_FILE_SAVE)->trigger();
        QCOMPARE(running.prompt.lastProposedPath, QStringLiteral("Untitled.img"));
        QVERIFY(QFile::exists(target));
        QVERIFY(!running.doc().IsModified());
        QCOMPARE(running.frame().windowTitle(), QStringLiteral("fresh.img[*] - Kestrine"));
        QCOMPARE(running.app().DocManager()->RecentFiles().first(), target);
    }

    void failedSaveKeepsTheFlag() {
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) { AddFile(image.root, u"A.TXT", 1); });
        // The parent folder does not exist, so the file cannot be created. The edit must stay
        // marked as unsaved and the document must not take the name it failed to save under.
        running.prompt.chosenPaths = {Path("no-such-folder/x.img")};
        running.frame().CommandAction(command::ID_FILE_SAVE_AS)->trigger();
        QCOMPARE(running.prompt.messages.size(), 1);
        QVERIFY(running.doc().IsModified());
        QCOMPARE(running.frame().windowTitle(), QStringLiteral("Untitled[*] - Kestrine"));
    }

    void closingAsksToSave_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("cancel_keeps_the_window") << int(Answer::Cancel) << false;
        QTest::newRow("no_closes") << int(Answer::No) << true;
    }
    void closingAsksToSave() {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) { AddFile(image.root, u"A.TXT", 1); });
        running.prompt.answers = {Answer(answer)};
        running.frame().CommandAction(command::ID_APP_EXIT)->trigger();
        // One question and no other: with a single answer queued, a second question would show up
        // in this list.
        QCOMPARE(running.prompt.questions, QStringList{"Save changes to Untitled?"});
        QCOMPARE(running.frame().isVisible(), !closed);
    }

    void addPathsStopsAtTheFirstFailure_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("listed");
        // Adding goes in order and ends at the failure: one.txt is in, missing.txt fails, and
        // three.txt is not tried although it exists, hence "1 of 3". The %1 is filled with the
        // host folder's path when the texts are compared.
        QTest::newRow("second_of_three_missing")
            << QStringList{"one.txt", "missing.txt", "three.txt"}
            << "Cannot find %1/missing.txt\n\n1 of 3 item(s) were added." << QStringList{"one.txt"};
        QTest::newRow("first_missing")
            << QStringList{"missing.txt", "one.txt"}
            << "Cannot find %1/missing.txt\n\n0 of 2 item(s) were added." << QStringList{};
        QTest::newRow("all_added")
            << QStringList{"one.txt", "three.txt"} << "" << QStringList{"one.txt", "three.txt"};
    }
    void addPathsStopsAtTheFirstFailure() {
        QFETCH(QStringList, names);
        QFETCH(QString, summary);
        QFETCH(QStringList, listed);
        QTemporaryDir host;
        // Both files are made for each row, so missing.txt is the one name that cannot be found.
        for (const char* name : {"one.txt", "three.txt"}) {
            QFile file(QDir(host.path()).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("text");
        }
        QStringList paths;
        for (const QString& name : names)
            paths.append(QDir(host.path()).filePath(name));
        RunningApp running;
        const int added = running.doc().AddPaths(paths, running.doc().GetCurrentFolder());

        QCOMPARE(added, int(listed.size()));
        QCOMPARE(running.ListNames(), listed);
        QCOMPARE(running.doc().IsModified(), !listed.isEmpty());
        // Back at zero, so each BeginWait was matched by an EndWait, on the failing path as well.
        QCOMPARE(running.prompt.waitDepth, 0);
        if (summary.isEmpty()) {
            QVERIFY(running.prompt.messages.isEmpty());
        } else {
            QCOMPARE(running.prompt.messages.size(), 1);
            QCOMPARE(running.prompt.messages.at(0).text, summary.arg(host.path()));
            QCOMPARE(running.prompt.messages.at(0).icon, CUserFeedback::MessageIcon::Exclamation);
            // The wait cursor has ended before the box that waits for the user.
            QCOMPARE(running.prompt.messages.at(0).waitDepth, 0);
        }
    }

    void bootFieldsChangeOnlyWhenDifferent() {
        RunningApp running({sample});
        kestrine::DiskImage& image = running.doc().image;
        // Copies of the original texts: image is a reference into the document and changes with
        // the calls below, while these do not.
        const QString oem = QString::fromStdU16String(image.oemName);
        const QString text = QString::fromStdU16String(image.bootText);
        running.doc().SetBootFields(oem, text, image.serial);
        QVERIFY(!running.doc().IsModified());
        QVERIFY(!image.ownBootSector);

        // Only a new boot text replaces the boot program; the serial is stamped at save.
        const kestrine::BootSector sector = image.bootSector;
        running.doc().SetBootFields(oem, text, image.serial + 1);
        QVERIFY(running.doc().IsModified());
        QVERIFY(!image.ownBootSector);
        QVERIFY(image.bootSector == sector);

        // The serial passed is the one the image has now, already raised by the call above, so the
        // text is the only field that differs.
        running.doc().SetBootFields(oem, QStringLiteral("Other text"), image.serial);
        QVERIFY(image.ownBootSector);

        running.doc().SetBootFields(QStringLiteral("LONGOEMNAME"), text, image.serial);
        // The OEM name is cut to eight characters: the eleven of LONGOEMNAME become LONGOEMN.
        QCOMPARE(QString::fromStdU16String(image.oemName), QStringLiteral("LONGOEMN"));
    }

    void remembersFourRecentFiles() {
        QStringList paths;
        for (int i = 1; i <= 5; ++i) {
            // Prepending leaves the newest first: recent5 is at index 0 and recent1 at index 4.
            paths.prepend(Path(QStringLiteral("recent%1.img").arg(i)));
            QVERIFY(uitest::WriteImage(paths.first(), FillOther));
        }
        {
            RunningApp running;
            // Opens from the back, recent1 first and recent5 last. The list is newest first, so it
            // must match the first four paths, recent5 to recent2, and recent1 has dropped out.
            for (int i = 4; i >= 0; --i)
                QVERIFY(running.app().DocManager()->OpenDocumentFile(paths.at(i)));
            QCOMPARE(running.app().DocManager()->RecentFiles(), paths.mid(0, 4));
            QMenu* file = running.frame().MenuNamed("&File");
            QVERIFY(file);
            QStringList texts;
            for (QAction* action : file->actions())
                texts.append(action->text());
            QVERIFY2(texts.contains("&1 " + paths.at(0)), qPrintable(texts.join('|')));
            QVERIFY(texts.contains("&4 " + paths.at(3)));
        }
        // The first app ended with the block above, so this one has to get the list from what was
        // stored.
        RunningApp restarted;
        QCOMPARE(restarted.app().DocManager()->RecentFiles(), paths.mid(0, 4));
        // A recent file that no longer opens leaves the list.
        QFile::remove(paths.at(1));
        // Index 1 is recent4, whose file has just been removed; recent5, recent3 and recent2
        // remain in their order. Unlike a missing name on the command line, which starts a new
        // image, a missing recent file counts as a failure.
        restarted.app().DocManager()->OnOpenRecentFile(1);
        QCOMPARE(restarted.app().DocManager()->RecentFiles(),
                 (QStringList{paths.at(0), paths.at(2), paths.at(3)}));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its moc output
// has to be included after it.
KESTRINE_UI_TEST_MAIN(DocumentTest)
#include "DocumentTest.moc"
