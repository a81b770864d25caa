// The main frame's commands: actions, menu 128, the accelerators, the Standard
// toolbar and the enabling rules.
#include "shell/CMainFrame.h"

#include "document/CBrimbleDoc.h"
#include "shell/CDocManager.h"
#include "shell/CImageStatusBar.h"
#include "ui/CBrimbleView.h"
#include "ui/CIconPainter.h"
#include "ui/CLeftView.h"
#include "ui/CommandIds.h"
#include "ui/CommandPrompts.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

using namespace command;
using Shape = CIconPainter::Shape;

namespace {

// One row of the command table. CreateActions turns it into a QAction, and DefaultCommandText
// hands its text out again unchanged.
struct CommandSetup {
    int id;
    const char* text;   // menu text; "\t" separates the shortcut shown
    const char* prompt; // status tip, "\n", tooltip; null for none or the list's own
};

// Each row becomes one action in actions_, where the rest of the frame looks commands up by id, so
// a command needs its row here before it can be connected, given a key or put in a menu. The order
// of rows does not set the order of the menus; CreateMenus does. The key after the tab is only
// text: the working shortcut comes from kAccelerators, and the two have to be changed together.
constexpr CommandSetup kCommands[] = {
    {ID_FILE_NEW, "&New\tCtrl+N", "Create a new document\nNew"},
    {ID_FILE_NEW_OF_FORMAT, "New &Image of Format...",
     "Create a blank image of a format you choose\nNew Image of Format"},
    {ID_FILE_NEW_HARD_DISK, "New &Hard Disk Image...",
     "Create an empty hard disk image of a size you choose and open it\nNew Hard Disk Image"},
    {ID_FILE_OPEN, "&Open...\tCtrl+O", "Open an existing document\nOpen"},
    {ID_FILE_SAVE, "&Save\tCtrl+S", "Save the active document\nSave"},
    {ID_FILE_SAVE_AS, "Save &As...", "Save the active document with a new name\nSave As"},
    {ID_FILE_MRU_FILE1, "Recent File", "Open this document"},
    {ID_APP_EXIT, "E&xit", "Quit the application; prompts to save documents\nExit"},
    // The file list's commands take their prompts from ImageCommandPrompt.
    {ID_EDIT_SELECT_ALL, "Select &All\tCtrl+A", nullptr},
    {ID_IMAGE_RENAME, "Re&name\tF2", nullptr},
    {ID_IMAGE_DELETE, "&Delete\tDel", nullptr},
    {ID_IMAGE_ADD_FILES, "Add &Files...\tIns", nullptr},
    {ID_IMAGE_ADD_FOLDER, "Add F&older...", nullptr},
    {ID_IMAGE_NEW_FOLDER, "&New Folder", nullptr},
    {ID_IMAGE_EXTRACT, "&Extract...", nullptr},
    {ID_IMAGE_UP_ONE_LEVEL, "&Up One Level\tBackspace", nullptr},
    {ID_IMAGE_CHANGE_LABEL, "Change &Label...", nullptr},
    {ID_IMAGE_BOOT_SECTOR, "&Boot Sector...", nullptr},
    {ID_IMAGE_DEFRAGMENT, "&Defragment", nullptr},
    {ID_IMAGE_CHANGE_FORMAT, "Change For&mat...",
     "Move everything on the disk into another disk format\nChange Format"},
    {ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar\nToggle Status Bar"},
    {ID_VIEW_LONG_NAMES, "&Long File Names",
     "Show and give long file names; when off, 8.3 names only\nLong File Names"},
    {ID_VIEW_CODEPAGE_437, "&437 (United States)",
     "Read and write name bytes above 127 in code page 437\nCode Page 437"},
    {ID_VIEW_CODEPAGE_850, "&850 (Multilingual Latin 1)",
     "Read and write name bytes above 127 in code page 850\nCode Page 850"},
    {ID_APP_ABOUT, "&About Kestrine...",
     "Display program information, version number and copyright\nAbout"},
    {ID_EDIT_UNDO, "&Undo", "Undo the last action\nUndo"},
    {ID_EDIT_REDO, "&Redo", "Redo the previously undone action\nRedo"},
    {ID_EDIT_CUT, "Cu&t", "Cut the selection and put it on the Clipboard\nCut"},
    {ID_EDIT_COPY, "&Copy", "Copy the selection and put it on the Clipboard\nCopy"},
    {ID_EDIT_PASTE, "&Paste", "Insert Clipboard contents\nPaste"},
    {ID_FILE_PRINT, "&Print", "Print the active document\nPrint"},
    {ID_NEXT_PANE, "Next Pane", "Switch to the next window pane\nNext Pane"},
    {ID_PREV_PANE, "Previous Pane", "Switch back to the previous window pane\nPrevious Pane"},
    {ID_VIEW_LARGEICON, "Lar&ge Icons", "Display items by using large icons.\nLarge Icons"},
    {ID_VIEW_SMALLICON, "S&mall Icons", "Display items by using small icons.\nSmall Icons"},
    {ID_VIEW_LIST, "&List", "Displays items in a list.\nList"},
    {ID_VIEW_DETAILS, "&Details",
     "Displays detailed information about each item in the window.\nDetails"},
    {ID_VIEW_LINEUP, "Arrange &Icons", "Arranges icons in a grid.\nArrange Icons"},
    {ID_VIEW_BYNAME, "Sort by &Name", "Sorts the icons alphabetically.\nSort by Name"},
    {ID_VIEW_APPLOOK_WIN_2000, "Windows &2000", nullptr},
    {ID_VIEW_APPLOOK_OFF_XP, "Office &XP", nullptr},
    {ID_VIEW_APPLOOK_WIN_XP, "&Windows XP", nullptr},
    {ID_VIEW_APPLOOK_OFF_2003, "Office 200&3", nullptr},
    {ID_VIEW_APPLOOK_VS_2005, "Visual Studio 200&5", nullptr},
    {ID_VIEW_APPLOOK_VS_2008, "Visual Studio 200&8", nullptr},
    {ID_VIEW_APPLOOK_OFF_2007_BLUE, "&Blue Style", nullptr},
    {ID_VIEW_APPLOOK_OFF_2007_BLACK, "B&lack Style", nullptr},
    {ID_VIEW_APPLOOK_OFF_2007_SILVER, "&Silver Style", nullptr},
    {ID_VIEW_APPLOOK_OFF_2007_AQUA, "&Aqua Style", nullptr},
};

// One key for one command. A command with several keys has several rows, which CreateActions
// gathers by id.
struct Accelerator {
    QKeyCombination key;
    int id;
};

// Table 128, in resource order.
constexpr Accelerator kAccelerators[] = {
    {Qt::CTRL | Qt::Key_N, ID_FILE_NEW},
    {Qt::CTRL | Qt::Key_O, ID_FILE_OPEN},
    {Qt::CTRL | Qt::Key_S, ID_FILE_SAVE},
    {Qt::CTRL | Qt::Key_Z, ID_EDIT_UNDO},
    {Qt::CTRL | Qt::Key_X, ID_EDIT_CUT},
    {Qt::CTRL | Qt::Key_C, ID_EDIT_COPY},
    {Qt::CTRL | Qt::Key_V, ID_EDIT_PASTE},
    {Qt::ALT | Qt::Key_Backspace, ID_EDIT_UNDO},
    {Qt::SHIFT | Qt::Key_Delete, ID_EDIT_CUT},
    {Qt::CTRL | Qt::Key_Insert, ID_EDIT_COPY},
    {Qt::SHIFT | Qt::Key_Insert, ID_EDIT_PASTE},
    {Qt::Key_F6, ID_NEXT_PANE},
    {Qt::SHIFT | Qt::Key_F6, ID_PREV_PANE},
    {Qt::Key_F2, ID_IMAGE_RENAME},
    {Qt::Key_Insert, ID_IMAGE_ADD_FILES},
    {Qt::Key_Backspace, ID_IMAGE_UP_ONE_LEVEL},
    {Qt::CTRL | Qt::SHIFT | Qt::Key_Z, ID_EDIT_REDO},
    {Qt::CTRL | Qt::Key_Y, ID_EDIT_REDO},
    {Qt::CTRL | Qt::Key_Q, ID_APP_EXIT},
};

// One place on the Standard toolbar. In a separator row the shape is a filler that CreateToolBar
// skips.
struct ToolButton {
    int id; // 0 for a separator
    Shape shape;
    const char* themeIcon;
};

// Serves two purposes: the ids in this order are the default content of the toolbar, and the
// shapes and theme names give the actions their icons. A null theme name reaches CIconPainter as
// an empty string.
constexpr ToolButton kToolButtons[] = {
    {ID_FILE_NEW, Shape::New, "document-new"},
    {ID_FILE_OPEN, Shape::Open, "document-open"},
    {ID_FILE_SAVE, Shape::Save, "document-save"},
    {0, Shape::File, nullptr},
    {ID_EDIT_CUT, Shape::Cut, "edit-cut"},
    {ID_EDIT_COPY, Shape::Copy, "edit-copy"},
    {ID_EDIT_PASTE, Shape::Paste, "edit-paste"},
    {0, Shape::File, nullptr},
    {ID_EDIT_UNDO, Shape::Undo, "edit-undo"},
    {ID_EDIT_REDO, Shape::Redo, "edit-redo"},
    {0, Shape::File, nullptr},
    {ID_FILE_PRINT, Shape::Print, "document-print"},
    {0, Shape::File, nullptr},
    {ID_VIEW_LARGEICON, Shape::LargeIcons, nullptr},
    {ID_VIEW_SMALLICON, Shape::SmallIcons, nullptr},
    {ID_VIEW_LIST, Shape::List, nullptr},
    {ID_VIEW_DETAILS, Shape::Details, nullptr},
    {ID_APP_ABOUT, Shape::About, "help-about"},
};

// Commands nothing in the program handles; they are always disabled.
constexpr int kUnhandled[] = {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_FILE_PRINT};

// Tests a numeric range, so an id numbered between the two ends joins it without any change here,
// and is then sent to OnCmdMsg and enabled by the right pane. Select All lies outside the range
// and is named separately.
bool IsImageCommandId(int id) {
    return (id >= ID_IMAGE_ADD_FILES && id <= ID_IMAGE_DEFRAGMENT) || id == ID_EDIT_SELECT_ALL;
}

// Depends on the numbers of the ids, not on the order in kCommands. The range covers the four view
// modes as well as the two commands that arrange and sort.
bool IsViewStyle(int id) {
    return id >= ID_VIEW_SMALLICON && id <= ID_VIEW_BYNAME;
}

// The upper end, ID_VIEW_APPLOOK_WINDOWS_7, has no row in kCommands, so that look passes this test
// but has no action or menu entry.
bool IsLook(int id) {
    return id >= ID_VIEW_APPLOOK_WIN_2000 && id <= ID_VIEW_APPLOOK_WINDOWS_7;
}

} // namespace

// The window owns the action, and the id is kept both as its data and as its key in actions_.
// Adding an id twice would replace the map entry while the first action lived on as a child of the
// window.
QAction* CMainFrame::AddCommand(int id, const QString& text) {
    auto* action = new QAction(text, this);
    action->setData(id);
    actions_.insert(id, action);
    return action;
}

// Has to run before CreateMenus and CreateToolBar, which take their actions from the map filled
// here. The loop connects the commands that share a handler by range; the ones with a handler of
// their own follow by name, and the shortcuts come last.
void CMainFrame::CreateActions() {
    viewStyleGroup_ = new QActionGroup(this);
    // At most one mode is checked, but none may be, which UpdateCommandUi needs when there is no
    // right pane to take a mode from.
    viewStyleGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    lookGroup_ = new QActionGroup(this);
    // None is checked when appLook_ is an id without an action. This policy also lets a click on
    // the checked look clear its mark; OnApplicationLook ends with UpdateCommandUi, which sets it
    // again.
    lookGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);

