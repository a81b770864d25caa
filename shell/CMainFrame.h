// The main window: menu bar, Standard toolbar, status bar and a splitter with the
// folder tree on the left and the file list on the right. Commands are QActions
// carrying the original command ids; the image commands go to the file list
// whichever pane has the focus.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>

class CBrimbleDoc;
class CBrimbleView;
class CCustomizeDlg;
class CDocManager;
class CImageStatusBar;
class CLeftView;
class CPrompt;
class QAction;
class QActionGroup;
class QMenu;
class QMimeData;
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
    // Image > Change Format...: asks for a row and moves the image into it.
    void OnImageChangeFormat();
    // Opens a dropped image later, from the event loop, like File > Open.
    void PostOpenDroppedImage(const QString& path);
    void OnOpenDroppedImage(const QString& path);

    // Shows the customization dialog (modeless, one at a time).
    void OnViewCustomize();
    CCustomizeDlg* CustomizeDialog() const;
    // Puts the bars back where a first start has them, all shown.
    void RestoreDefaultLayout();

    // The pane context menu of the bar area: the bars, then "Customize...".
    QMenu* createPopupMenu() override;

    // Opens each dropped local file in turn as the document, as a drop on a
    // part of the window without a handler of its own does.
    void OnDropFiles(const QMimeData* dropped);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Construction, split by concern (MainFrameMenus.cpp, MainFrameLook.cpp).
    QAction* AddCommand(int id, const QString& text);
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void CreateClient();
    void RebuildRecentFileMenu();
    void MoveToNextPane();
    void RestoreWorkspace();
    void SaveWorkspace() const;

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
};
