// The customization dialog of the main window, modeless, with three pages:
// Commands (drag a command onto a toolbar; choose a user image for its button),
// Toolbars (show or hide each bar; make, rename and delete user toolbars;
// Restore Default Layout) and Keyboard (assign and remove shortcut keys). It
// changes the frame directly and keeps no state of its own, so it stays right
// when the bars change elsewhere. While it shows, the toolbars can be edited by
// dragging (CToolBarEditor).
#pragma once

#include <QDialog>

class CMainFrame;
class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;
class QToolBar;

class CCustomizeDlg : public QDialog {
    Q_OBJECT

public:
    // `frame` is not owned and must outlive the dialog (it is its parent).
    explicit CCustomizeDlg(CMainFrame& frame);

    QTabWidget* Tabs() const { return tabs_; }

    QListWidget* CategoryList() const { return categories_; }
    // The commands of the chosen category; each item's data is the command id.
    QListWidget* CommandList() const { return commands_; }
    QComboBox* ImageBox() const { return imageBox_; }

    // One checkable item per bar: the toolbars, then the status bar.
    QListWidget* BarList() const { return bars_; }
    QPushButton* NewButton() const { return newButton_; }
    QPushButton* RenameButton() const { return renameButton_; }
    QPushButton* DeleteButton() const { return deleteButton_; }
    QPushButton* ResetButton() const { return resetButton_; }

    QComboBox* KeyCategoryBox() const { return keyCategories_; }
    QListWidget* KeyCommandList() const { return keyCommands_; }
    QListWidget* CurrentKeyList() const { return currentKeys_; }
    QKeySequenceEdit* KeyEdit() const { return keyEdit_; }
    QLabel* AssignedLabel() const { return assignedLabel_; }
    QPushButton* AssignButton() const { return assignButton_; }
    QPushButton* RemoveKeyButton() const { return removeKeyButton_; }
    QPushButton* ResetKeysButton() const { return resetKeysButton_; }

    // Rebuilds every page from the frame.
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* CreateCommandsPage();
    QWidget* CreateToolBarsPage();
    QWidget* CreateKeyboardPage();
    void FillCommands(QListWidget* list, int category);
    void RefreshBars();
    void RefreshKeys();
    void RefreshImage();
    void OnBarChanged(QListWidgetItem* item);
    QToolBar* SelectedToolBar() const;
    int SelectedCommand(const QListWidget* list) const;

    CMainFrame& frame_;
    bool refreshing_ = false;
    QTabWidget* tabs_;
    QListWidget* categories_ = nullptr;
    QListWidget* commands_ = nullptr;
    QLabel* description_ = nullptr;
    QComboBox* imageBox_ = nullptr;
    QListWidget* bars_ = nullptr;
    QPushButton* newButton_ = nullptr;
    QPushButton* renameButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    QComboBox* keyCategories_ = nullptr;
    QListWidget* keyCommands_ = nullptr;
    QListWidget* currentKeys_ = nullptr;
    QKeySequenceEdit* keyEdit_ = nullptr;
    QLabel* assignedLabel_ = nullptr;
    QPushButton* assignButton_ = nullptr;
    QPushButton* removeKeyButton_ = nullptr;
    QPushButton* resetKeysButton_ = nullptr;
};