    for (const CommandSetup& setup : kCommands) {
        QAction* action = AddCommand(setup.id, QString::fromLatin1(setup.text));
        const char* prompt = setup.prompt ? setup.prompt : command::ImageCommandPrompt(setup.id);
        if (prompt) {
            // "Create a new document\nNew" gives the status tip "Create a new document" and the
            // tooltip "New". The recent file row has no second part and gets a status tip only.
            const QStringList parts = QString::fromLatin1(prompt).split(QLatin1Char('\n'));
            action->setStatusTip(parts.at(0));
            if (parts.size() > 1) {
                action->setToolTip(parts.at(1));
                // A button without an image shows this short name.
                action->setIconText(parts.at(1));
            }
        }
        // The lambdas below take this copy by value, since they run long after the loop has ended.
        const int id = setup.id;
        if (IsViewStyle(id)) {
            // Only the modes are states that can be checked. Arrange Icons and Sort by Name,
            // numbered above Details, act once and carry no mark.
            if (id <= ID_VIEW_DETAILS) {
                action->setCheckable(true);
                viewStyleGroup_->addAction(action);
            }
            connect(action, &QAction::triggered, this, [this, id] { OnViewStyle(id); });
        } else if (IsLook(id)) {
            action->setCheckable(true);
            lookGroup_->addAction(action);
            connect(action, &QAction::triggered, this, [this, id] { OnApplicationLook(id); });
        } else if (IsImageCommandId(id)) {
            connect(action, &QAction::triggered, this, [this, id] { OnCmdMsg(id); });
        }
    }

