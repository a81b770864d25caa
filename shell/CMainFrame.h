// The main window: menu bar, Standard toolbar, status bar and a splitter with the
// folder tree on the left and the file list on the right. Commands are QActions
// carrying the original command ids; the image commands go to the file list
// whichever pane has the focus.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

class CBrimbleDoc;
class CBrimbleView;
class CCustomizeDlg;
class CDocManager;
class CImageStatusBar;
class CLeftView;
class CToolBarEditor;
class CProgressWork;
class CPrompt;
class QAction;
class QActionGroup;
class QMenu;
class QMimeData;
class QSettings;
class QSplitter;
class QToolBar;

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kDefaultLook = 210;

    // None of the arguments is owned; all must outlive the frame. Builds the
    // bars, the splitter with both views and applies the stored look.
    CMainFrame(CBrimbleDoc& document, CDocManager& docManager, CPrompt& prompt,
               QWidget* parent = nullptr);
    ~CMainFrame() override;

    CBrimbleView* GetRightPane() const { return rightPane_; }
    CLeftView* GetLeftPane() const { return leftPane_; }
    CImageStatusBar* GetStatusBar() const { return statusBar_; }
    QToolBar* GetToolBar() const { return toolBar_; }
    QSplitter* GetSplitter() const { return splitter_; }

    // The action of a command id, or null.
    QAction* CommandAction(int id) const { return actions_.value(id); }
    // The main menu's popup with this title ("&File", "&Edit", ...), or null.
    QMenu* MenuNamed(const QString& title) const;

    // Recomputes status panes 1, 3 and 4 and the gauge from the document.
    void UpdateDiskStatus();
    // Enables, disables and marks every action by the current state.
    void UpdateCommandUi();
    // Undo and Redo: enabled by the document's undo stack, named after the
    // change they would undo or redo ("Undo Delete 3 items").
    void UpdateUndoActions();

    // Offers a command to the file list first; false when nobody handles it.
    bool OnCmdMsg(int id);
    void OnViewStyle(int id);
    // Applies the Qt style and palette of a look id, marks it and stores it.
    void OnApplicationLook(int id);
    int AppLook() const { return appLook_; }
    // The look whose style and palette are showing (an id of the table).
    int AppliedLook() const { return appliedLook_; }
    // File > New Image of Format...: asks for a row, then for saving changes,
    // then makes a blank image of it.
    void OnFileNewOfFormat();
    // File > New Hard Disk Image...: asks for the disk's size and layout, then
    // for saving changes, then where to put it; creates and opens it.
    void OnFileNewHardDisk();
    // Image > Change Format...: asks for a row and moves the image into it.
    void OnImageChangeFormat();
    // Opens a dropped image later, from the event loop, like File > Open.
    void PostOpenDroppedImage(const QString& path);
    void OnOpenDroppedImage(const QString& path);

    // Shows the customization dialog (modeless, one at a time).
    void OnViewCustomize();
    CCustomizeDlg* CustomizeDialog() const;
    // Answers the questions of the frame and its dialogs.
    CPrompt& Prompt() const { return prompt_; }
    // Puts the bars, the splitter, the columns and the view mode back as a first
    // start has them.
    void RestoreDefaultLayout();
    // Stores the layout now, as closing the window does.
    void SaveLayout() const { SaveWorkspace(); }

    // Customization (MainFrameCustomize.cpp): toolbars with the commands the user
    // puts on them, user toolbars, keyboard shortcuts and button images from the
    // user images file. All of it is saved with the layout and undone by
    // RestoreDefaultLayout.
    struct CommandCategory {
        QString name;
        QList<int> ids;
    };
    // The commands by menu, then those of no menu, then all of them.
    QList<CommandCategory> CommandCategories() const;
    // The command's menu text without its '&' marks and shortcut.
    QString CommandName(int id) const;
    // The Standard toolbar, then the user toolbars in the order they were made.
    QList<QToolBar*> ToolBars() const;
    const QList<QToolBar*>& UserToolBars() const { return userToolBars_; }
    // A new toolbar at the top, named `name` or "Custom N"; it starts empty.
    QToolBar* CreateUserToolBar(const QString& name = QString());
    // Only user toolbars can be renamed and deleted; an empty name is refused.
    bool RenameUserToolBar(QToolBar* toolBar, const QString& name);
    bool DeleteUserToolBar(QToolBar* toolBar);
    // The command ids of a toolbar's buttons in order, 0 for a separator.
    static QList<int> ToolBarCommands(const QToolBar* toolBar);
    void SetToolBarCommands(QToolBar* toolBar, const QList<int>& ids);
    // Puts the command's button before the button at `position` (-1: at the end);
    // a button the toolbar already has moves there.
    void InsertToolBarCommand(QToolBar* toolBar, int id, int position);
    void RemoveToolBarButton(QToolBar* toolBar, int position);
    static QList<int> DefaultToolBarCommands();

    QList<QKeySequence> DefaultShortcuts(int id) const;
    // Replaces the command's keys; the menu shows the first one.
    void SetCommandShortcuts(int id, const QList<QKeySequence>& keys);
    // The command a key sequence runs, or 0.
    int CommandOfShortcut(const QKeySequence& key) const;
    // Adds `key` to the command, taking it from the command that had it.
    void AssignShortcut(int id, const QKeySequence& key);
    void ResetShortcuts();

    // Square images cut from UserImages.png (or .bmp) in the settings folder.
    const QList<QIcon>& UserImages() const { return userImages_; }
    QString UserImagesFolder() const;
    // The user image a command's buttons show, or -1 for its own image.
    int CommandImage(int id) const { return commandImages_.value(id, -1); }
    void SetCommandImage(int id, int index);

    // While customizing, commands can be dropped onto toolbars and buttons
    // dragged off them (CToolBarEditor).
    void SetCustomizing(bool customizing);
    bool IsCustomizing() const;

    // The pane context menu of the bar area: the bars, then "Customize...".
    QMenu* createPopupMenu() override;

    // Opens each dropped local file in turn as the document, as a drop on a
    // part of the window without a handler of its own does.
    void OnDropFiles(const QMimeData* dropped);

    // Where the document's long work runs, with its progress dialog.
    CProgressWork* WorkRunner() const { return progressWork_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Construction, split by concern (MainFrameMenus.cpp, MainFrameLook.cpp).
    QAction* AddCommand(int id, const QString& text);
    void CreateActions();
    // View > Long File Names and Code Page: read from the settings, given to the
    // document's image, and applied again (with the views refreshed) on a change.
    void SetUpNamingCommands();
    void ApplyNamingCommands();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void CreateClient();
    void ConnectUndoStack();
    void RebuildRecentFileMenu();
    void MoveToNextPane();
    // Widens the folder tree to show the partitions' names whole.
    void ShowPartitionNames();
    // While long work runs, every command is disabled and the panes take no
    // input (they still paint); afterwards what was enabled is again.
    void OnBusyChanged(bool busy);
    // The saved layout (MainFrameLayout.cpp): window, bars, splitter, columns,
    // view mode.
    void RestoreWorkspace();
    void SaveWorkspace() const;
    QSize DefaultSize() const;
    // The least size at which both panes show a few rows of names and the
    // status bar has all the rows it needs at that width.
    void UpdateMinimumSize();
    QList<int> DefaultSplitterSizes() const;
    static QString DefaultCommandText(int id);
    void LoadUserImages();
    void SaveCustomization(QSettings& settings) const;
    void RestoreCustomization(QSettings& settings);
    void ResetCustomization();
    void ShowCommandShortcut(int id);

    CBrimbleDoc& document_;
    CDocManager& docManager_;
    CPrompt& prompt_;
    int appLook_ = kDefaultLook;
    // The Office 2007 variant a look id outside the table falls back to.
    int office2007Look_ = 215;
    int appliedLook_ = 0;

    QSplitter* splitter_ = nullptr;
    CLeftView* leftPane_ = nullptr;
    CBrimbleView* rightPane_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    CImageStatusBar* statusBar_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QAction* recentSeparator_ = nullptr;
    QList<QAction*> recentActions_;
    QActionGroup* viewStyleGroup_ = nullptr;
    QActionGroup* lookGroup_ = nullptr;
    QHash<int, QAction*> actions_;
    QByteArray defaultState_;
    QPointer<CCustomizeDlg> customizeDlg_;
    QList<QToolBar*> userToolBars_;
    QHash<int, QList<QKeySequence>> defaultShortcuts_;
    QHash<int, QIcon> ownIcons_;
    QHash<int, int> commandImages_;
    QList<QIcon> userImages_;
    CToolBarEditor* toolBarEditor_ = nullptr;
    CProgressWork* progressWork_ = nullptr;
    QList<QPointer<QAction>> busyDisabled_;
    QPointer<QWidget> busyFocus_;
    // The user asked to close while work ran; the window closes once it ended.
    bool closeAfterWork_ = false;
};
