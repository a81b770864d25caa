// The main frame: menu 128 with its prompts, the accelerators, the Standard
// toolbar, the enabling rules, the routing of image commands from either pane,
// the application look and the About box.
#include "UiTestSupport.h"

#include "document/CBrimbleDoc.h"
#include "shell/CAboutDlg.h"
#include "shell/CBrimbleApp.h"
#include "shell/CImageStatusBar.h"
#include "shell/CMainFrame.h"
#include "ui/CBrimbleView.h"
#include "ui/CLeftView.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QToolBar>
#include <QTreeView>

using namespace command;
using uitest::AddFile;
using uitest::AddFolder;
using uitest::RunningApp;

namespace {

// A separator becomes an empty string, so the expected lists also fix where the groups divide.
// Mnemonic marks and the key hint after the tab are part of the text.
QStringList Texts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QString() : action->text());
    return texts;
}

// Looks only at the direct items of `menu` and compares the whole title, mnemonic mark included; a
// deeper menu takes one call per level, as for Office 2007 under Application Look. Null when there
// is no such submenu.
QMenu* Submenu(const QMenu* menu, const QString& title) {
    for (const QAction* action : menu->actions()) {
        if (action->menu() && action->text() == title)
            return action->menu();
    }
    return nullptr;
}

// Opens the store under the application's own key and profile name, so the tests can plant values
// before a start and read back what it saved. QSettings cannot be copied; returning the temporary
// directly builds it in the caller.
QSettings Settings() {
    return QSettings(QString::fromLatin1(CBrimbleApp::kRegistryKey),
                     QString::fromLatin1(CBrimbleApp::kProfileName));
}

// Gives the image one folder with two files, enough to try a selection of one and of two and a
// current folder below the root.
void FillTwoLevels(kestrine::DiskImage& image) {
    kestrine::DiskEntry& docs = AddFolder(image.root, u"DOCS");
    AddFile(docs, u"A.TXT", 1);
    AddFile(docs, u"B.TXT", 2);
}

} // namespace

