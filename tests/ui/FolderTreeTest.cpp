// The folder tree: its rebuild from the document and how its selection and the
// current folder follow each other.
#include "UiTestSupport.h"

#include "document/CBrimbleDoc.h"
#include "shell/CImageStatusBar.h"
#include "shell/CMainFrame.h"
#include "ui/CBrimbleView.h"
#include "ui/CLeftView.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTreeView>

using uitest::AddFile;
using uitest::AddFolder;
using uitest::RunningApp;

namespace {

// A and B in the root, in that directory order; A holds D, B holds C.
void FillLettered(kestrine::DiskImage& image) {
    // The swap at the end exchanges the root's first two entries, and the tests expect A before B
    // after it. Find reaches each nested folder by its path, so a parent has to be added before
    // the line that fills it. INSIDE.TXT gives B/C something to show in the file list.
    AddFolder(image.root, u"B");
    AddFolder(image.root, u"A");
    AddFolder(*uitest::Find(image, "A"), u"D");
    AddFolder(*uitest::Find(image, "B"), u"C");
    AddFile(*uitest::Find(image, "B/C"), u"INSIDE.TXT", 3);
    // Directory order is B, A: reversed against the names on purpose.
    std::swap(image.root.children[0], image.root.children[1]);
}

// Walks down from the root item, matching one path part per level against the text of column 0:
// "B/C" goes root, B, C. Empty parts are skipped, so an empty path gives the root item itself. A
// part without a match gives nullptr, so a caller that dereferences the result at once must name a
// folder the tree holds.
QTreeWidgetItem* ItemAt(const CLeftView& tree, const QString& path) {
    QTreeWidgetItem* item = tree.topLevelItem(0);
    for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == name)
                next = item->child(i);
        }
        if (!next)
            return nullptr;
        item = next;
    }
    return item;
}

// Takes direct children only and keeps item order, so comparing the result checks the order as
// well as the names.
QStringList ChildTexts(const QTreeWidgetItem* item) {
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts.append(item->child(i)->text(0));
    return texts;
}

} // namespace

