// The editor and the file on disk: a file the user may not write opens
// read-only, a file changed by someone else is not silently overwritten, opening
// the open file reads it again, and special files in an added folder are named.
#include "UiTestSupport.h"

#include "document/CBrimbleDoc.h"
#include "shell/CBrimbleApp.h"
#include "shell/CDocManager.h"
#include "shell/CImageStatusBar.h"
#include "shell/CMainFrame.h"
#include "ui/CBrimbleView.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

using uitest::AddFile;
using uitest::RunningApp;
using Answer = CPrompt::Answer;
using Icon = CUserFeedback::MessageIcon;

namespace {

// OURS.TXT and THEIRS.TXT differ in name so that a listing tells whose version of the image is in
// the file.
void FillOurs(kestrine::DiskImage& image) {
    AddFile(image.root, u"OURS.TXT", 10);
}

void FillTheirs(kestrine::DiskImage& image) {
    AddFile(image.root, u"THEIRS.TXT", 20);
}

// The names in the root of the image file, read afresh.
QStringList NamesOnDisk(const QString& path) {
    // A second app opens the file, so the result shows what was written and not what the app under
    // test holds in memory.
    RunningApp reader({path});
    return reader.ListNames();
}

} // namespace

// QtTest runs all the tests on one object, so files made in dir outlive the test that made them.
// disk.img is written afresh by init; the tests use names of their own for further files so as not
// to meet each other's leftovers.
class DiskFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Full path of disk.img, set by init before each test.
    QString image;

    QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Goes through the frame's own command, so the whole path from the Save action to the file is
    // exercised, including questions, which the scripted prompt answers before trigger returns.
    void Save(RunningApp& running) {
        running.frame().CommandAction(command::ID_FILE_SAVE)->trigger();
    }