// Each test that needs the frame starts its own application and reaches commands by id through
// CommandAction, so actions are tested no matter which menu or toolbar shows them. Functions
// ending in _data supply the rows for the test of the same name.
class MainFrameTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and before every data row, so a look or switch stored by one
    // run cannot change the defaults that the next one expects.
    void init() { uitest::ClearSettings(); }

    void menusHoldEveryItem() {
        RunningApp running;
        QVERIFY(running.started);
        const CMainFrame& frame = running.frame();
        QStringList titles;
        for (const QAction* action : frame.menuBar()->actions())
            titles.append(action->text());
        QCOMPARE(titles, (QStringList{"&File", "&Edit", "&Image", "&View", "&Help"}));
        // The keys after the tab are mere text in the label. Delete and Select All show keys here
        // although their actions carry no shortcut, which acceleratorsFollowTable128 checks.
        QCOMPARE(Texts(frame.MenuNamed("&File")),
                 (QStringList{"&New\tCtrl+N", "New &Image of Format...", "New &Hard Disk Image...",
                              "&Open...\tCtrl+O", "&Save\tCtrl+S", "Save &As...", "", "Recent File",
                              "", "E&xit"}));
        QCOMPARE(Texts(frame.MenuNamed("&Edit")),
                 (QStringList{"&Undo", "&Redo", "", "Select &All\tCtrl+A", "", "Re&name\tF2",
                              "&Delete\tDel"}));
        QCOMPARE(Texts(frame.MenuNamed("&Image")),
                 (QStringList{"Add &Files...\tIns", "Add F&older...", "&New Folder", "",
                              "&Extract...", "", "&Up One Level\tBackspace", "", "Change &Label...",
                              "&Boot Sector...", "", "Change For&mat...", "&Defragment"}));
        QMenu* view = frame.MenuNamed("&View");
        QCOMPARE(Texts(view),
                 (QStringList{"&Toolbars and Docking Windows", "&Status Bar", "",
                              "&Long File Names", "Code &Page", "", "&Application Look"}));
        QCOMPARE(Texts(Submenu(view, "Code &Page")),
                 (QStringList{"&437 (United States)", "&850 (Multilingual Latin 1)"}));
        QCOMPARE(Texts(Submenu(view, "&Toolbars and Docking Windows")),
                 (QStringList{"Standard", "", "Customize..."}));
        QMenu* looks = Submenu(view, "&Application Look");
        QCOMPARE(Texts(looks),
                 (QStringList{"Windows &2000", "Office &XP", "&Windows XP", "Office 200&3",
                              "Visual Studio 200&5", "Visual Studio 200&8", "Office 200&7"}));
        // The four Office 2007 styles sit one level deeper, so the submenu is looked up within the
        // looks menu.
        QCOMPARE(Texts(Submenu(looks, "Office 200&7")),
                 (QStringList{"&Blue Style", "B&lack Style", "&Silver Style", "&Aqua Style"}));
        QCOMPARE(Texts(frame.MenuNamed("&Help")), QStringList{"&About Kestrine..."});
        // With the settings cleared there are no recent files, so the entry that stands in their
        // place must not be clickable.
        QVERIFY(!frame.CommandAction(ID_FILE_MRU_FILE1)->isEnabled());
    }

    // QFETCH finds the columns by these names and needs the same types. The string literals in the
    // rows are turned into QString by the stream operator, so they fit the QString columns.
    void commandsCarryPromptsAndTooltips_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("new") << ID_FILE_NEW << "Create a new document"
                             << "New";
        QTest::newRow("open") << ID_FILE_OPEN << "Open an existing document"
                              << "Open";
        QTest::newRow("save") << ID_FILE_SAVE << "Save the active document"
                              << "Save";
        QTest::newRow("save_as") << ID_FILE_SAVE_AS << "Save the active document with a new name"
                                 << "Save As";
        QTest::newRow("exit") << ID_APP_EXIT << "Quit the application; prompts to save documents"
                              << "Exit";
        QTest::newRow("select_all") << ID_EDIT_SELECT_ALL << "Select the entire document"
                                    << "Select All";
        QTest::newRow("rename") << ID_IMAGE_RENAME << "Rename the selected item"
                                << "Rename";
        QTest::newRow("delete") << ID_IMAGE_DELETE << "Remove the selected items from the image"
                                << "Delete";
        QTest::newRow("add_files") << ID_IMAGE_ADD_FILES << "Add files from disk to the image"
                                   << "Add Files";
        QTest::newRow("add_folder")
            << ID_IMAGE_ADD_FOLDER << "Add a folder and everything in it to the image"
            << "Add Folder";
        QTest::newRow("new_folder") << ID_IMAGE_NEW_FOLDER << "Create a new folder in the image"
                                    << "New Folder";
        QTest::newRow("extract") << ID_IMAGE_EXTRACT
                                 << "Copy the selected items out to a folder on disk"
                                 << "Extract";
        QTest::newRow("up") << ID_IMAGE_UP_ONE_LEVEL << "Go to the parent folder"
                            << "Up One Level";
        QTest::newRow("label") << ID_IMAGE_CHANGE_LABEL << "Change the disk's volume label"
                               << "Volume Label";
        QTest::newRow("boot") << ID_IMAGE_BOOT_SECTOR
                              << "Edit the boot sector's OEM string, serial number and text"
                              << "Boot Sector";
        QTest::newRow("defragment")
            << ID_IMAGE_DEFRAGMENT
            << "Lay the image out afresh, every file in one piece, when it is next saved"
            << "Defragment";
        QTest::newRow("status_bar") << ID_VIEW_STATUS_BAR << "Show or hide the status bar"
                                    << "Toggle Status Bar";
        QTest::newRow("about") << ID_APP_ABOUT
                               << "Display program information, version number and copyright"
                               << "About";
        QTest::newRow("large_icons") << ID_VIEW_LARGEICON << "Display items by using large icons."
                                     << "Large Icons";
        QTest::newRow("small_icons") << ID_VIEW_SMALLICON << "Display items by using small icons."
                                     << "Small Icons";
        QTest::newRow("list") << ID_VIEW_LIST << "Displays items in a list."
                              << "List";
        QTest::newRow("details") << ID_VIEW_DETAILS
                                 << "Displays detailed information about each item in the window."
                                 << "Details";
    }
    void commandsCarryPromptsAndTooltips() {
        QFETCH(int, id);
        QFETCH(QString, prompt);
        QFETCH(QString, tooltip);
        RunningApp running;
        QAction* action = running.frame().CommandAction(id);
        // An id without an action gives null; stopping here reports the row as failed instead of
        // crashing on the next line.
        QVERIFY(action);
        QCOMPARE(action->statusTip(), prompt);
        QCOMPARE(action->toolTip(), tooltip);
        // Highlighting the item shows its prompt in the first pane.
        action->showStatusText(&running.frame());
        // The prompt travels as a status tip event sent to the frame, so this checks the way to
        // the status bar and not just the text stored in the action.
        QCOMPARE(running.status().currentMessage(), prompt);
    }

    // Several shortcuts of one command are joined by a bar in the order the action holds them, the
    // first being the primary one: Undo has Ctrl+Z and then Alt+Backspace. An empty string asserts
    // that the action has none.
    void acceleratorsFollowTable128_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("keys");
        QTest::newRow("new") << ID_FILE_NEW << "Ctrl+N";
        QTest::newRow("open") << ID_FILE_OPEN << "Ctrl+O";
        QTest::newRow("save") << ID_FILE_SAVE << "Ctrl+S";
        QTest::newRow("undo") << ID_EDIT_UNDO << "Ctrl+Z|Alt+Backspace";
        QTest::newRow("redo") << ID_EDIT_REDO << "Ctrl+Shift+Z|Ctrl+Y";
        QTest::newRow("cut") << ID_EDIT_CUT << "Ctrl+X|Shift+Del";
        QTest::newRow("copy") << ID_EDIT_COPY << "Ctrl+C|Ctrl+Ins";
        QTest::newRow("paste") << ID_EDIT_PASTE << "Ctrl+V|Shift+Ins";
        QTest::newRow("next_pane") << ID_NEXT_PANE << "F6";
        QTest::newRow("previous_pane") << ID_PREV_PANE << "Shift+F6";
        QTest::newRow("rename") << ID_IMAGE_RENAME << "F2";
        QTest::newRow("add_files") << ID_IMAGE_ADD_FILES << "Ins";
        QTest::newRow("up_one_level") << ID_IMAGE_UP_ONE_LEVEL << "Backspace";
        QTest::newRow("exit") << ID_APP_EXIT << "Ctrl+Q";
        // These two rows guard against adding the keys that the menu labels show: the actions must
        // stay without a shortcut of their own.
        QTest::newRow("delete_is_not_an_accelerator") << ID_IMAGE_DELETE << "";
        QTest::newRow("select_all_is_not_an_accelerator") << ID_EDIT_SELECT_ALL << "";
    }
    void acceleratorsFollowTable128() {
        QFETCH(int, id);
        QFETCH(QString, keys);
        RunningApp running;
        QStringList shortcuts;
        for (const QKeySequence& sequence : running.frame().CommandAction(id)->shortcuts())
            shortcuts.append(sequence.toString());
        // Joining makes the comparison cover the number and the order of the shortcuts as well.
        QCOMPARE(shortcuts.join('|'), keys);
    }

    void toolbarHasItsButtons() {
        RunningApp running;
        QToolBar* toolbar = running.frame().GetToolBar();
        QCOMPARE(toolbar->windowTitle(), QStringLiteral("Standard"));
        // One pass collects both lists: the ids in toolbar order with 0 for a separator, and the
        // tooltips of the buttons that are disabled.
        QList<int> ids;
        QStringList disabled;
        for (QAction* action : toolbar->actions()) {
            // The command id is kept in the action's data, which ties a button to its command
            // without going by its text.
            ids.append(action->isSeparator() ? 0 : action->data().toInt());
            if (!action->isSeparator() && !action->isEnabled())
                disabled.append(action->toolTip());
        }
        QCOMPARE(ids, (QList<int>{ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_EDIT_CUT,
                                  ID_EDIT_COPY, ID_EDIT_PASTE, 0, ID_EDIT_UNDO, ID_EDIT_REDO, 0,
                                  ID_FILE_PRINT, 0, ID_VIEW_LARGEICON, ID_VIEW_SMALLICON,
                                  ID_VIEW_LIST, ID_VIEW_DETAILS, ID_APP_ABOUT}));
        // Undo and Redo wait for a change.
        QCOMPARE(disabled, (QStringList{"Cut", "Copy", "Paste", "Undo", "Redo", "Print"}));
        // Details is the view that a start with cleared settings shows, and its button must say
        // so.
        QVERIFY(running.frame().CommandAction(ID_VIEW_DETAILS)->isChecked());
    }

    // The rows mark the limits of the rules: Delete needs at least one selected item, Rename
    // exactly one, and Up One Level a current folder below the root.
    void imageCommandsFollowTheirEnablingRules_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("deleteEnabled");
        QTest::addColumn<bool>("renameEnabled");
        QTest::addColumn<bool>("upEnabled");
        QTest::newRow("root_nothing_selected") << "" << QStringList{} << false << false << false;
        QTest::newRow("root_one_selected") << "" << QStringList{"DOCS"} << true << true << false;
        QTest::newRow("folder_two_selected")
            << "DOCS" << QStringList{"A.TXT", "B.TXT"} << true << false << true;
    }
    void imageCommandsFollowTheirEnablingRules() {
        QFETCH(QString, folder);
        QFETCH(QStringList, selected);
        QFETCH(bool, deleteEnabled);
        QFETCH(bool, renameEnabled);
        QFETCH(bool, upEnabled);
        RunningApp running;
        running.Edit(FillTwoLevels);
        // Setting the folder does not tell the views. The update must follow before SelectNames,
        // which picks the items by the names in the list.
        running.doc().currentFolder = uitest::Find(running.doc().image, folder);
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        running.SelectNames(selected);
        const CMainFrame& frame = running.frame();
        QCOMPARE(frame.CommandAction(ID_IMAGE_DELETE)->isEnabled(), deleteEnabled);
        QCOMPARE(frame.CommandAction(ID_IMAGE_RENAME)->isEnabled(), renameEnabled);
        QCOMPARE(frame.CommandAction(ID_IMAGE_UP_ONE_LEVEL)->isEnabled(), upEnabled);
        // Select All stays enabled in every row, even with nothing selected.
        QVERIFY(frame.CommandAction(ID_EDIT_SELECT_ALL)->isEnabled());
    }

    void imageKeysReachTheListFromTheTree() {
        RunningApp running;
        running.Edit(FillTwoLevels);
        running.doc().currentFolder = uitest::Find(running.doc().image, "DOCS");
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        running.SelectNames({"B.TXT"});
        // The selection stays in the list while the focus moves to the tree, so the key has to be
        // passed on to take effect on B.TXT.
        running.tree().setFocus();
        QTest::keyClick(&running.tree(), Qt::Key_F2);
        // The editor is found through the focus; the cast gives null when no line edit was opened.
        // Its text proves that the list's selected file is renamed and not the tree's folder.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("B.TXT"));
        // Ends the edit without a rename, so that the next key goes to the tree and not into the
        // editor.
        QTest::keyClick(editor, Qt::Key_Escape);

        running.tree().setFocus();
        QTest::keyClick(&running.tree(), Qt::Key_Backspace);
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\"));
        // Going up must move both panes: the document's current folder is the root again, and the
        // tree has its root item selected.
        QCOMPARE(running.tree().currentItem(), running.tree().topLevelItem(0));
    }

    void f6SwitchesPanes() {
        RunningApp running;
        running.list().setFocus();
        // Sent to the widget that really has the focus, which may be a child of the list and not
        // the list itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QVERIFY(running.tree().hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        // The list may give its focus to an inner view, so hasFocus() on the list itself would be
        // the wrong question; the tree above takes the focus directly.
        QVERIFY(running.list().isAncestorOf(QApplication::focusWidget()));
    }

    void splitterHoldsTreeLeftAndListRight() {
        RunningApp running;
        QSplitter* splitter = running.frame().GetSplitter();
        QCOMPARE(splitter->count(), 2);
        // The casts give both sides of QCOMPARE the same type, which it requires.
        QCOMPARE(splitter->widget(0), static_cast<QWidget*>(&running.tree()));
        QCOMPARE(splitter->widget(1), static_cast<QWidget*>(&running.list()));
    }

    void statusBarCanBeHidden() {
        RunningApp running;
        QAction* toggle = running.frame().CommandAction(ID_VIEW_STATUS_BAR);
        QVERIFY(toggle->isChecked());
        toggle->trigger();
        QVERIFY(!running.status().isVisible());
        // The edit is made while the bar is hidden: its panes must follow the document anyway, or
        // they would be out of date once the bar is shown again. One file of 5 bytes gives the
        // text below.
        running.Edit([](kestrine::DiskImage& image) { AddFile(image.root, u"A.TXT", 5); });
        QCOMPARE(running.status().GetPaneText(3), QStringLiteral("1 file(s) (5 bytes)"));
    }

    void aboutBoxRunsModally() {
        RunningApp running;
        running.frame().CommandAction(ID_APP_ABOUT)->trigger();
        // The prompt object of the test counts the dialog run, so the command returns without
        // anyone closing the box.
        QCOMPARE(running.prompt.modalRuns, 1);
    }

    void aboutBoxShowsTheProjectsVersion() {
        // The dialog is built directly and not shown; its labels exist once the constructor has
        // run.
        CAboutDlg about;
        QStringList texts;
        for (const QLabel* label : about.findChildren<QLabel*>())
            texts << label->text();
        // The version is joined to the text as a string literal at compile time, so the expected
        // label follows the build's own version. On failure the message lists the labels that were
        // found.
        QVERIFY2(texts.contains(QStringLiteral("Kestrine, Version " KESTRINE_VERSION)),
                 qPrintable(texts.join(" | ")));
    }

    // `look` is the number the frame keeps, `applied` the look it really uses and `marked` the
    // checked menu item, 0 for none. They part for 12345: that number is kept, look 215 is applied
    // and no item is checked. An invalid `stored` means that nothing is written beforehand, as on
    // a first start.
    void applicationLookFollowsTheSettings_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("look");
        QTest::addColumn<int>("applied");
        QTest::addColumn<int>("marked");
        QTest::newRow("first_start") << QVariant() << 210 << 210 << 210;
        QTest::newRow("stored_office_silver") << QVariant(217) << 217 << 217 << 217;
        QTest::newRow("windows_7_has_no_item") << QVariant(219) << 219 << 219 << 0;
        QTest::newRow("unknown_falls_back_to_office_2007") << QVariant(12345) << 12345 << 215 << 0;
    }
    void applicationLookFollowsTheSettings() {
        QFETCH(QVariant, stored);
        QFETCH(int, look);
        QFETCH(int, applied);
        QFETCH(int, marked);
        // Must happen before the application starts, since the checks expect the stored look to be
        // in force right after the start.
        if (stored.isValid())
            Settings().setValue("Workspace/ApplicationLook", stored);
        RunningApp running;
        QCOMPARE(running.frame().AppLook(), look);
        QCOMPARE(running.frame().AppliedLook(), applied);
        // A first start stores its default 210, while an unknown number stays as it was and is not
        // replaced by the fallback.
        QCOMPARE(Settings().value("Workspace/ApplicationLook").toInt(), look);
        // Numbers in the range that have no action are passed over. With marked 0 no id matches,
        // so every item found must be unchecked.
        for (int id = ID_VIEW_APPLOOK_WIN_2000; id <= ID_VIEW_APPLOOK_WINDOWS_7; ++id) {
            if (QAction* action = running.frame().CommandAction(id))
                QCOMPARE(action->isChecked(), id == marked);
        }
    }

    void choosingALookChangesThePalette() {
        RunningApp running;
        // The palette belongs to the whole application, so it is noted before the look changes and
        // compared afterwards.
        const QColor before = QApplication::palette().color(QPalette::Window);
        running.frame().CommandAction(ID_VIEW_APPLOOK_OFF_2007_BLACK)->trigger();
        QVERIFY(QApplication::palette().color(QPalette::Window) != before);
        // Lightness runs from 0 to 255, so a value below 100 means a dark window and not just a
        // different shade.
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 100);
        QVERIFY(running.frame().CommandAction(ID_VIEW_APPLOOK_OFF_2007_BLACK)->isChecked());
        QVERIFY(!running.frame().CommandAction(ID_VIEW_APPLOOK_VS_2008)->isChecked());
        // The choice is stored at once, while the application is still running; 216 is the number
        // of the black style.
        QCOMPARE(Settings().value("Workspace/ApplicationLook").toInt(), 216);
    }
};

KESTRINE_UI_TEST_MAIN(MainFrameTest)
#include "MainFrameTest.moc"