    // Indexing with [] adds a null entry for an id that is not in the map, so each command
    // connected from here on needs its row in kCommands.
    connect(actions_[ID_FILE_NEW], &QAction::triggered, &docManager_, &CDocManager::OnFileNew);
    connect(actions_[ID_FILE_NEW_OF_FORMAT], &QAction::triggered, this,
            &CMainFrame::OnFileNewOfFormat);
    connect(actions_[ID_FILE_NEW_HARD_DISK], &QAction::triggered, this,
            &CMainFrame::OnFileNewHardDisk);
    connect(actions_[ID_IMAGE_CHANGE_FORMAT], &QAction::triggered, this,
            &CMainFrame::OnImageChangeFormat);
    connect(actions_[ID_FILE_OPEN], &QAction::triggered, &docManager_, &CDocManager::OnFileOpen);
    connect(actions_[ID_FILE_SAVE], &QAction::triggered, &docManager_, &CDocManager::OnFileSave);
    connect(actions_[ID_FILE_SAVE_AS], &QAction::triggered, &docManager_,
            &CDocManager::OnFileSaveAs);
    connect(actions_[ID_APP_EXIT], &QAction::triggered, this, &QWidget::close);
    connect(actions_[ID_NEXT_PANE], &QAction::triggered, this, &CMainFrame::MoveToNextPane);
    // Previous shares the slot of Next: with one left and one right pane, a step in either
    // direction ends in the same place.
    connect(actions_[ID_PREV_PANE], &QAction::triggered, this, &CMainFrame::MoveToNextPane);
    QAction* statusBarToggle = actions_[ID_VIEW_STATUS_BAR];
    statusBarToggle->setCheckable(true);
    // Checked before the connection is made, so this first change does not reach the lambda.
    statusBarToggle->setChecked(true);
    connect(statusBarToggle, &QAction::toggled, this, [this](bool visible) {
        // The status bar may not exist yet when the action toggles. The lambda and UpdateCommandUi
        // do not call each other in circles, because toggled is sent only when the state really
        // changes.
        if (statusBar_)
            statusBar_->setVisible(visible);
    });
    // This action is the greyed entry that RebuildRecentFileMenu shows while there are no recent
    // files.
    actions_[ID_FILE_MRU_FILE1]->setEnabled(false);
    SetUpNamingCommands();

