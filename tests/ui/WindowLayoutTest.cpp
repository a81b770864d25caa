// The window around the views: the application looks, the pane context menu,
// the customization dialog, the saved layout and the desktop entry.
#include "UiTestSupport.h"

#include "shell/CBrimbleApp.h"
#include "shell/CCustomizeDlg.h"
#include "shell/CDesktopRegistration.h"
#include "shell/CImageStatusBar.h"
#include "shell/CMainFrame.h"
#include "shell/CToolBarEditor.h"
#include "ui/CBrimbleView.h"
#include "ui/CLeftView.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

using namespace command;
using uitest::RunningApp;

namespace {

// Opens the store under the application's own key and profile name, so a test reads the values the
// running program wrote. A fresh QSettings is built on each call; QSettings cannot be copied, so a
// caller has to use the returned object directly or initialise a variable from it.
QSettings Settings() {
    return QSettings(QString::fromLatin1(CBrimbleApp::kRegistryKey),
                     QString::fromLatin1(CBrimbleApp::kProfileName));
}

// The looks that the tests below walk through. A look added here is also checked for a distinct
// appearance, a single check mark and dim disabled icons, because the loops and the expected count
// both come from this array.
constexpr int kMenuLooks[] = {ID_VIEW_APPLOOK_WIN_2000,        ID_VIEW_APPLOOK_OFF_XP,
                              ID_VIEW_APPLOOK_WIN_XP,          ID_VIEW_APPLOOK_OFF_2003,
                              ID_VIEW_APPLOOK_VS_2005,         ID_VIEW_APPLOOK_VS_2008,
                              ID_VIEW_APPLOOK_OFF_2007_BLUE,   ID_VIEW_APPLOOK_OFF_2007_BLACK,
                              ID_VIEW_APPLOOK_OFF_2007_SILVER, ID_VIEW_APPLOOK_OFF_2007_AQUA};

// The ampersand that marks a tab's access key is part of the text, so expected lists must spell
// it, as in "&Commands".
QStringList TabTexts(const CCustomizeDlg* dialog) {
    QStringList texts;
    for (int index = 0; index < dialog->Tabs()->count(); ++index)
        texts.append(dialog->Tabs()->tabText(index));
    return texts;
}

// Texts are in row order, so the index of a text in the result is also its row in the list;
// commandsAreDroppedOntoToolbars relies on that to find the item it drags.
QStringList ItemTexts(const QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts.append(list->item(row)->text());
    return texts;
}

// Makes the row with exactly this text current, as a click would. When no row matches, the current
// row stays as it was and nothing fails here, so a wrong text only shows in the checks that
// follow.
void SelectCommand(QListWidget* list, const QString& text) {
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text() == text)
            list->setCurrentRow(row);
    }
}

// What a drop of a command from the Customize dialog does at `point` of a bar.
void DropCommand(QToolBar* bar, int id, const QPoint& point) {
    // The two events keep a bare pointer to the data, so it is owned here and declared first to
    // outlive both of them.
    std::unique_ptr<QMimeData> data(CToolBarEditor::CommandData(id));
    QDragEnterEvent enter(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the answer can be read on the next line. The enter event has
    // to come before the drop, as in a real drag, and it starts out ignored: being accepted means
    // that the bar took it.
    QApplication::sendEvent(bar, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(point), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &drop);
    QVERIFY(drop.isAccepted());
}

// A separator becomes an empty string instead of being skipped, so the result keeps one entry per
// action and an expected list can show where the separators stand.
QStringList Texts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QString() : action->text());
    return texts;
}

// How far the brightest or darkest pixel of a toolbar button's icon stands out
// from the button's own background, in grey levels.
int IconContrast(CMainFrame& frame, int id) {
    // The command must have a button on the Standard toolbar, since the button is looked up there
    // by its action.
    QWidget* button = frame.GetToolBar()->widgetForAction(frame.CommandAction(id));
    const QImage image = button->grab().toImage();
    // The pixel just inside the corner stands for the background. The scan then leaves out a
    // two-pixel rim so that the button's frame does not count as icon. With a background of 240, a
    // darkest pixel of 40 and a brightest of 255, the result is max(200, 15) = 200; an evenly
    // coloured button gives 0.
    const int background = qGray(image.pixel(1, 1));
    int contrast = 0;
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 2; x < image.width() - 2; ++x)
            contrast = std::max(contrast, std::abs(qGray(image.pixel(x, y)) - background));
    }
    return contrast;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The window tests build their own RunningApp, and those about a restart build two,
