// Host files and folders dropped onto the file list, the folder tree and the
// rest of the window, sent as the drop events a file manager causes.
#include "UiTestSupport.h"

#include "document/CBrimbleDoc.h"
#include "shell/CBrimbleApp.h"
#include "shell/CDocManager.h"
#include "shell/CMainFrame.h"
#include "ui/CBrimbleView.h"
#include "ui/CImgDataSource.h"
#include "ui/CLeftView.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

using uitest::AddFile;
using uitest::AddFolder;
using uitest::RunningApp;

namespace {

// The place a drop is aimed at. WidgetOf turns it into the widget that gets the events.
enum class Target { List, Tree, Toolbar };

// The name may hold host folders, such as "two/ONE.TXT". The content is just the letter x
// repeated, so nothing made here can be read as a disk image, whatever its size.
QString MakeFile(const QDir& dir, const QString& name, qint64 size) {
    const QString path = dir.filePath(name);
    // QFile creates the file but not its folders, so the parent path has to exist before the open.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(size, 'x'));
    return path;
}

// Sends the drop to the widget and reports whether it was accepted.
bool Drop(QWidget* widget, QMimeData* data, QPoint position = QPoint(5, 5)) {
    // A drag enter goes first, as in a real drag. Its result isn't looked at: the drop follows in
    // any case, and only the drop's own accepted state counts.
    QDragEnterEvent enter(position, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    QDropEvent drop(position, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    return drop.isAccepted();
}

// The mime data lives on this function's stack and is gone when it returns. Work that the program
// puts off to the event loop must therefore hold its own copy of the paths.
bool DropPaths(QWidget* widget, const QStringList& paths, QPoint position = QPoint(5, 5)) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    return Drop(widget, &data, position);
}

// List and tree are scroll areas, whose mouse and drop events arrive at the viewport rather than
// at the view itself. Positions passed along with them are in viewport coordinates.
QWidget* WidgetOf(RunningApp& running, Target target) {
    switch (target) {
    case Target::List:
        return running.list().DetailsView()->viewport();
    case Target::Tree:
        return running.tree().viewport();
    case Target::Toolbar:
        break;
    }
    // Toolbar means the main frame itself, which stands for the rest of the window.
    return &running.frame();
}

// One file inside DOCS and one beside it, so the names in the list tell whether the root or DOCS
// is the current folder.
void FillDocs(kestrine::DiskImage& image) {
    kestrine::DiskEntry& docs = AddFolder(image.root, u"DOCS");
    AddFile(docs, u"A.TXT", 1);
    AddFile(image.root, u"ROOT.TXT", 1);
}

} // namespace

class DropTest : public QObject {
    Q_OBJECT

private:
    // Qt Test runs the test functions on one object, so this folder and its files are shared by
    // the whole run. Each test uses its own subfolder or file names to keep clear of the others.
    QTemporaryDir host_;

private slots:
    // Qt Test calls this before each test function and each data row, so no run starts from
    // settings an earlier one stored.
    void init() { uitest::ClearSettings(); }

    void twoFilesGoIntoTheCurrentFolderAndFocusTheList() {
        const QDir dir(host_.path());
        const QStringList paths{MakeFile(dir, "two/ONE.TXT", 3), MakeFile(dir, "two/TWO.TXT", 4)};
        RunningApp running;
        running.Edit(FillDocs);
        // The folder is set on the document directly, so the views have to be told before the list
        // shows DOCS.
        running.doc().currentFolder = uitest::Find(running.doc().image, "DOCS");
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        // Focus starts in the tree. Otherwise the focus check at the end could pass without the
        // drop having moved it.
        running.tree().setFocus();
        QVERIFY(DropPaths(WidgetOf(running, Target::List), paths));
        QCOMPARE(running.ListNames(), (QStringList{"A.TXT", "ONE.TXT", "TWO.TXT"}));
        QVERIFY(running.list().DetailsView()->hasFocus());
        QVERIFY(running.prompt.messages.isEmpty());
        QVERIFY(running.doc().IsModified());
    }