    // Keys are gathered first because setShortcuts replaces an action's whole list. Undo ends up
    // with Ctrl+Z and Alt+Backspace in table order, and the first one is its primary shortcut.
    QHash<int, QList<QKeySequence>> shortcuts;
    for (const Accelerator& accelerator : kAccelerators)
        shortcuts[accelerator.id].append(QKeySequence(accelerator.key));
    // Keeps the table's keys by command, independent of the shortcuts the actions carry later.
    defaultShortcuts_ = shortcuts;
    for (auto it = shortcuts.constBegin(); it != shortcuts.constEnd(); ++it) {
        // The result is used without a null test, so an id in kAccelerators must also have a row
        // in kCommands.
        QAction* action = actions_.value(it.key());
        action->setShortcuts(it.value());
        action->setShortcutContext(Qt::WindowShortcut);
        // Shortcuts work only for actions that belong to a visible widget of the
        // window; the pane switches are in no menu.
        addAction(action);
    }
}

// Builds the menu bar from the finished actions. CreateToolBar must come afterwards, as it
// completes the toolbars submenu left empty here.
void CMainFrame::CreateMenus() {
    // A menu only refers to the action and does not own it, so one action can stand in a menu and
    // on a toolbar and show the same state in both.
    auto add = [this](QMenu* menu, int id) { menu->addAction(actions_.value(id)); };

    fileMenu_ = menuBar()->addMenu(QStringLiteral("&File"));
    for (int id : {ID_FILE_NEW, ID_FILE_NEW_OF_FORMAT, ID_FILE_NEW_HARD_DISK, ID_FILE_OPEN,
                   ID_FILE_SAVE, ID_FILE_SAVE_AS})
        add(fileMenu_, id);
    fileMenu_->addSeparator();
    // Recent files are inserted before this second separator, which puts them between the two and
    // above Exit.
    recentSeparator_ = fileMenu_->addSeparator();
    add(fileMenu_, ID_APP_EXIT);
    // Needs fileMenu_ and recentSeparator_, so it cannot move further up.
    RebuildRecentFileMenu();

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    add(edit, ID_EDIT_UNDO);
    add(edit, ID_EDIT_REDO);
    edit->addSeparator();
    add(edit, ID_EDIT_SELECT_ALL);
    edit->addSeparator();
    add(edit, ID_IMAGE_RENAME);
    add(edit, ID_IMAGE_DELETE);

    QMenu* image = menuBar()->addMenu(QStringLiteral("&Image"));
    for (int id : {ID_IMAGE_ADD_FILES, ID_IMAGE_ADD_FOLDER, ID_IMAGE_NEW_FOLDER})
        add(image, id);
    image->addSeparator();
    add(image, ID_IMAGE_EXTRACT);
    image->addSeparator();
    add(image, ID_IMAGE_UP_ONE_LEVEL);
    image->addSeparator();
    add(image, ID_IMAGE_CHANGE_LABEL);
    add(image, ID_IMAGE_BOOT_SECTOR);
    image->addSeparator();
    add(image, ID_IMAGE_CHANGE_FORMAT);
    add(image, ID_IMAGE_DEFRAGMENT);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QMenu* bars = view->addMenu(QStringLiteral("&Toolbars and Docking Windows"));
    // Filled when the toolbar exists: the pane list, then the customize entry.
    bars->setObjectName(QStringLiteral("ToolbarsMenu"));
    add(view, ID_VIEW_STATUS_BAR);
    view->addSeparator();
    add(view, ID_VIEW_LONG_NAMES);
    QMenu* codePages = view->addMenu(QStringLiteral("Code &Page"));
    add(codePages, ID_VIEW_CODEPAGE_437);
    add(codePages, ID_VIEW_CODEPAGE_850);
    view->addSeparator();
    QMenu* looks = view->addMenu(QStringLiteral("&Application Look"));
    for (int id : {ID_VIEW_APPLOOK_WIN_2000, ID_VIEW_APPLOOK_OFF_XP, ID_VIEW_APPLOOK_WIN_XP,
                   ID_VIEW_APPLOOK_OFF_2003, ID_VIEW_APPLOOK_VS_2005, ID_VIEW_APPLOOK_VS_2008})
        add(looks, id);
    QMenu* office = looks->addMenu(QStringLiteral("Office 200&7"));
    for (int id : {ID_VIEW_APPLOOK_OFF_2007_BLUE, ID_VIEW_APPLOOK_OFF_2007_BLACK,
                   ID_VIEW_APPLOOK_OFF_2007_SILVER, ID_VIEW_APPLOOK_OFF_2007_AQUA})
        add(office, id);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    add(help, ID_APP_ABOUT);

    // The search goes down into submenus too, and covers only menus that exist by now. Opening one
    // refreshes the commands, so states that changed without a notice are still right when the
    // user sees them.
    for (QMenu* menu : menuBar()->findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUi);
}