private slots:
    void init() {
        uitest::ClearSettings();
        image = Path("disk.img");
        // An earlier test may have left disk.img without write bits, so they are put back before
        // the file is rewritten. The result is not checked: before the first test the file does
        // not exist yet and the call fails.
        QFile::setPermissions(image, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(uitest::WriteImage(image, FillOurs));
    }

    void aFileWithoutWriteBitsOpensReadOnly() {
        QVERIFY(::chmod(QFile::encodeName(image).constData(), 0444) == 0);
        RunningApp running({image});
        QVERIFY(running.started);
        QVERIFY(running.doc().IsReadOnly());
        // "[*]" is Qt's placeholder for the modified mark; windowTitle() returns it as it stands,
        // so it is in the expected text whether or not the document is modified.
        QCOMPARE(running.frame().windowTitle(),
                 QStringLiteral("disk.img[*] [Read-Only] - Kestrine"));
        QCOMPARE(running.prompt.messages.size(), 1);
        QCOMPARE(running.prompt.messages.first().icon, Icon::Information);
        QVERIFY(running.prompt.messages.first().text.startsWith("disk.img is opened read-only"));

        // Save goes to Save As; the file itself is never written.
        running.Edit(FillTheirs);
        const QString copy = Path("copy.img");
        running.prompt.chosenPaths = {copy};
        Save(running);
        QCOMPARE(running.prompt.chooserTitles, QStringList{"Save As"});
        QVERIFY(!running.doc().IsModified());
        QCOMPARE(running.frame().windowTitle(), QStringLiteral("copy.img[*] - Kestrine"));
        // Both files are read back: the edit must be in the copy alone, while disk.img still lists
        // just the file that init gave it.
        QCOMPARE(NamesOnDisk(image), QStringList{"OURS.TXT"});
        QCOMPARE(NamesOnDisk(copy), (QStringList{"OURS.TXT", "THEIRS.TXT"}));
    }

    void saveAsOntoAReadOnlyFileIsRefused() {
        QVERIFY(::chmod(QFile::encodeName(image).constData(), 0444) == 0);
        RunningApp running;
        // The edit sets the modified flag, so the check of IsModified below can show that a
        // refused save did not clear it.
        running.Edit(FillTheirs);
        running.prompt.chosenPaths = {image};
        running.frame().CommandAction(command::ID_FILE_SAVE_AS)->trigger();
        QCOMPARE(running.prompt.messages.size(), 1);
        QCOMPARE(running.prompt.messages.first().text, image + " is read-only");
        QVERIFY(running.doc().IsModified());
        QCOMPARE(NamesOnDisk(image), QStringList{"OURS.TXT"});
    }

    // A name that does not exist yet starts a blank image under that name; the
    // file appears with the first save, which asks for no name.
    void aMissingFileStartsANewImageSavedUnderItsName() {
        const QString missing = Path("missing.img");
        {
            // The block ends this app before the file is read back.
            RunningApp running({missing});
            QVERIFY(running.started);
            QVERIFY(running.prompt.messages.isEmpty());
            QCOMPARE(running.frame().windowTitle(), QStringLiteral("missing.img[*] - Kestrine"));
            QVERIFY(running.ListNames().isEmpty());
            QVERIFY(!running.doc().IsModified());
            QVERIFY(!QFile::exists(missing));

            running.Edit(FillTheirs);
            Save(running);
            QVERIFY(running.prompt.chooserTitles.isEmpty());
            QVERIFY(running.prompt.messages.isEmpty());
            QVERIFY(!running.doc().IsModified());
        }
        QCOMPARE(NamesOnDisk(missing), QStringList{"THEIRS.TXT"});

        // A link to nowhere is not a new name: it is refused as it stands.
        const QString dangling = Path("dangling.img");
        // QFile::exists follows links and reports false for this one, just as for a missing name,
        // so a check by existence alone would take the link for a new image.
        QVERIFY(QFile::link(Path("nowhere/disk.img"), dangling));
        RunningApp refused({dangling});
        QVERIFY(!refused.started);
        QCOMPARE(refused.prompt.messages.size(), 1);
    }

    void aFileChangedOnDiskIsNotOverwrittenUnasked() {
        RunningApp running({image});
        running.Edit([](kestrine::DiskImage& disk) { AddFile(disk.root, u"MINE.TXT", 3); });
        // The order matters: the app has already read OURS.TXT and holds an unsaved MINE.TXT when
        // the file changes to THEIRS.TXT, so memory and disk have no name in common.
        QVERIFY(uitest::WriteImage(image, FillTheirs)); // another program saves meanwhile

        // The number is an index into the buttons compared below: 0 is Overwrite, 1 is Save As and
        // 2 is Cancel.
        running.prompt.choices = {2}; // Cancel
        Save(running);
        QCOMPARE(running.prompt.questions.size(), 1);
        QVERIFY(running.prompt.questions.first().startsWith("disk.img has changed on disk"));
        QCOMPARE(running.prompt.choiceTexts, (QStringList{"Overwrite", "Save As...", "Cancel"}));
        QVERIFY(running.doc().IsModified());
        QCOMPARE(NamesOnDisk(image), QStringList{"THEIRS.TXT"});

        running.prompt.choices = {1}; // Save As
        const QString elsewhere = Path("elsewhere.img");
        running.prompt.chosenPaths = {elsewhere};
        Save(running);
        QCOMPARE(running.prompt.chooserTitles, QStringList{"Save As"});
        // The new file gets what the app held, the loaded OURS.TXT and the added MINE.TXT;
        // disk.img keeps the other program's content.
        QCOMPARE(NamesOnDisk(elsewhere), (QStringList{"MINE.TXT", "OURS.TXT"}));
        QCOMPARE(NamesOnDisk(image), QStringList{"THEIRS.TXT"});
        QVERIFY(running.prompt.unexpected.isEmpty());
    }

    void overwritingAChangedFileAsksOnceThenSavesQuietly() {
        RunningApp running({image});
        running.Edit([](kestrine::DiskImage& disk) { AddFile(disk.root, u"MINE.TXT", 3); });
        QVERIFY(uitest::WriteImage(image, FillTheirs));
        running.prompt.choices = {0}; // Overwrite
        Save(running);
        QVERIFY(!running.doc().IsModified());
        // Overwriting replaces the content as a whole: THEIRS.TXT is gone, not merged in.
        QCOMPARE(NamesOnDisk(image), (QStringList{"MINE.TXT", "OURS.TXT"}));

        // The file is now the one this editor wrote: no question next time.
        running.Edit([](kestrine::DiskImage& disk) { AddFile(disk.root, u"MORE.TXT", 3); });
        Save(running);
        // The list of questions grows over the whole run, so a size still at 1 means the second
        // save asked nothing. With the choices used up, another question would also have landed in
        // the unexpected list.
        QCOMPARE(running.prompt.questions.size(), 1);
        QVERIFY(running.prompt.unexpected.isEmpty());
    }

    // A disk another tool made comes back byte for byte from a Save without
    // changes; a media byte no FAT disk carries is named in the status bar.
    void aForeignDiskSavedUnchangedKeepsItsBytes() {
        QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.fat"));
        // An ordinary user's PATH often leaves out the sbin folders, so they are searched
        // separately before the test is skipped.
        if (mkfs.isEmpty())
            mkfs = QStandardPaths::findExecutable(
                QStringLiteral("mkfs.fat"), {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")});
        if (mkfs.isEmpty())
            QSKIP("mkfs.fat missing");
        const QString peer = Path("peer.img");
        // With -C, mkfs.fat makes the file itself, here 1440 blocks of 1024 bytes, and refuses one
        // that already exists; peer.img is used by no other test.
        QCOMPARE(QProcess::execute(mkfs, {QStringLiteral("-C"), peer, QStringLiteral("1440"),
                                          QStringLiteral("-n"), QStringLiteral("PEER")}),
                 0);
        QFile file(peer);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Offset 21 of a FAT boot sector holds the media byte. One byte is written there and the
        // rest of the image stays as mkfs.fat made it.
        QVERIFY(file.seek(21));
        QCOMPARE(file.write("\xE0", 1), qint64(1));
        // Back to the start, so that the copy to compare with covers the whole image, changed byte
        // included.
        QVERIFY(file.seek(0));
        const QByteArray before = file.readAll();
        file.close();

        RunningApp running({peer});
        QVERIFY(running.started);
        QVERIFY(running.status().currentMessage().contains(QStringLiteral("media byte 0xE0")));
        Save(running);
        QVERIFY(running.prompt.unexpected.isEmpty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == before);
    }

    void openingTheOpenFileReadsItAgain() {
        RunningApp running({image});
        // The app still holds OURS.TXT, so a listing of THEIRS.TXT can come only from a second
        // read of the file.
        QVERIFY(uitest::WriteImage(image, FillTheirs));
        QVERIFY(running.app().DocManager()->OpenDocumentFile(image));
        QVERIFY2(running.prompt.questions.isEmpty(), "nothing to save");
        QCOMPARE(running.ListNames(), QStringList{"THEIRS.TXT"});

        // From the recent list, after the usual question.
        running.Edit([](kestrine::DiskImage& disk) { AddFile(disk.root, u"MINE.TXT", 3); });
        // Memory now has THEIRS.TXT and MINE.TXT while the file has OURS.TXT, so the last listing
        // proves both that the edit was dropped and that the file was read again.
        QVERIFY(uitest::WriteImage(image, FillOurs));
        running.prompt.answers = {Answer::No};
        QCOMPARE(running.app().DocManager()->RecentFiles().first(), image);
        running.app().DocManager()->OnOpenRecentFile(0);
        QCOMPARE(running.prompt.questions, QStringList{"Save changes to disk.img?"});
        QCOMPARE(running.ListNames(), QStringList{"OURS.TXT"});
        QVERIFY(!running.doc().IsModified());
    }

    void specialFilesInAnAddedFolderAreNamedInANotice() {
        const QString folder = Path("pipes");
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + "/a.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Opening a FIFO for reading normally waits until a writer appears, so an attempt to read
        // it like a file would hang the test.
        QVERIFY(::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600) == 0);
        RunningApp running;
        // The result counts the paths passed in, not the files below them: one folder gives 1,
        // although the pipe inside it was skipped.
        QCOMPARE(running.doc().AddPaths({folder}, nullptr), 1);
        QCOMPARE(running.prompt.messages.size(), 1);
        QCOMPARE(running.prompt.messages.first().icon, Icon::Information);
        QCOMPARE(running.prompt.messages.first().text,
                 QStringLiteral("1 item(s) skipped: FIFOs, sockets and devices cannot be added"));
        QCOMPARE(running.ListNames(), QStringList{"pipes"});
    }
};

KESTRINE_UI_TEST_MAIN(DiskFileTest)
#include "DiskFileTest.moc"