    void namesStoredOtherwiseAreSaidInTheAddSummary() {
        const QDir dir(host_.path());
        // The colon and the trailing dot need a host file system that takes them. Both names must
        // change on the way into the image, and README.TXT collides with the file added there
        // below.
        const QStringList paths{MakeFile(dir, "summary/README.TXT", 1),
                                MakeFile(dir, "summary/caf\u00e9:menu.txt", 2),
                                MakeFile(dir, "summary/Folder./Long Name.txt", 3),
                                MakeFile(dir, "summary/plain.txt", 4)};
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) { AddFile(image.root, u"README.TXT", 1); });
        // The folder "Folder." is dropped, not the file in it; paths[2] was made only so that the
        // folder exists. Its "Long Name.txt" is missing from the summary, as is plain.txt.
        QVERIFY(DropPaths(WidgetOf(running, Target::List),
                          {paths[0], paths[1], dir.filePath("summary/Folder."), paths[3]}));
        QStringList names = running.ListNames();
        // The sort goes by character code, which puts capitals before lower case and README.TXT
        // before README~1.TXT, since the dot comes before the tilde.
        names.sort();
        QCOMPARE(names, (QStringList{"Folder", "README.TXT", "README~1.TXT", "caf\u00e9_menu.txt",
                                     "plain.txt"}));
        QCOMPARE(running.prompt.messages.size(), 1);
        QCOMPARE(running.prompt.messages.at(0).text,
                 QStringLiteral("README.TXT is already taken; stored as README~1.TXT\n"
                                "caf\u00e9:menu.txt stored as caf\u00e9_menu.txt\n"
                                "Folder. stored as Folder"));
        QCOMPARE(running.prompt.messages.at(0).icon, CUserFeedback::MessageIcon::Information);
        QVERIFY(running.doc().IsModified());
    }

    void aSingleImageIsOpenedAfterTheSaveQuestion_data() {
        QTest::addColumn<Target>("target");
        QTest::newRow("onto_the_list") << Target::List;
        QTest::newRow("onto_the_tree") << Target::Tree;
    }
    void aSingleImageIsOpenedAfterTheSaveQuestion() {
        QFETCH(Target, target);
        const QString image = QDir(host_.path()).filePath("dropped.img");
        QVERIFY(uitest::WriteImage(
            image, [](kestrine::DiskImage& disk) { AddFile(disk.root, u"INSIDE.TXT", 5); }));
        RunningApp running;
        running.Edit(FillDocs); // modified, so the save question comes first
        // Answers are laid out before the action that asks. No gives up the edits, so the open can
        // go ahead.
        running.prompt.answers = {CPrompt::Answer::No};
        QVERIFY(DropPaths(WidgetOf(running, target), {image}));
        // Opened from the event loop, once the drop is over.
        QCOMPARE(running.doc().GetPathName(), QString());
        // This spins the event loop until the path changes. The plain compare before it shows that
        // nothing was opened during the drop itself.
        QTRY_COMPARE(running.doc().GetPathName(), image);
        QCOMPARE(running.prompt.questions.size(), 1);
        QCOMPARE(running.ListNames(), QStringList{"INSIDE.TXT"});
        QVERIFY(!running.doc().IsModified());
    }

    void droppingTheOpenImageReloadsItOnlyAfterTheSaveQuestion() {
        const QString image = QDir(host_.path()).filePath("open.img");
        QVERIFY(uitest::WriteImage(
            image, [](kestrine::DiskImage& disk) { AddFile(disk.root, u"KEEP.TXT", 5); }));
        RunningApp running({image});
        running.Edit([](kestrine::DiskImage& disk) { AddFile(disk.root, u"NEW.TXT", 1); });
        // Cancel has to leave everything as it was: the modified flag and the unsaved NEW.TXT both
        // stay.
        running.prompt.answers = {CPrompt::Answer::Cancel};
        QVERIFY(DropPaths(WidgetOf(running, Target::List), {image}));
        QTRY_COMPARE(running.prompt.questions.size(), 1);
        QCOMPARE(running.prompt.questions.first(), QStringLiteral("Save changes to open.img?"));
        QVERIFY(running.doc().IsModified());
        QCOMPARE(running.ListNames(), (QStringList{"KEEP.TXT", "NEW.TXT"}));

        running.prompt.answers = {CPrompt::Answer::No};
        QVERIFY(DropPaths(WidgetOf(running, Target::List), {image}));
        // The recorded questions add up over the test, so the second drop brings the count to 2.
        QTRY_COMPARE(running.prompt.questions.size(), 2);
        QTRY_VERIFY(!running.doc().IsModified());
        // NEW.TXT is gone because the image was read again from the host file, where only KEEP.TXT
        // was written.
        QCOMPARE(running.ListNames(), QStringList{"KEEP.TXT"});
    }

    void aNonImageFileOfImageSizeIsAdded() {
        // 1474560 is 1440 x 1024 bytes, as much as a whole 1.44 MB disk. The size alone must not
        // make it an image, and as a plain file it is too big to go in.
        const QString big = MakeFile(QDir(host_.path()), "BIG.BIN", 1474560);
        RunningApp running;
        QVERIFY(DropPaths(WidgetOf(running, Target::List), {big}));
        // An open put off to the event loop would run here, which gives the empty path name below
        // its meaning.
        QCoreApplication::processEvents();
        QCOMPARE(running.prompt.messages.size(), 1);
        QVERIFY2(running.prompt.messages.at(0).text.contains("does not fit"),
                 qPrintable(running.prompt.messages.at(0).text));
        QVERIFY(running.ListNames().isEmpty());
        QCOMPARE(running.doc().GetPathName(), QString());
    }

    void aFolderDroppedOnATreeItemGoesUnderIt() {
        const QDir dir(host_.path());
        MakeFile(dir, "HOSTDIR/INNER.TXT", 2);
        RunningApp running;
        running.Edit(FillDocs);
        // The tree's first top-level item is the root folder, and DOCS is the only folder below
        // it.
        QTreeWidgetItem* docsItem = running.tree().topLevelItem(0)->child(0);
        QCOMPARE(docsItem->text(0), QStringLiteral("DOCS"));
        const QPoint onDocs = running.tree().visualItemRect(docsItem).center();
        QVERIFY(DropPaths(running.tree().viewport(), {dir.filePath("HOSTDIR")}, onDocs));
        QVERIFY(uitest::Find(running.doc().image, "DOCS/HOSTDIR/INNER.TXT"));
        // The drop changes DOCS but doesn't go there: the list still shows the root.
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\"));
        QCOMPARE(running.ListNames(), (QStringList{"DOCS", "ROOT.TXT"}));
    }

    void aDropBelowTheLastTreeItemGoesIntoTheCurrentFolder() {
        const QString file = MakeFile(QDir(host_.path()), "below/LOW.TXT", 2);
        RunningApp running;
        running.Edit(FillDocs);
        // With DOCS as the current folder, a file that fell back to the root instead would be
        // noticed.
        running.doc().currentFolder = uitest::Find(running.doc().image, "DOCS");
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        // Two pixels above the lower edge of the viewport, where the short tree has no item.
        const QPoint below(5, running.tree().viewport()->height() - 2);
        QVERIFY(DropPaths(running.tree().viewport(), {file}, below));
        QVERIFY(uitest::Find(running.doc().image, "DOCS/LOW.TXT"));
    }

    void twoImagesAreAddedAsFiles() {
        const QDir dir(host_.path());
        // Unlike a single image, two dropped together go in as files. They are written in the 360
        // format, and both fit into the open image.
        const QStringList images{dir.filePath("one360.img"), dir.filePath("two360.img")};
        for (const QString& path : images)
            QVERIFY(uitest::WriteImage(
                path, [](kestrine::DiskImage&) {}, u"360"));
        RunningApp running;
        QVERIFY(DropPaths(WidgetOf(running, Target::List), images));
        QCoreApplication::processEvents();
        QCOMPARE(running.ListNames(), (QStringList{"one360.img", "two360.img"}));
        QCOMPARE(running.doc().GetPathName(), QString());
    }

    void ourOwnDragIsRefused() {
        RunningApp running;
        running.Edit(FillDocs);
        // Edit leaves the document modified, so the flag is cleared for the last check to notice a
        // change.
        running.doc().SetModifiedFlag(false);
        std::vector<kestrine::DiskEntry*> entries{uitest::Find(running.doc().image, "ROOT.TXT")};
        std::unique_ptr<CImgDataSource> data(CImgDataSource::CreateMimeData(entries));
        QVERIFY(data);
        // The same data object is offered to all three targets. The unique_ptr keeps owning it, as
        // the events only borrow the pointer.
        for (Target target : {Target::List, Target::Tree, Target::Toolbar})
            QVERIFY(!Drop(WidgetOf(running, target), data.get()));
        QCOMPARE(running.ListNames(), (QStringList{"DOCS", "ROOT.TXT"}));
        QVERIFY(!running.doc().IsModified());
    }

    void nonLocalUrlsAreNamedAndLeftOut() {
        const QString local = MakeFile(QDir(host_.path()), "mixed/LOCAL.TXT", 2);
        RunningApp running;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(local), QUrl("https://example.org/remote.txt")});
        // Drop is called directly because DropPaths can build local file URLs only.
        QVERIFY(Drop(WidgetOf(running, Target::List), &data));
        QCOMPARE(running.ListNames(), QStringList{"LOCAL.TXT"});
        QCOMPARE(running.prompt.messages.size(), 1);
        QVERIFY(running.prompt.messages.at(0).text.contains("https://example.org/remote.txt"));
    }

    void aDropElsewhereOnTheWindowOpensEachFile() {
        const QDir dir(host_.path());
        const QString first = dir.filePath("first.img");
        const QString second = dir.filePath("second.img");
        QVERIFY(uitest::WriteImage(
            first, [](kestrine::DiskImage& disk) { AddFile(disk.root, u"FIRST.TXT", 1); }));
        QVERIFY(uitest::WriteImage(
            second, [](kestrine::DiskImage& disk) { AddFile(disk.root, u"SECOND.TXT", 1); }));
        RunningApp running;
        QToolBar* toolBar = running.frame().GetToolBar();
        // The toolbar's geometry is in the frame's coordinates, and the frame is the widget that
        // gets the drop.
        const QPoint onToolBar = toolBar->geometry().center();
        QVERIFY(DropPaths(&running.frame(), {first, second}, onToolBar));
        // No waiting here: both files were opened in turn within the drop. The last one stays
        // open, and the recent list has the newest first.
        QCOMPARE(running.doc().GetPathName(), second);
        QCOMPARE(running.ListNames(), QStringList{"SECOND.TXT"});
        QCOMPARE(running.app().DocManager()->RecentFiles(), (QStringList{second, first}));
    }
};

// The moc file is included below because the Q_OBJECT class is defined in a source file, not in a
// header.
KESTRINE_UI_TEST_MAIN(DropTest)
#include "DropTest.moc"