// The zeros stay in the list as separators: it begins with New, Open, Save, 0, Cut.
QList<int> CMainFrame::DefaultToolBarCommands() {
    QList<int> ids;
    for (const ToolButton& button : kToolButtons)
        ids.append(button.id);
    return ids;
}

// Returns the table's text with its ampersand and tab, whatever the action's own text has become.
// An id without a row, such as ID_VIEW_CUSTOMIZE, gives an empty string.
QString CMainFrame::DefaultCommandText(int id) {
    for (const CommandSetup& setup : kCommands) {
        if (setup.id == id)
            return QString::fromLatin1(setup.text);
    }
    return QString();
}

void CMainFrame::CreateToolBar() {
    for (const ToolButton& button : kToolButtons) {
        // No action has the id 0, so a separator row would end in a null pointer below.
        if (button.id == 0)
            continue;
        actions_.value(button.id)->setIcon(CIconPainter::Icon(
            button.shape, button.themeIcon ? QString::fromLatin1(button.themeIcon) : QString()));
    }
    toolBar_ = new QToolBar(QStringLiteral("Standard"), this);
    // Qt's saveState and restoreState know a toolbar by its object name. With another name, the
    // position stored by SaveWorkspace would no longer be found.
    toolBar_->setObjectName(QStringLiteral("Standard"));
    toolBar_->setIconSize(QSize(16, 16));
    SetToolBarCommands(toolBar_, DefaultToolBarCommands());
    addToolBar(Qt::TopToolBarArea, toolBar_);

    // Found by the object name set in CreateMenus. Without that call the result would be null and
    // the next line would fail.
    QMenu* bars = menuBar()->findChild<QMenu*>(QStringLiteral("ToolbarsMenu"));
    bars->addAction(toolBar_->toggleViewAction());
    bars->addSeparator();
    // Customize is the one command added outside kCommands, so actions_ does not hold it until
    // this point.
    QAction* customize = AddCommand(ID_VIEW_CUSTOMIZE, QStringLiteral("Customize..."));
    connect(customize, &QAction::triggered, this, &CMainFrame::OnViewCustomize);
    bars->addAction(customize);
}