// one after the other, so that the second starts from what the first stored. The desktop entry
// tests need no window: they call the static functions of CDesktopRegistration and look at the
// files those write or remove. The helpers at the end are no slots, so they are not run as tests.
class WindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so no test starts with another's stored
    // layout. Two applications started within one test do share their settings, which the restart
    // tests need.
    void init() { uitest::ClearSettings(); }

    void everyLookIsDistinctMarkedAndStored() {
        RunningApp running;
        QSet<QString> appearances;
        for (int id : kMenuLooks) {
            running.frame().CommandAction(id)->trigger();
            // Brings the check marks up to date before they are read below.
            running.frame().UpdateCommandUi();
            QCOMPARE(running.frame().AppliedLook(), id);
            // Read while the application is still running, so the look has to be stored as soon as
            // it is chosen and not at exit.
            QCOMPARE(Settings().value("Workspace/ApplicationLook").toInt(), id);
            // Goes through every pair of looks: the chosen one must be checked and the nine others
            // unchecked, which also catches a mark left over from the previous round.
            for (int other : kMenuLooks)
                QCOMPARE(running.frame().CommandAction(other)->isChecked(), other == id);
            const QPalette palette = QApplication::palette();
            // Style name and two palette colours together identify an appearance. Looks may share
            // a style as long as a colour differs; two that agree in all three parts fall together
            // in the set and make the final count less than ten.
            appearances.insert(QApplication::style()->name() +
                               palette.color(QPalette::Window).name() +
                               palette.color(QPalette::Highlight).name());
            // Lightness runs from 0 to 255. A window colour below 100 counts as dark, which
            // exactly one look may be, and that one must also have light text to stay readable.
            const bool dark = palette.color(QPalette::Window).lightness() < 100;
            QCOMPARE(dark, id == ID_VIEW_APPLOOK_OFF_2007_BLACK);
            if (dark)
                QVERIFY(palette.color(QPalette::WindowText).lightness() > 180);
        }
        QCOMPARE(appearances.size(), int(std::size(kMenuLooks)));
    }

    // The buttons of commands without a handler must look unavailable in every
    // look: their icons stand out from the bar far less than an enabled one's.
    void disabledButtonsLookDisabled_data() {
        QTest::addColumn<int>("look");
        // One row per look, named by its command id, so a failure tells which look it happened in
        // and the remaining looks are still tested.
        for (int id : kMenuLooks)
            QTest::newRow(qPrintable(QString::number(id))) << id;
    }
    void disabledButtonsLookDisabled() {
        QFETCH(int, look);
        RunningApp running;
        CMainFrame& frame = running.frame();
        frame.CommandAction(look)->trigger();
        // Lets the events raised by the change of look run before the buttons are painted into
        // images.
        QApplication::processEvents();
        // The enabled New button is the yardstick for this look. It has to stand out clearly
        // itself, by more than 60 levels, or the comparison with the disabled icons would say
        // little.
        const int enabled = IconContrast(frame, ID_FILE_NEW);
        QVERIFY2(enabled > 60, qPrintable(QString::number(enabled)));
        for (int id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_FILE_PRINT}) {
            QVERIFY(!frame.CommandAction(id)->isEnabled());
            const int disabled = IconContrast(frame, id);
            // A disabled icon must have less than half the enabled contrast. Against an enabled
            // 120, a disabled 59 passes (118 < 120) and 60 fails (120 < 120 is false).
            QVERIFY2(
                disabled * 2 < enabled,
                qPrintable(QStringLiteral("%1: %2 against %3").arg(id).arg(disabled).arg(enabled)));
        }
        // Disabled texts are dimmer than enabled ones in the palette too.
        const QPalette palette = QApplication::palette();
        const int window = palette.color(QPalette::Window).lightness();
        // Distances from the window colour are compared rather than the lightness itself, so that
        // one check suits light and dark looks. On a window of 240, disabled text of 160 is 80
        // away and enabled text of 0 is 240 away; on a dark window of 50, 120 is 70 away and 230
        // is 180 away.
        QVERIFY(
            std::abs(palette.color(QPalette::Disabled, QPalette::ButtonText).lightness() - window) <
            std::abs(palette.color(QPalette::Active, QPalette::ButtonText).lightness() - window));
    }

    void theChosenLookComesBackAtTheNextStart() {
        {
            // The inner block destroys the first application before the second is built. The
            // window is not closed explicitly here, so the look must already have been stored when
            // it was chosen.
            RunningApp running;
            running.frame().CommandAction(ID_VIEW_APPLOOK_OFF_2003)->trigger();
        }
        RunningApp running;
        QCOMPARE(running.frame().AppLook(), ID_VIEW_APPLOOK_OFF_2003);
        QVERIFY(running.frame().CommandAction(ID_VIEW_APPLOOK_OFF_2003)->isChecked());
    }

    void theBarAreaMenuListsTheBarsAndCustomize() {
        RunningApp running;
        // createPopupMenu hands a new menu to its caller, which has to delete it.
        std::unique_ptr<QMenu> menu(running.frame().createPopupMenu());
        QCOMPARE(Texts(menu.get()), (QStringList{"Standard", "", "Customize..."}));
        // The entry is the very action of the Customize command, not a copy, so its enabled state
        // and handler are the same wherever it appears.
        QCOMPARE(menu->actions().last(), running.frame().CommandAction(ID_VIEW_CUSTOMIZE));
        QVERIFY(menu->actions().last()->isEnabled());
    }

    void customizeShowsHidesAndRestoresTheBars() {
        RunningApp running;
        CMainFrame& frame = running.frame();
        // The dialog is modeless, so trigger returns while it is open and the test can go on using
        // both the dialog and the window.
        frame.CommandAction(ID_VIEW_CUSTOMIZE)->trigger();
        CCustomizeDlg* dialog = frame.CustomizeDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QVERIFY(frame.IsCustomizing());
        QCOMPARE(TabTexts(dialog), (QStringList{"&Commands", "&Toolbars", "&Keyboard"}));
        QListWidget* bars = dialog->BarList();
        QCOMPARE(ItemTexts(bars), (QStringList{"Standard", "Status Bar"}));
        // Unchecking a row takes effect at once, with no OK or Apply step. The bars are tested
        // with isHidden, which tells whether a bar itself was hidden, whatever the state of the
        // window around it.
        for (int row = 0; row < bars->count(); ++row) {
            QCOMPARE(bars->item(row)->checkState(), Qt::Checked);
            bars->item(row)->setCheckState(Qt::Unchecked);
        }
        QVERIFY(frame.GetToolBar()->isHidden());
        QVERIFY(frame.GetStatusBar()->isHidden());
        frame.UpdateCommandUi();
        QVERIFY(!frame.CommandAction(ID_VIEW_STATUS_BAR)->isChecked());
        // The list follows bars shown elsewhere.
        frame.GetToolBar()->toggleViewAction()->trigger();
        QCOMPARE(dialog->BarList()->item(0)->checkState(), Qt::Checked);
        // Hides the toolbar again, so that the answer No below has a changed state to keep.
        frame.GetToolBar()->toggleViewAction()->trigger();

        // Moves the toolbar to the left edge. removeToolBar also hides it and addToolBar does not
        // show it again, so it is now both hidden and out of place, two things for the reset to
        // undo.
        frame.removeToolBar(frame.GetToolBar());
        frame.addToolBar(Qt::LeftToolBarArea, frame.GetToolBar());
        // Restore Default Layout asks first, saying what it resets; No keeps all.
        running.prompt.answers = {CPrompt::Answer::No};
        dialog->ResetButton()->click();
        QCOMPARE(running.prompt.warnings.size(), 1);
        QVERIFY(running.prompt.warnings.first().contains("every shortcut key"));
        QVERIFY(frame.GetToolBar()->isHidden());
        QCOMPARE(frame.toolBarArea(frame.GetToolBar()), Qt::LeftToolBarArea);
        // The same button with the answer Yes: both bars show again, the toolbar is back at the
        // top and the dialog's check marks follow.
        running.prompt.answers = {CPrompt::Answer::Yes};
        dialog->ResetButton()->click();
        QVERIFY(running.prompt.unexpected.isEmpty());
        QVERIFY(!frame.GetToolBar()->isHidden());
        QVERIFY(!frame.GetStatusBar()->isHidden());
        QCOMPARE(frame.toolBarArea(frame.GetToolBar()), Qt::TopToolBarArea);
        for (int row = 0; row < dialog->BarList()->count(); ++row)
            QCOMPARE(dialog->BarList()->item(row)->checkState(), Qt::Checked);

        // A second request shows the same dialog.
        frame.CommandAction(ID_VIEW_CUSTOMIZE)->trigger();
        QCOMPARE(frame.CustomizeDialog(), dialog);
        dialog->close();
        QVERIFY(!frame.IsCustomizing());
    }

    // A command dragged from the dialog onto a toolbar gets a button where it is
    // dropped; while customizing, pressing a button does not run its command.
    void commandsAreDroppedOntoToolbars() {
        RunningApp running;
        CMainFrame& frame = running.frame();
        frame.OnViewCustomize();
        CCustomizeDlg* dialog = frame.CustomizeDialog();
        QListWidget* categories = dialog->CategoryList();
        // The first five categories and the last one are fixed; whatever stands between them is
        // left open.
        QCOMPARE(ItemTexts(categories).mid(0, 5),
                 (QStringList{"File", "Edit", "Image", "View", "Help"}));
        QCOMPARE(categories->item(categories->count() - 1)->text(), QStringLiteral("All Commands"));
        categories->setCurrentRow(2);
        QVERIFY(ItemTexts(dialog->CommandList()).contains("Extract..."));
        const int extractRow = int(ItemTexts(dialog->CommandList()).indexOf("Extract..."));
        const QModelIndex extract = dialog->CommandList()->model()->index(extractRow, 0);
        // Asks the list's model for the data of the item, which is what a real drag carries, and
        // the caller owns the result. Reading the id back shows that the dialog and the toolbar
        // editor agree on the format.
        std::unique_ptr<QMimeData> data(dialog->CommandList()->model()->mimeData({extract}));
        QCOMPARE(CToolBarEditor::CommandOf(data.get()), int(ID_IMAGE_EXTRACT));

        // Dropped on the left half of the Open button: before it.
        QToolBar* bar = frame.GetToolBar();
        QWidget* open = bar->widgetForAction(frame.CommandAction(ID_FILE_OPEN));
        // A button's geometry is in the coordinates of the bar, as the drop position has to be.
        // Going a quarter of the width left of the centre lands well inside the left half: a
        // button 24 wide that starts at 30 has its centre at 41, and the point is at 35.
        const QPoint point = open->geometry().center() - QPoint(open->width() / 4, 0);
        DropCommand(bar, ID_IMAGE_EXTRACT, point);
        QCOMPARE(CMainFrame::ToolBarCommands(bar).mid(0, 3),
                 (QList<int>{ID_FILE_NEW, ID_IMAGE_EXTRACT, ID_FILE_OPEN}));
        // A button without an image shows its short name.
        auto* extractButton =
            qobject_cast<QToolButton*>(bar->widgetForAction(frame.CommandAction(ID_IMAGE_EXTRACT)));
        QVERIFY(extractButton);
        QCOMPARE(frame.CommandAction(ID_IMAGE_EXTRACT)->iconText(), QStringLiteral("Extract"));

        // Pressing a button edits the bar instead of running the command.
        QSignalSpy about(frame.CommandAction(ID_APP_ABOUT), &QAction::triggered);
        QTest::mouseClick(bar->widgetForAction(frame.CommandAction(ID_APP_ABOUT)), Qt::LeftButton);
        QCOMPARE(about.count(), 0);

        // Index 1 is where the drop put Extract, between New and Open, so taking it out must give
        // exactly the default bar.
        frame.RemoveToolBarButton(bar, 1);
        QCOMPARE(CMainFrame::ToolBarCommands(bar), CMainFrame::DefaultToolBarCommands());
        // Once the dialog is closed, buttons run their commands again and take no drops.
        dialog->close();
        QVERIFY(!bar->acceptDrops());
    }

    // Every command's name starts at the same place (an empty image stands in
    // for a missing one), and the Keyboard page's command list shows a dozen
    // rows.
    void customizeListsAreLaidOutForReading() {
        RunningApp running;
        CMainFrame& frame = running.frame();
        frame.OnViewCustomize();
        CCustomizeDlg* dialog = frame.CustomizeDialog();
        QListWidget* commands = dialog->CommandList();
        // The last category is All Commands, so the icon check covers the full list. The count is
        // tested first because an empty list would pass the loop without checking anything.
        dialog->CategoryList()->setCurrentRow(dialog->CategoryList()->count() - 1);
        QVERIFY(commands->count() > 10);
        for (int row = 0; row < commands->count(); ++row)
            QVERIFY2(!commands->item(row)->icon().isNull(),
                     qPrintable(commands->item(row)->text()));
        // The Keyboard page must be the current one, and its layout events must have run, before
        // the height of its list means anything.
        dialog->Tabs()->setCurrentIndex(2);
        QApplication::processEvents();
        QListWidget* keys = dialog->KeyCommandList();
        QVERIFY2(keys->height() >= 12 * keys->fontMetrics().lineSpacing(),
                 qPrintable(QString::number(keys->height())));
        dialog->close();
    }

    void userToolbarsAreMadeRenamedAndDeleted() {
        RunningApp running;
        CMainFrame& frame = running.frame();
        frame.OnViewCustomize();
        CCustomizeDlg* dialog = frame.CustomizeDialog();
        dialog->Tabs()->setCurrentIndex(1);
        // Row 0 is the Standard toolbar, which can be neither renamed nor deleted, so both buttons
        // must be off for it.
        dialog->BarList()->setCurrentRow(0);
        QVERIFY(!dialog->RenameButton()->isEnabled());
        QVERIFY(!dialog->DeleteButton()->isEnabled());

        dialog->NewButton()->click();
        QCOMPARE(frame.UserToolBars().size(), 1);
        QToolBar* custom = frame.UserToolBars().first();
        QCOMPARE(custom->windowTitle(), QStringLiteral("Custom 1"));
        QVERIFY(custom->isVisible());
        // A new toolbar is listed after the existing toolbars and before the status bar, and its
        // row becomes current so that Rename and Delete apply to it at once.
        QCOMPARE(ItemTexts(dialog->BarList()), (QStringList{"Standard", "Custom 1", "Status Bar"}));
        QCOMPARE(dialog->BarList()->currentRow(), 1);
        QVERIFY(dialog->RenameButton()->isEnabled());
        // It takes dropped commands like the Standard toolbar.
        DropCommand(custom, ID_IMAGE_NEW_FOLDER, QPoint(5, 5));
        DropCommand(custom, ID_IMAGE_DELETE, QPoint(custom->width() - 2, 5));
        QCOMPARE(CMainFrame::ToolBarCommands(custom),
                 (QList<int>{ID_IMAGE_NEW_FOLDER, ID_IMAGE_DELETE}));
        // The bar menus list it.
        std::unique_ptr<QMenu> menu(frame.createPopupMenu());
        QVERIFY(Texts(menu.get()).contains("Custom 1"));

        // Changing the item's text stands for editing the name in the list. A name of spaces alone
        // is refused: the toolbar keeps its title and the row gets the old text back.
        dialog->BarList()->item(1)->setText("My Tools");
        QCOMPARE(custom->windowTitle(), QStringLiteral("My Tools"));
        dialog->BarList()->item(1)->setText("  ");
        QCOMPARE(custom->windowTitle(), QStringLiteral("My Tools"));
        QCOMPARE(dialog->BarList()->item(1)->text(), QStringLiteral("My Tools"));
        // The Standard toolbar keeps its name.
        QVERIFY(!frame.RenameUserToolBar(frame.GetToolBar(), "Other"));
        QVERIFY(!frame.DeleteUserToolBar(frame.GetToolBar()));

        // Numbers are not reused while a toolbar made under them is there.
        dialog->NewButton()->click();
        QCOMPARE(frame.UserToolBars().at(1)->windowTitle(), QStringLiteral("Custom 2"));
        // The rows are now Standard, My Tools, Custom 2 and Status Bar, so row 1 is the toolbar
        // made first and Custom 2 must be the one left.
        dialog->BarList()->setCurrentRow(1);
        dialog->DeleteButton()->click();
        QCOMPARE(frame.UserToolBars().size(), 1);
        QCOMPARE(ItemTexts(dialog->BarList()), (QStringList{"Standard", "Custom 2", "Status Bar"}));
    }

    void shortcutsAreReassigned() {
        RunningApp running;
        CMainFrame& frame = running.frame();
        frame.OnViewCustomize();
        CCustomizeDlg* dialog = frame.CustomizeDialog();
        dialog->Tabs()->setCurrentIndex(2);
        dialog->KeyCategoryBox()->setCurrentIndex(2); // Image
        SelectCommand(dialog->KeyCommandList(), "Extract...");
        QCOMPARE(dialog->CurrentKeyList()->count(), 0);

        // Entering a key only looks up who has it; nothing is assigned until the Assign button is
        // clicked.
        dialog->KeyEdit()->setKeySequence(QKeySequence(Qt::CTRL | Qt::Key_E));
        QCOMPARE(dialog->AssignedLabel()->text(), QStringLiteral("Currently unassigned"));
        dialog->AssignButton()->click();
        QCOMPARE(frame.CommandAction(ID_IMAGE_EXTRACT)->shortcuts(),
                 (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_E)}));
        // The action's text carries its key after a tab, which menus show in a column of its own,
        // so the text has to be rewritten whenever the shortcut changes.
        QCOMPARE(frame.CommandAction(ID_IMAGE_EXTRACT)->text(),
                 QStringLiteral("&Extract...\tCtrl+E"));
        QCOMPARE(ItemTexts(dialog->CurrentKeyList()), (QStringList{"Ctrl+E"}));

        // A key another command has moves to this one once the user agrees.
        dialog->KeyEdit()->setKeySequence(QKeySequence(Qt::Key_F2));
        QCOMPARE(dialog->AssignedLabel()->text(), QStringLiteral("Currently assigned to: Rename"));
        running.prompt.answers = {CPrompt::Answer::No};
        dialog->AssignButton()->click();
        const QStringList asked{"F2 is the shortcut of Rename.\n\nTake it from Rename and give it "
                                "to Extract?"};
        // The list holds this one question alone, which also shows that assigning the free Ctrl+E
        // asked nothing. The names in it appear without ampersand and dots.
        QCOMPARE(running.prompt.questions, asked);
        QCOMPARE(frame.CommandOfShortcut(QKeySequence(Qt::Key_F2)), int(ID_IMAGE_RENAME));
        running.prompt.answers = {CPrompt::Answer::Yes};
        // The key field still holds F2 after the refusal, so clicking again repeats the request.
        // With Yes, Rename loses its single key and the key part of its text.
        dialog->AssignButton()->click();
        QCOMPARE(frame.CommandOfShortcut(QKeySequence(Qt::Key_F2)), int(ID_IMAGE_EXTRACT));
        QVERIFY(frame.CommandAction(ID_IMAGE_RENAME)->shortcuts().isEmpty());
        QCOMPARE(frame.CommandAction(ID_IMAGE_RENAME)->text(), QStringLiteral("Re&name"));

        // Keys are listed in the order they were assigned, Ctrl+E and then F2, so removing row 0
        // leaves F2.
        dialog->CurrentKeyList()->setCurrentRow(0);
        dialog->RemoveKeyButton()->click();
        QCOMPARE(frame.CommandAction(ID_IMAGE_EXTRACT)->shortcuts(),
                 (QList<QKeySequence>{QKeySequence(Qt::Key_F2)}));

        // Resetting covers every command, not just the selected one: Extract goes back to having
        // no key and Rename gets F2 back.
        dialog->ResetKeysButton()->click();
        QVERIFY(frame.CommandAction(ID_IMAGE_EXTRACT)->shortcuts().isEmpty());
        QCOMPARE(frame.CommandAction(ID_IMAGE_RENAME)->shortcuts(),
                 (QList<QKeySequence>{QKeySequence(Qt::Key_F2)}));
        QCOMPARE(frame.CommandAction(ID_IMAGE_EXTRACT)->text(), QStringLiteral("&Extract..."));
    }

    // User toolbars, changed toolbars, shortcuts and button images come back at
    // the next start, and Restore Default Layout undoes all of them.
    void customizationComesBackAndIsReset() {
        // The user's button images are read from a picture beside the settings file, so the path
        // is derived from that file's own location.
        const QString imagesPath =
            QDir(QFileInfo(Settings().fileName()).absolutePath()).filePath("UserImages.png");
        // Saving an image does not create folders, and the settings folder may not exist yet.
        QVERIFY(QDir().mkpath(QFileInfo(imagesPath).absolutePath()));
        // A strip of three 16-pixel images in red, blue and red. Image 1 covers x from 16 to 31,
        // the blue part, so a wrong index or offset would show up as red. The file has to be there
        // before the application starts.
        QImage strip(48, 16, QImage::Format_RGB32);
        strip.fill(Qt::red);
        for (int y = 0; y < 16; ++y) {
            for (int x = 16; x < 32; ++x)
                strip.setPixel(x, y, qRgb(0, 0, 255));
        }
        QVERIFY(strip.save(imagesPath));
        {
            RunningApp running;
            CMainFrame& frame = running.frame();
            QCOMPARE(frame.UserImages().size(), 3);
            QToolBar* custom = frame.CreateUserToolBar("Disk Tools");
            // Position -1 appends, so the bar holds the two commands in the order of these calls.
            frame.InsertToolBarCommand(custom, ID_IMAGE_EXTRACT, -1);
            frame.InsertToolBarCommand(custom, ID_IMAGE_CHANGE_LABEL, -1);
            frame.removeToolBar(custom);
            frame.addToolBar(Qt::BottomToolBarArea, custom);
            // removeToolBar has hidden the bar, so it must be shown again to be stored as visible.
            custom->show();
            frame.RemoveToolBarButton(frame.GetToolBar(), 0);
            frame.AssignShortcut(ID_IMAGE_EXTRACT, QKeySequence(Qt::CTRL | Qt::Key_E));
            // An empty list takes the default Ctrl+S away. It must be stored as a choice of its
            // own, or the next start would take it for an unchanged command and bring the default
            // back.
            frame.SetCommandShortcuts(ID_FILE_SAVE, {});
            frame.SetCommandImage(ID_IMAGE_EXTRACT, 1);
            QVERIFY(frame.close());
        }
        RunningApp running;
        CMainFrame& frame = running.frame();
        QCOMPARE(frame.UserToolBars().size(), 1);
        QToolBar* custom = frame.UserToolBars().first();
        QCOMPARE(custom->windowTitle(), QStringLiteral("Disk Tools"));
        QCOMPARE(CMainFrame::ToolBarCommands(custom),
                 (QList<int>{ID_IMAGE_EXTRACT, ID_IMAGE_CHANGE_LABEL}));
        QCOMPARE(frame.toolBarArea(custom), Qt::BottomToolBarArea);
        // The first button was removed, so the expected bar is the default list from its second
        // entry on.
        QCOMPARE(CMainFrame::ToolBarCommands(frame.GetToolBar()),
                 CMainFrame::DefaultToolBarCommands().mid(1));
        QCOMPARE(frame.CommandOfShortcut(QKeySequence(Qt::CTRL | Qt::Key_E)),
                 int(ID_IMAGE_EXTRACT));
        QVERIFY(frame.CommandAction(ID_FILE_SAVE)->shortcuts().isEmpty());
        QCOMPARE(frame.CommandImage(ID_IMAGE_EXTRACT), 1);
        const QImage shown = frame.CommandAction(ID_IMAGE_EXTRACT)->icon().pixmap(16).toImage();
        // The mask drops the alpha byte, so just the colour is compared: qRgb(0, 0, 255) is
        // 0xFF0000FF and leaves 0x0000FF. The middle pixel keeps clear of the edges.
        QCOMPARE(shown.pixel(8, 8) & 0xFFFFFF, qRgb(0, 0, 255) & 0xFFFFFF);

        frame.RestoreDefaultLayout();
        QVERIFY(frame.UserToolBars().isEmpty());
        QCOMPARE(CMainFrame::ToolBarCommands(frame.GetToolBar()),
                 CMainFrame::DefaultToolBarCommands());
        // A key that belongs to no command gives 0, and a command without a user image gives -1.
        QCOMPARE(frame.CommandOfShortcut(QKeySequence(Qt::CTRL | Qt::Key_E)), 0);
        QCOMPARE(frame.CommandAction(ID_FILE_SAVE)->shortcuts(),
                 (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_S)}));
        QCOMPARE(frame.CommandImage(ID_IMAGE_EXTRACT), -1);
        QVERIFY(frame.CommandAction(ID_IMAGE_EXTRACT)->icon().isNull());
        frame.SaveLayout();
        QSettings settings = Settings();
        settings.beginGroup("Customize");
        // Saving the default state must leave no customization behind. What remains is the size
        // entry that QSettings writes even for an array without elements; the keys are relative to
        // the open group.
        QCOMPARE(settings.allKeys(), QStringList{"UserToolBars/size"});
        settings.endGroup();
        // Removing a missing file fails, so this also shows that the reset left the user's picture
        // on disk.
        QVERIFY(QFile::remove(imagesPath));
    }

    void theLayoutComesBackAtTheNextStart() {
        {
            RunningApp running;
            CMainFrame& frame = running.frame();
            frame.removeToolBar(frame.GetToolBar());
            frame.addToolBar(Qt::BottomToolBarArea, frame.GetToolBar());
            // Moving the toolbar has hidden it, and without this call the hidden state would be
            // stored along with the new place.
            frame.GetToolBar()->show();
            frame.CommandAction(ID_VIEW_STATUS_BAR)->trigger();
            QVERIFY(frame.close());
        }
        RunningApp running;
        CMainFrame& frame = running.frame();
        QCOMPARE(frame.toolBarArea(frame.GetToolBar()), Qt::BottomToolBarArea);
        QVERIFY(frame.GetStatusBar()->isHidden());
        QVERIFY(!frame.CommandAction(ID_VIEW_STATUS_BAR)->isChecked());
    }

    void theFolderTreeStartsWideEnoughForAName() {
        RunningApp running;
        QApplication::processEvents();
        const int treeWidth = running.frame().GetSplitter()->sizes().at(0);
        // The least width is that of a twelve-character name in the pane's own font plus 40
        // pixels, so the check holds whatever font is in use. The upper bound keeps the tree from
        // taking half the window.
        QVERIFY(treeWidth >=
                running.frame().GetLeftPane()->fontMetrics().horizontalAdvance("ABCDEFGH.IJK") +
                    40);
        QVERIFY(treeWidth < running.frame().width() / 2);
    }

    // The splitter, the columns the user sized and the view mode come back at the
    // next start, and Restore Default Layout puts all of them back.
    void theListLayoutComesBackAndIsReset() {
        {
            RunningApp running;
            CMainFrame& frame = running.frame();
            frame.GetSplitter()->setSizes({300, 600});
            // Column 2 is resized while the details are showing; its width must survive although
            // the window is then closed in list mode.
            running.list().DetailsView()->header()->resizeSection(2, 222);
            frame.CommandAction(ID_VIEW_LIST)->trigger();
            QVERIFY(frame.close());
        }
        RunningApp running;
        CMainFrame& frame = running.frame();
        QApplication::processEvents();
        QCOMPARE(frame.GetSplitter()->sizes().at(0), 300);
        QCOMPARE(running.list().DetailsView()->header()->sectionSize(2), 222);
        // One entry per column, where 0 means that the user has not sized it, so the other five
        // stay free to get automatic widths.
        QCOMPARE(running.list().UserColumnWidths(), (QList<int>{0, 0, 222, 0, 0, 0}));
        QCOMPARE(running.list().GetViewMode(), CBrimbleView::ViewMode::List);
        frame.UpdateCommandUi();
        QVERIFY(frame.CommandAction(ID_VIEW_LIST)->isChecked());

        frame.RestoreDefaultLayout();
        // The default width depends on the font, so the test asks only that the stored 300 is
        // gone.
        QVERIFY(frame.GetSplitter()->sizes().at(0) != 300);
        QCOMPARE(running.list().UserColumnWidths(), (QList<int>{0, 0, 0, 0, 0, 0}));
        QVERIFY(running.list().DetailsView()->header()->sectionSize(2) >= 150);
        QCOMPARE(running.list().GetViewMode(), CBrimbleView::ViewMode::Details);
        // Read without a call to UpdateCommandUi, so the reset itself has to refresh the check
        // marks.
        QVERIFY(frame.CommandAction(ID_VIEW_DETAILS)->isChecked());
    }

    void theDesktopEntryIsWrittenOnlyWhenNoneExists() {
        QTemporaryDir dataDirs;
        // Replaces the system-wide data folders with an empty one, so that an entry installed on
        // the machine running the test is not found. The variable holds for the whole process, and
        // the later tests that depend on it set it again.
        qputenv("XDG_DATA_DIRS", dataDirs.path().toUtf8());
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        // The tests' private folder, never the user's own.
        QVERIFY(!folder.startsWith(QDir::homePath() + "/.local"));
        const QString path = QDir(folder).filePath(EntryName());
        const QString icon =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                .filePath("icons/hicolor/scalable/apps/" KESTRINE_APP_ID ".svg");
        // Clears what an earlier test or run left. The result is ignored because the files may
        // well not exist.
        QFile::remove(path);
        QFile::remove(icon);

        // Returns the path of the entry it wrote, or an empty string when it wrote none. The
        // program itself need not exist for this.
        QCOMPARE(CDesktopRegistration::RegisterIfMissing("/opt/a/kestrine"), path);
        QCOMPARE(ReadAll(path), CDesktopRegistration::EntryText("/opt/a/kestrine"));
        QVERIFY(ReadAll(icon).contains("<svg"));
        QVERIFY(CDesktopRegistration::EntryText("/x").contains("Exec=/x %f\n"));
        QVERIFY(CDesktopRegistration::EntryText("/x").contains("Icon=" KESTRINE_APP_ID "\n"));
        QVERIFY(CDesktopRegistration::EntryText("/x").contains(
            "MimeType=application/x-raw-disk-image;application/x-raw-floppy-disk-image;\n"));

        // The user's edits last, even when the program has moved since.
        const QString edited =
            ReadAll(path).replace("Name=Kestrine", "Name=Floppies") + "NoDisplay=true\n";
        WriteAll(path, edited);
        WriteAll(icon, "<svg>the user's own</svg>");
        // Neither the same program path nor a different one may touch an existing entry, so the
        // file must still match the edited text exactly.
        QCOMPARE(CDesktopRegistration::RegisterIfMissing("/opt/a/kestrine"), QString());
        QCOMPARE(CDesktopRegistration::RegisterIfMissing("/opt/b/kestrine"), QString());
        QCOMPARE(ReadAll(path), edited);

        // Without an entry of the user's, another icon of the user's is kept too.
        QFile::remove(path);
        QCOMPARE(CDesktopRegistration::RegisterIfMissing("/opt/b/kestrine"), path);
        QCOMPARE(ReadAll(icon), QStringLiteral("<svg>the user's own</svg>"));

        // An entry installed for everybody is enough when the user has none.
        QFile::remove(path);
        QVERIFY(QDir(dataDirs.path()).mkpath("applications"));
        // An entry for everybody is found by the same file name in the applications folder of a
        // data directory, whatever program it names.
        const QString shared = QDir(dataDirs.path()).filePath("applications/" + EntryName());
        WriteAll(shared, CDesktopRegistration::EntryText("kestrine"));
        QCOMPARE(CDesktopRegistration::RegisterIfMissing("/opt/a/kestrine"), QString());
        QVERIFY(!QFile::exists(path));
    }

    void theDesktopEntryQuotesAProgramPathThatNeedsIt_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/kestrine-0.1/bin/kestrine"
                               << "Exec=/opt/kestrine-0.1/bin/kestrine %f";
        QTest::newRow("space") << "/home/me/My Builds/kestrine"
                               << "Exec=\"/home/me/My Builds/kestrine\" %f";
        // Two layers of escaping meet here. Quoting the argument puts a backslash before $ and the
        // quote, and the desktop file's string rules then double each backslash, so the file reads
        // \\$ and \\" where the path has $ and ".
        QTest::newRow("dollar_and_quote") << "/tmp/a$b\"c/kestrine"
                                          << "Exec=\"/tmp/a\\\\$b\\\\\"c/kestrine\" %f";
        // A percent sign starts a field code such as %f in an Exec line, so a literal one is
        // doubled.
        QTest::newRow("percent") << "/tmp/100%/kestrine"
                                 << "Exec=\"/tmp/100%%/kestrine\" %f";
    }

    void theDesktopEntryQuotesAProgramPathThatNeedsIt() {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        // The added line break makes sure that nothing follows %f on the line.
        QVERIFY2(CDesktopRegistration::EntryText(program).contains(exec + "\n"),
                 qPrintable(CDesktopRegistration::EntryText(program)));
        // Read back, the entry names the same program.
        QCOMPARE(CDesktopRegistration::ExecProgram(CDesktopRegistration::EntryText(program)),
                 program);
    }

    // An entry the program wrote for a binary that has gone since (a deleted
    // clone) is removed at the next start, with its icon; the user's own
    // entries stay whatever they name.
    void aStaleEntryOfOursIsRemovedAtStart() {
        QTemporaryDir dataDirs;
        QTemporaryDir programs;
        qputenv("XDG_DATA_DIRS", dataDirs.path().toUtf8());
        const QString path =
            QDir(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation))
                .filePath(EntryName());
        const QString icon =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                .filePath("icons/hicolor/scalable/apps/" KESTRINE_APP_ID ".svg");
        QFile::remove(path);
        QFile::remove(icon);
        const QString gone = QDir(programs.path()).filePath("gone/kestrine");
        const QString present = QDir(programs.path()).filePath("kestrine");
        // The file is created without execute permission, so it is the existence of the program
        // that decides whether an entry is stale.
        WriteAll(present, "#!/bin/sh\n");

        // Registering does not check that the program exists, which lets the test make an entry
        // that is stale from the start.
        QCOMPARE(CDesktopRegistration::RegisterIfMissing(gone), path);
        QVERIFY(QFile::exists(icon));
        QVERIFY(CDesktopRegistration::RemoveStaleEntry());
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(icon));

        QCOMPARE(CDesktopRegistration::RegisterIfMissing(present), path);
        QVERIFY(!CDesktopRegistration::RemoveStaleEntry());
        QVERIFY(QFile::exists(path));

        // Without the mark it is the user's or an installation's entry.
        WriteAll(
            path,
            CDesktopRegistration::EntryText(gone).remove(
                QStringLiteral("%1=true\n").arg(QLatin1String(CDesktopRegistration::kMarkKey))));
        QVERIFY(!CDesktopRegistration::RemoveStaleEntry());
        QVERIFY(QFile::exists(path));
        QFile::remove(path);
        QFile::remove(icon);
    }

    // The editor run from where it was built writes nothing into the home: the
    // build tree moves and goes, an installed copy must not be shadowed.
    void aProgramInABuildTreeRegistersNothingAtStart() {
        QTemporaryDir dataDirs;
        QTemporaryDir tree;
        qputenv("XDG_DATA_DIRS", dataDirs.path().toUtf8());
        const QString path =
            QDir(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation))
                .filePath(EntryName());
        QFile::remove(path);
        const QDir build(tree.path());
        QVERIFY(build.mkpath("build/shell"));
        // The cache file lies one folder above the program, so the search has to go up through the
        // parent folders. From usr/bin no parent inside this tree holds one, which makes that path
        // count as installed. Neither program file is created.
        WriteAll(build.filePath("build/CMakeCache.txt"), "# CMake\n");
        const QString built = build.filePath("build/shell/kestrine");
        const QString installed = build.filePath("usr/bin/kestrine");
        QVERIFY(CDesktopRegistration::IsInBuildTree(built));
        QVERIFY(!CDesktopRegistration::IsInBuildTree(installed));
        // The test program itself has to be run from the build tree for this to hold.
        QVERIFY(CDesktopRegistration::IsInBuildTree(QCoreApplication::applicationFilePath()));

        QCOMPARE(CDesktopRegistration::RegisterAtStart(built), QString());
        QVERIFY(!QFile::exists(path));
        QCOMPARE(CDesktopRegistration::RegisterAtStart(installed), path);
        QFile::remove(path);
    }

private:
    static QString EntryName() { return QString::fromLatin1(CDesktopRegistration::kEntryName); }
    // A file that cannot be opened reads as empty text, so a missing entry fails in the comparison
    // that uses it.
    static QString ReadAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Replaces the whole content. The folder must exist, since opening a file does not create it,
    // and the text is complete on disk once the function returns because the QFile closes as it
    // goes out of scope.
    static void WriteAll(const QString& path, const QString& text) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
};

// The class with Q_OBJECT is declared in this source file rather than in a header, so moc's output
// for it has to be included after the class.
KESTRINE_UI_TEST_MAIN(WindowLayoutTest)
#include "WindowLayoutTest.moc"