// Each test starts its own RunningApp, changes the document or drives a widget, and compares the
// tree with the document's current folder. A selection made in the tree reaches the document only
// when the event loop runs, so those tests call processEvents before checking. They also look
// items up again afterwards, since a rebuild may replace them.
class FolderTreeTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before each test function and each data row, so settings are cleared ahead
    // of every RunningApp.
    void init() { uitest::ClearSettings(); }

    void blankImageShowsOnlyTheSelectedRoot() {
        RunningApp running;
        QVERIFY(running.started);
        const CLeftView& tree = running.tree();
        QCOMPARE(tree.topLevelItemCount(), 1);
        QTreeWidgetItem* root = tree.topLevelItem(0);
        QCOMPARE(root->text(0), QStringLiteral("\\"));
        QCOMPARE(root->childCount(), 0);
        QVERIFY(root->isExpanded());
        QCOMPARE(tree.currentItem(), root);
        // Compared by address: the item must stand for the root entry inside the document's own
        // image, not for an equal copy.
        QCOMPARE(CLeftView::EntryOf(root), &running.doc().image.root);
    }

    void showsFoldersInDirectoryOrderCollapsed() {
        RunningApp running;
        running.Edit(FillLettered);
        QTreeWidgetItem* root = running.tree().topLevelItem(0);
        QCOMPARE(ChildTexts(root), (QStringList{"A", "B"}));
        // ItemAt follows parent and child links and not what is on screen, so it can reach an item
        // such as B/C while B is collapsed.
        QVERIFY(!ItemAt(running.tree(), "A")->isExpanded());
        QVERIFY(!ItemAt(running.tree(), "B")->isExpanded());
        // Files get no items.
        QCOMPARE(ItemAt(running.tree(), "B/C")->childCount(), 0);
    }

    // The deep row keeps B open as the way to C and closes A. The top row expects A itself to end
    // up collapsed, although the test opens it first. The root row passes an empty path, which
    // ItemAt resolves to the root item.
    void selectionRebuildsWithOnlyThePathExpanded_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("currentPath");
        QTest::addColumn<QStringList>("expanded");
        QTest::addColumn<QStringList>("collapsed");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("deep_folder")
            << "B/C"
            << "\\B\\C" << QStringList{"B"} << QStringList{"A"} << QStringList{"INSIDE.TXT"};
        QTest::newRow("top_folder")
            << "A"
            << "\\A" << QStringList{} << QStringList{"A", "B"} << QStringList{"D"};
        QTest::newRow("root") << ""
                              << "\\" << QStringList{} << QStringList{"A", "B"}
                              << QStringList{"A", "B"};
    }
    void selectionRebuildsWithOnlyThePathExpanded() {
        QFETCH(QString, selected);
        QFETCH(QString, currentPath);
        QFETCH(QStringList, expanded);
        QFETCH(QStringList, collapsed);
        QFETCH(QStringList, listed);
        RunningApp running;
        running.Edit(FillLettered);
        // Starting in A/D makes every row a real change of folder; from the root, the last row
        // would select what is already current. UpdateAllViews with the folder hint follows the
        // assignment so that the views pick up the new value.
        running.doc().currentFolder = uitest::Find(running.doc().image, "A/D");
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        // Both top folders are opened by hand, so the collapsed checks below pass only if the
        // selection closes them again.
        ItemAt(running.tree(), "A")->setExpanded(true);
        ItemAt(running.tree(), "B")->setExpanded(true);

        running.tree().setCurrentItem(ItemAt(running.tree(), selected));
        // The folder change waits for the loop, so nothing can be checked before this call.
        QCoreApplication::processEvents();

        QCOMPARE(running.CurrentFolderPath(), currentPath);
        QTreeWidgetItem* current = running.tree().currentItem();
        QVERIFY(current);
        QCOMPARE(current, ItemAt(running.tree(), selected));
        for (const QString& path : expanded)
            QVERIFY2(ItemAt(running.tree(), path)->isExpanded(), qPrintable(path));
        for (const QString& path : collapsed)
            QVERIFY2(!ItemAt(running.tree(), path)->isExpanded(), qPrintable(path));
        QCOMPARE(running.ListNames(), listed);
        QCOMPARE(running.status().GetPaneText(4), currentPath);
    }

    // In a narrow tree a deep folder's name lies right of the pane's edge; made
    // current, the tree scrolls sideways until it shows, and back for the root.
    void theTreeScrollsSidewaysToADeepFolder() {
        RunningApp running;
        QString deepest;
        running.Edit([&deepest](kestrine::DiskImage& image) {
            kestrine::DiskEntry* folder = &image.root;
            // Makes fourteen nested folders, from LEVELA at depth 0 to LEVELN at depth 13. The
            // pointer steps into the folder just added, and deepest grows with it as LEVELA/LEVELB
            // and so on, the form that Find takes.
            for (int depth = 0; depth < 14; ++depth) {
                const std::u16string name = u"LEVEL" + std::u16string(1, char16_t(u'A' + depth));
                folder = &AddFolder(*folder, name);
                deepest += (deepest.isEmpty() ? "" : "/") + QString::fromStdU16String(name);
            }
        });
        running.frame().resize(900, 560);
        CLeftView& tree = running.tree();
        // The two widths add up to the frame's 900, and QSplitter shares out its space in that
        // proportion. The tree must stay narrow, or LEVELN would fit and the scroll bar would have
        // no reason to move.
        running.frame().GetSplitter()->setSizes({130, 770});
        running.doc().currentFolder = uitest::Find(running.doc().image, deepest);
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        QApplication::processEvents();
        QTreeWidgetItem* item = tree.currentItem();
        QVERIFY(item);
        QCOMPARE(item->text(0), QStringLiteral("LEVELN"));
        QVERIFY(tree.horizontalScrollBar()->value() > 0);
        const QRect shown = tree.visualItemRect(item);
        // visualItemRect uses viewport coordinates, so a negative left edge means the tree
        // scrolled too far, and one in the right half means too little of the name shows. In a
        // viewport 120 wide, 0 to 59 would pass.
        QVERIFY2(shown.left() >= 0 && shown.left() < tree.viewport()->width() / 2,
                 qPrintable(QString::number(shown.left())));

        running.doc().currentFolder = &running.doc().image.root;
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        QApplication::processEvents();
        QCOMPARE(tree.horizontalScrollBar()->value(), 0);
    }

    void selectingTheCurrentFolderSendsNoUpdate() {
        RunningApp running;
        running.Edit(FillLettered);
        running.doc().currentFolder = uitest::Find(running.doc().image, "A");
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        // The spy starts after the setup's own update, so the count covers just the two selections
        // below. When the loop runs, the tree is back on A, which the document already has, and
        // nothing is sent. Handling each selection at once would send updates for B and for A.
        QSignalSpy updates(&running.doc(), &CBrimbleDoc::updated);
        // Leaving and re-entering the same item within one turn of the loop.
        running.tree().setCurrentItem(ItemAt(running.tree(), "B"));
        running.tree().setCurrentItem(ItemAt(running.tree(), "A"));
        QCoreApplication::processEvents();
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\A"));
        QCOMPARE(updates.count(), 0);
    }

    void navigationDoesNotMarkTheDocumentModified() {
        RunningApp running;
        running.Edit(FillLettered);
        // Cleared after Edit, so that the last check speaks for the navigation alone.
        running.doc().SetModifiedFlag(false);
        running.tree().setCurrentItem(ItemAt(running.tree(), "B/C"));
        QCoreApplication::processEvents();
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\B\\C"));
        QVERIFY(!running.doc().IsModified());
    }

    void arrowKeysChangeTheFolderAtEveryStep() {
        RunningApp running;
        running.Edit(FillLettered);
        running.tree().setFocus();
        // The second Down goes from A to B and not to A's child D, because A stays collapsed when
        // selected. Running the loop after each key also shows that the next key starts from the
        // right item once the folder change has been handled.
        QTest::keyClick(&running.tree(), Qt::Key_Down);
        QCoreApplication::processEvents();
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\A"));
        QTest::keyClick(&running.tree(), Qt::Key_Down);
        QCoreApplication::processEvents();
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\B"));
        QTest::keyClick(&running.tree(), Qt::Key_Up);
        QCoreApplication::processEvents();
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\A"));
    }

    void clickOnAnItemChangesTheFolder() {
        RunningApp running;
        running.Edit(FillLettered);
        QTreeWidgetItem* item = ItemAt(running.tree(), "B");
        // The rectangle is in viewport coordinates, so the click goes to the viewport and not to
        // the tree widget around it.
        const QRect rect = running.tree().visualItemRect(item);
        QTest::mouseClick(running.tree().viewport(), Qt::LeftButton, {}, rect.center());
        QCoreApplication::processEvents();
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\B"));
        QCOMPARE(running.tree().currentItem(), ItemAt(running.tree(), "B"));
    }

    void selectionFollowsTheFileList() {
        RunningApp running;
        running.Edit(FillLettered);
        QTreeView* list = running.list().DetailsView();
        list->setFocus();
        list->setCurrentIndex(running.list().Model()->index(running.RowOf("B"), 0));
        // Return opens the folder in the current row and Backspace goes up to its parent, here the
        // root. There is no processEvents call before the checks: a change that starts in the list
        // must have reached the tree when keyClick returns.
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(running.tree().currentItem(), ItemAt(running.tree(), "B"));
        QTest::keyClick(list, Qt::Key_Backspace);
        QCOMPARE(running.tree().currentItem(), running.tree().topLevelItem(0));
    }

    void staleCurrentFolderFallsBackToTheRoot() {
        RunningApp running;
        running.Edit(FillLettered);
        // The current folder is a pointer into the image, and clearing the root's children takes B
        // and C out of it. The refresh after Edit has to let go of that pointer and settle on the
        // root, which stays.
        running.doc().currentFolder = uitest::Find(running.doc().image, "B/C");
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        running.Edit([](kestrine::DiskImage& image) { image.root.children.clear(); });
        QCOMPARE(running.tree().currentItem(), running.tree().topLevelItem(0));
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\"));
    }

    void foldersWithExtensionsGetTheFolderIcon() {
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) {
            AddFolder(image.root, u"FOLDER.EXT");
            AddFolder(image.root, u"PLAIN");
        });
        // QIcon objects that share their contents have the same cacheKey, so equal keys show one
        // icon behind the items without comparing pixels.
        QCOMPARE(ItemAt(running.tree(), "FOLDER.EXT")->icon(0).cacheKey(),
                 ItemAt(running.tree(), "PLAIN")->icon(0).cacheKey());
        QCOMPARE(ItemAt(running.tree(), "PLAIN")->icon(0).cacheKey(),
                 running.tree().topLevelItem(0)->icon(0).cacheKey());
    }
};

// The class uses Q_OBJECT inside a .cpp, so its moc output is included here, after the class it
// describes.
KESTRINE_UI_TEST_MAIN(FolderTreeTest)
#include "FolderTreeTest.moc"