// Replaces the whole block of recent files instead of updating entries, so numbers, ids and
// captured indexes agree with the document manager's list again.
void CMainFrame::RebuildRecentFileMenu() {
    // A call before CreateMenus has nothing to fill; CreateMenus makes its own call once the menu
    // is there.
    if (!fileMenu_)
        return;
    for (QAction* action : recentActions_) {
        fileMenu_->removeAction(action);
        // The placeholder is only taken off the menu, because actions_ still refers to it. The
        // others are deleted later rather than at once, so that a rebuild started from an entry's
        // own triggered signal does not destroy the sender during the call.
        if (action != actions_.value(ID_FILE_MRU_FILE1))
            action->deleteLater();
    }
    recentActions_.clear();
    const QStringList& files = docManager_.RecentFiles();
    if (files.isEmpty()) {
        recentActions_.append(actions_.value(ID_FILE_MRU_FILE1));
    } else {
        for (int i = 0; i < files.size(); ++i) {
            // The first file reads "&1 " and its path, with 1 as the mnemonic. The path is filled
            // in last, so a "%1" inside a file name is not taken for a placeholder.
            auto* action = new QAction(
                QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(files.at(i))),
                this);
            // Ids count up from the first, so the third file gets ID_FILE_MRU_FILE1 + 2. These
            // actions are not entered in actions_.
            action->setData(ID_FILE_MRU_FILE1 + i);
            action->setStatusTip(QStringLiteral("Open this document"));
            // The index means the position in the list as it is now, so a changed list needs
            // another rebuild before an entry is used.
            connect(action, &QAction::triggered, this,
                    [this, i] { docManager_.OnOpenRecentFile(i); });
            recentActions_.append(action);
        }
    }
    fileMenu_->insertActions(recentSeparator_, recentActions_);
}

// Looks at the menu bar's top level only and compares the full title with its ampersand: "&File"
// finds the menu, "File" gives null.
QMenu* CMainFrame::MenuNamed(const QString& title) const {
    for (QAction* action : menuBar()->actions()) {
        if (action->menu() && action->text() == title)
            return action->menu();
    }
    return nullptr;
}

// Brings enabled and checked states in line with the right pane, the document and the chosen look.
// The loop sets them by id range, and the steps after it override or add to its results, so they
// have to stay behind it.
void CMainFrame::UpdateCommandUi() {
    // Every command waits for long work to end (OnBusyChanged).
    if (document_.IsBusy())
        return;
    CBrimbleView* view = GetRightPane();
    for (auto it = actions_.constBegin(); it != actions_.constEnd(); ++it) {
        const int id = it.key();
        QAction* action = it.value();
        if (IsImageCommandId(id)) {
            // The pane is asked only if it exists, and has to both know the command and allow it
            // at the moment.
            action->setEnabled(view && view->HasCommand(id) && view->IsCommandEnabled(id));
        } else if (IsViewStyle(id)) {
            // Details merely fills the variable when there is no pane; each check below tests view
            // as well, so no mode is then marked.
            const CBrimbleView::ViewMode mode =
                view ? view->GetViewMode() : CBrimbleView::ViewMode::Details;
            action->setEnabled(view != nullptr);
            // Arranging has a meaning only where items are laid out as icons, so this narrows the
            // enabling done just above.
            if (id == ID_VIEW_LINEUP)
                action->setEnabled(view && (mode == CBrimbleView::ViewMode::LargeIcons ||
                                            mode == CBrimbleView::ViewMode::SmallIcons));
            else if (id == ID_VIEW_SMALLICON)
                action->setChecked(view && mode == CBrimbleView::ViewMode::SmallIcons);
            else if (id == ID_VIEW_LARGEICON)
                action->setChecked(view && mode == CBrimbleView::ViewMode::LargeIcons);
            else if (id == ID_VIEW_LIST)
                action->setChecked(view && mode == CBrimbleView::ViewMode::List);
            else if (id == ID_VIEW_DETAILS)
                action->setChecked(view && mode == CBrimbleView::ViewMode::Details);
        } else if (IsLook(id)) {
            // Compares with the id that was asked for, not with appliedLook_. When
            // OnApplicationLook falls back to an Office 2007 variant for an unknown id, no look is
            // marked.
            action->setChecked(id == appLook_);
        }
    }
    // Runs after the loop so that nothing set there can enable these commands again.
    for (int id : kUnhandled) {
        if (QAction* action = actions_.value(id))
            action->setEnabled(false);
    }
    // The format table holds floppy layouts only.
    actions_.value(ID_IMAGE_CHANGE_FORMAT)->setEnabled(!document_.image.hardDiskVolume);
    UpdateUndoActions();
    // isHidden tells whether the bar itself was hidden. isVisible would also be false while the
    // window is not yet shown; the action would then be unchecked, and its toggled signal would
    // hide the bar for good.
    if (statusBar_)
        actions_.value(ID_VIEW_STATUS_BAR)->setChecked(!statusBar_->isHidden());
}
