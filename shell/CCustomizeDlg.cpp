/*
 * Lets the user change toolbars, shortcut keys and button images on three tabbed pages. The dialog
 * keeps no settings of its own: its handlers have the main frame make a change at once, and the
 * widgets are then brought up to date from the frame. Refresh does this for the whole dialog when
 * it is built and each time it is shown. While refreshing_ is set, FillCommands and OnBarChanged
 * return at once, so that changes made by code are not taken for the user's. The frame is in
 * customizing mode while the dialog is shown.
 */
#include "shell/CCustomizeDlg.h"

#include "shell/CImageStatusBar.h"
#include "shell/CMainFrame.h"
#include "shell/CToolBarEditor.h"
#include "ui/CPrompt.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Where a command's item keeps its id. Both the selection and the drag read it from here, not from
// the text shown.
constexpr int kIdRole = Qt::UserRole + 1;

// The command list of the Commands page: its items are dragged as commands.
class CCommandList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    // Replaces the list's standard item type, so that a drop target can tell a command from any
    // other dragged list item.
    QStringList mimeTypes() const override {
        return {QString::fromLatin1(CToolBarEditor::kCommandMimeType)};
    }
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override {
        // Carries the first item only. Null data for an empty list means that no drag starts.
        return items.isEmpty() ? nullptr
                               : CToolBarEditor::CommandData(items.first()->data(kIdRole).toInt());
    }
    // A command dragged onto a toolbar is a copy: the list would drop an item
    // that a target took as moved.
    void startDrag(Qt::DropActions) override { QListWidget::startDrag(Qt::CopyAction); }
};

// What Restore Default Layout puts back, said before it does.
const char* const kRestoreQuestion =
    "Restore the default layout?\n\nThe toolbar gets its default buttons, the toolbars you "
    "made are deleted, every shortcut key and button image goes back to its default, both "
    "bars are shown, and the panes, the file list's columns and its view mode are reset.";

// The buddy receives the focus when the label's Alt key is pressed, so it must exist before its
// label is made.
QLabel* BuddyLabel(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

CCustomizeDlg::CCustomizeDlg(CMainFrame& frame)
    : QDialog(&frame), frame_(frame), tabs_(new QTabWidget(this)) {
    setObjectName(QStringLiteral("CustomizeDialog"));
    setWindowTitle(QStringLiteral("Customize"));
    tabs_->addTab(CreateCommandsPage(), QStringLiteral("&Commands"));
    tabs_->addTab(CreateToolBarsPage(), QStringLiteral("&Toolbars"));
    tabs_->addTab(CreateKeyboardPage(), QStringLiteral("&Keyboard"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The button box reports its Close button as a rejection, so this is the signal that closes
    // the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
    // Must follow the three Create calls, since it fills widgets of every page.
    Refresh();
}

// Selection flows one way on this page: the category fills the command list, and the current
// command sets the description and the image box.
QWidget* CCustomizeDlg::CreateCommandsPage() {
    auto* page = new QWidget(this);
    categories_ = new QListWidget(page);
    commands_ = new CCommandList(page);
    commands_->setDragEnabled(true);
    // The list gives commands out and accepts no drops.
    commands_->setDragDropMode(QAbstractItemView::DragOnly);
    commands_->setDefaultDropAction(Qt::CopyAction);
    description_ = new QLabel(page);
    description_->setWordWrap(true);
    imageBox_ = new QComboBox(page);

    auto* layout = new QGridLayout(page);
    layout->addWidget(BuddyLabel(QStringLiteral("C&ategories:"), categories_, page), 0, 0);
    layout->addWidget(BuddyLabel(QStringLiteral("Co&mmands:"), commands_, page), 0, 1);
    layout->addWidget(categories_, 1, 0);
    layout->addWidget(commands_, 1, 1);
    layout->addWidget(
        new QLabel(QStringLiteral("Select a category, then drag a command onto a toolbar. "
                                  "Drag a button off a toolbar to remove it."),
                   page),
        2, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Description:"), page), 3, 0);
    layout->addWidget(description_, 3, 1);
    layout->addWidget(BuddyLabel(QStringLiteral("Button &image:"), imageBox_, page), 4, 0);
    layout->addWidget(imageBox_, 4, 1);

    connect(categories_, &QListWidget::currentRowChanged, this,
            [this](int row) { FillCommands(commands_, row); });
    // Also runs when the list is emptied. The id is then 0, and without an action for it the
    // description is cleared.
    connect(commands_, &QListWidget::currentItemChanged, this, [this] {
        const int id = SelectedCommand(commands_);
        const QAction* action = frame_.CommandAction(id);
        description_->setText(action ? action->statusTip() : QString());
        RefreshImage();
    });
    // The activated signal comes only from the user's choice, so RefreshImage can set the index
    // without changing a command's image.
    connect(imageBox_, &QComboBox::activated, this, [this](int index) {
        const int id = SelectedCommand(commands_);
        if (id == 0)
            return;
        // Row 0 is "(Own image)" and becomes -1; "User image 1" in row 1 becomes image 0.
        frame_.SetCommandImage(id, index - 1);
        if (QListWidgetItem* item = commands_->currentItem())
            item->setIcon(frame_.CommandAction(id)->icon());
    });
    return page;
}

// The rows follow the order of frame_.ToolBars(), with the status bar in one more row at the end.
// The handlers turn a row into a bar by that order.
QWidget* CCustomizeDlg::CreateToolBarsPage() {
    auto* page = new QWidget(this);
    bars_ = new QListWidget(page);
    newButton_ = new QPushButton(QStringLiteral("&New..."), page);
    renameButton_ = new QPushButton(QStringLiteral("Re&name..."), page);
    deleteButton_ = new QPushButton(QStringLiteral("&Delete"), page);
    resetButton_ = new QPushButton(QStringLiteral("&Restore Default Layout"), page);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {newButton_, renameButton_, deleteButton_})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(resetButton_);
    auto* layout = new QGridLayout(page);
    layout->addWidget(BuddyLabel(QStringLiteral("T&oolbars:"), bars_, page), 0, 0);
    layout->addWidget(bars_, 1, 0);
    layout->addLayout(buttons, 1, 1);

    connect(bars_, &QListWidget::itemChanged, this, &CCustomizeDlg::OnBarChanged);
    connect(bars_, &QListWidget::currentRowChanged, this, [this] {
        // Only bars the user made can be renamed or deleted. On the status bar's row there is no
        // toolbar, so both buttons are off.
        const bool user = frame_.UserToolBars().contains(SelectedToolBar());
        renameButton_->setEnabled(user);
        deleteButton_->setEnabled(user);
    });
    connect(newButton_, &QPushButton::clicked, this, [this] {
        QToolBar* bar = frame_.CreateUserToolBar();
        // The list needs a row for the new bar before that row can be selected and opened for
        // naming.
        RefreshBars();
        const int row = int(frame_.ToolBars().indexOf(bar));
        bars_->setCurrentRow(row);
        bars_->editItem(bars_->item(row));
    });
    connect(renameButton_, &QPushButton::clicked, this, [this] {
        // Editing works only on items that RefreshBars marked as editable, which are those of the
        // user's own bars.
        if (frame_.UserToolBars().contains(SelectedToolBar()))
            bars_->editItem(bars_->currentItem());
    });
    connect(deleteButton_, &QPushButton::clicked, this, [this] {
        if (frame_.DeleteUserToolBar(SelectedToolBar()))
            RefreshBars();
    });
    connect(resetButton_, &QPushButton::clicked, this, [this] {
        // Any answer but Yes, a closed question included, leaves the layout as it is.
        if (frame_.Prompt().AskWarningYesNo(QString::fromLatin1(kRestoreQuestion)) !=
            CPrompt::Answer::Yes)
            return;
        frame_.RestoreDefaultLayout();
        Refresh();
    });
    // Each item follows its bar, whoever shows or hides it.
    // (visibilityChanged: the toggle action's own signal comes before the change.)
    for (QToolBar* bar : frame_.ToolBars())
        connect(bar, &QToolBar::visibilityChanged, this, &CCustomizeDlg::RefreshBars);
    // The status bar is not among ToolBars(), so the loop above misses it and its row follows its
    // View command.
    if (QAction* statusToggle = frame_.CommandAction(command::ID_VIEW_STATUS_BAR))
        connect(statusToggle, &QAction::toggled, this, &CCustomizeDlg::RefreshBars);
    return page;
}

// The selected command, the selected key and the key typed all lead to RefreshKeys, which alone
// decides the label and which of Assign and Remove are enabled.
QWidget* CCustomizeDlg::CreateKeyboardPage() {
    auto* page = new QWidget(this);
    keyCategories_ = new QComboBox(page);
    keyCommands_ = new QListWidget(page);
    currentKeys_ = new QListWidget(page);
    keyEdit_ = new QKeySequenceEdit(page);
    assignedLabel_ = new QLabel(page);
    assignButton_ = new QPushButton(QStringLiteral("&Assign"), page);
    removeKeyButton_ = new QPushButton(QStringLiteral("&Remove"), page);
    resetKeysButton_ = new QPushButton(QStringLiteral("Reset A&ll"), page);

    auto* layout = new QGridLayout(page);
    layout->addWidget(BuddyLabel(QStringLiteral("C&ategory:"), keyCategories_, page), 0, 0);
    layout->addWidget(keyCategories_, 1, 0);
    layout->addWidget(BuddyLabel(QStringLiteral("Co&mmands:"), keyCommands_, page), 2, 0);
    layout->addWidget(keyCommands_, 3, 0, 4, 1);
    // The command list takes the height the page has, never fewer than a dozen rows.
    layout->setRowStretch(6, 1);
    // Set as a height in pixels, from the font in use, so the dozen rows hold for larger fonts
    // too.
    keyCommands_->setMinimumHeight(12 * keyCommands_->fontMetrics().lineSpacing());
    layout->addWidget(BuddyLabel(QStringLiteral("&Current Keys:"), currentKeys_, page), 0, 1);
    layout->addWidget(currentKeys_, 1, 1, 2, 1);
    layout->addWidget(BuddyLabel(QStringLiteral("&Press New Shortcut Key:"), keyEdit_, page), 3, 1);
    layout->addWidget(keyEdit_, 4, 1);
    layout->addWidget(assignedLabel_, 5, 1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {assignButton_, removeKeyButton_, resetKeysButton_})
        buttons->addWidget(button);
    buttons->addStretch(1);
    layout->addLayout(buttons, 1, 2, 6, 1);

    connect(keyCategories_, &QComboBox::currentIndexChanged, this,
            [this](int index) { FillCommands(keyCommands_, index); });
    connect(keyCommands_, &QListWidget::currentItemChanged, this, &CCustomizeDlg::RefreshKeys);
    connect(currentKeys_, &QListWidget::currentRowChanged, this, &CCustomizeDlg::RefreshKeys);
    connect(keyEdit_, &QKeySequenceEdit::keySequenceChanged, this, &CCustomizeDlg::RefreshKeys);
    connect(assignButton_, &QPushButton::clicked, this, [this] {
        // The field can record several combinations in a row. Only the first is used: Ctrl+K,
        // Ctrl+C becomes Ctrl+K.
        const QKeySequence key = keyEdit_->keySequence();
        const int id = SelectedCommand(keyCommands_);
        if (id == 0 || key.isEmpty())
            return;
        // One key combination per shortcut, as the menus show them.
        const QKeySequence combination(key[0]);
        const int owner = frame_.CommandOfShortcut(combination);
        // "Extract..." reads as "Extract" inside a sentence.
        auto named = [this](int command) {
            QString name = frame_.CommandName(command);
            if (name.endsWith(QStringLiteral("...")))
                name.chop(3);
            return name;
        };
        // Nothing is asked when the key is free (owner 0) or already belongs to this command. Any
        // answer but Yes keeps the owner and leaves the typed key in the field. The texts go into
        // one arg call, so a "%" in a key or name is not taken for a place marker.
        if (owner != 0 && owner != id &&
            frame_.Prompt().AskYesNo(
                QStringLiteral("%1 is the shortcut of %2.\n\nTake it from %2 and give it to %3?")
                    .arg(combination.toString(QKeySequence::NativeText), named(owner),
                         named(id))) != CPrompt::Answer::Yes)
            return;
        frame_.AssignShortcut(id, combination);
        keyEdit_->clear();
        RefreshKeys();
    });
    connect(removeKeyButton_, &QPushButton::clicked, this, [this] {
        const int id = SelectedCommand(keyCommands_);
        const QListWidgetItem* item = currentKeys_->currentItem();
        if (id == 0 || !item)
            return;
        // Works on a copy of the command's keys and hands the whole remaining list back, so its
        // other shortcuts are kept.
        QList<QKeySequence> keys = frame_.CommandAction(id)->shortcuts();
        // The item's text is read back in the same native form in which RefreshKeys wrote it; the
        // two formats must stay the same for the key to be found.
        keys.removeAll(QKeySequence(item->text(), QKeySequence::NativeText));
        frame_.SetCommandShortcuts(id, keys);
        RefreshKeys();
    });
    connect(resetKeysButton_, &QPushButton::clicked, this, [this] {
        frame_.ResetShortcuts();
        RefreshKeys();
    });
    return page;
}

// Reloads everything from the frame but keeps both categories by row. Clearing and filling the
// lists sends selection signals, which FillCommands ignores until refreshing_ is off again.
void CCustomizeDlg::Refresh() {
    refreshing_ = true;
    const QList<CMainFrame::CommandCategory> categories = frame_.CommandCategories();
    // With nothing selected yet the row is -1, which becomes the first category.
    const int category = std::max(int(categories_->currentRow()), 0);
    const int keyCategory = std::max(keyCategories_->currentIndex(), 0);
    categories_->clear();
    keyCategories_->clear();
    for (const CMainFrame::CommandCategory& entry : categories) {
        categories_->addItem(entry.name);
        keyCategories_->addItem(entry.name);
    }
    refreshing_ = false;
    // Keeps the row inside a list that has become shorter: row 5 of now four categories becomes 3.
    // With no categories it is -1, which FillCommands answers with an empty list.
    categories_->setCurrentRow(std::min(category, int(categories.size()) - 1));
    keyCategories_->setCurrentIndex(std::min(keyCategory, int(categories.size()) - 1));
    // The lists are filled directly because selecting a row that is already current sends no
    // signal. The combo box, for one, selects its first item by itself while refreshing_ is still
    // on.
    FillCommands(commands_, categories_->currentRow());
    FillCommands(keyCommands_, keyCategories_->currentIndex());
    RefreshBars();
    RefreshImage();
}

// Serves the Commands and the Keyboard page alike. The command that was selected stays so if the
// new category has it too; otherwise the first one is taken. A category out of range leaves the
// list empty.
void CCustomizeDlg::FillCommands(QListWidget* list, int category) {
    if (refreshing_)
        return;
    const QList<CMainFrame::CommandCategory> categories = frame_.CommandCategories();
    // Read before clear(), which deletes the item holding the id.
    const int current = SelectedCommand(list);
    list->clear();
    if (category < 0 || category >= categories.size())
        return;
    // A command without an image gets an empty one, so that every name starts
    // at the same place.
    const int side = list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list);
    list->setIconSize(QSize(side, side));
    QPixmap blank(side, side);
    blank.fill(Qt::transparent);
    for (int id : categories.at(category).ids) {
        auto* item = new QListWidgetItem(frame_.CommandName(id), list);
        const QAction* action = frame_.CommandAction(id);
        item->setIcon(action && !action->icon().isNull() ? action->icon() : QIcon(blank));
        // The id goes in before the item can become current, because the handlers of that signal
        // read it at once.
        item->setData(kIdRole, id);
        if (id == current)
            list->setCurrentItem(item);
    }
    // A list with commands in it should not be left without a current one, as the buttons and the
    // image box work on that command.
    if (!list->currentItem() && list->count() > 0)
        list->setCurrentRow(0);
}

void CCustomizeDlg::RefreshBars() {
    const QList<QToolBar*> toolBars = frame_.ToolBars();
    refreshing_ = true;
    // One row per toolbar and one for the status bar: three toolbars match four rows. Any other
    // count means that a bar came or went, or that the list is still empty, and it is built anew.
    if (bars_->count() == toolBars.size() + 1) {
        // The same bars: only their marks and names change, so an item whose
        // change led here is not deleted under its own signal.
        for (int row = 0; row < toolBars.size(); ++row) {
            bars_->item(row)->setText(toolBars.at(row)->windowTitle());
            // isHidden() tells whether the bar itself was hidden. isVisible() would also be false
            // for a shown bar whose window is not on screen, and the mark would be wrong.
            bars_->item(row)->setCheckState(toolBars.at(row)->isHidden() ? Qt::Unchecked
                                                                         : Qt::Checked);
        }
        bars_->item(int(toolBars.size()))
            ->setCheckState(frame_.GetStatusBar()->isHidden() ? Qt::Unchecked : Qt::Checked);
        refreshing_ = false;
        return;
    }
    const int row = bars_->currentRow();
    bars_->clear();
    for (const QToolBar* bar : toolBars) {
        auto* item = new QListWidgetItem(bar->windowTitle(), bars_);
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
        // Fixed bars and the status bar get no editable flag, so their names cannot be typed over
        // in the list.
        if (frame_.UserToolBars().contains(bar))
            flags |= Qt::ItemIsEditable;
        item->setFlags(flags);
        item->setCheckState(bar->isHidden() ? Qt::Unchecked : Qt::Checked);
    }
    auto* status = new QListWidgetItem(QStringLiteral("Status Bar"), bars_);
    status->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    status->setCheckState(frame_.GetStatusBar()->isHidden() ? Qt::Unchecked : Qt::Checked);
    // Setting flags and marks sends itemChanged, so the guard is lifted only after the last item
    // is complete.
    refreshing_ = false;
    // No selection (-1) becomes the first row, and a row past the end becomes the last. The status
    // bar's row is there in any case, so the upper bound is at least 0.
    bars_->setCurrentRow(std::clamp(row, 0, bars_->count() - 1));
    // Toolbars made since the dialog was built are followed too.
    for (QToolBar* bar : toolBars)
        connect(bar, &QToolBar::visibilityChanged, this, &CCustomizeDlg::RefreshBars,
                Qt::UniqueConnection);
}

// One signal reports a new mark and a new name alike. Both are compared with the bar itself, and
// only what differs is passed on.
void CCustomizeDlg::OnBarChanged(QListWidgetItem* item) {
    if (refreshing_ || !item)
        return;
    const int row = bars_->row(item);
    const QList<QToolBar*> toolBars = frame_.ToolBars();
    const bool checked = item->checkState() == Qt::Checked;
    if (row == toolBars.size()) {
        QAction* toggle = frame_.CommandAction(command::ID_VIEW_STATUS_BAR);
        // Triggering flips the state, so it must happen only when mark and command disagree;
        // otherwise a tick would hide the bar it asks for.
        if (toggle->isChecked() != checked)
            toggle->trigger();
        return;
    }
    QToolBar* bar = toolBars.value(row);
    if (!bar)
        return;
    const QString name = item->text();
    if (name != bar->windowTitle() && !frame_.RenameUserToolBar(bar, name)) {
        // An empty or fixed name is refused: the item shows the name kept.
        refreshing_ = true;
        // Setting the text changes the item again; without the guard this method would be called
        // from within itself.
        item->setText(bar->windowTitle());
        refreshing_ = false;
    }
    // Equal values mean a disagreement: hidden though checked, or shown though unchecked. The
    // bar's own toggle action is used, so everything tied to that action stays in step.
    if (bar->isHidden() == checked)
        bar->toggleViewAction()->trigger();
}

// Null when nothing is selected or the status bar's row is, since value() returns a default for an
// index outside the list.
QToolBar* CCustomizeDlg::SelectedToolBar() const {
    return frame_.ToolBars().value(bars_->currentRow());
}

// 0 stands for no selection, and the callers test for it.
int CCustomizeDlg::SelectedCommand(const QListWidget* list) const {
    const QListWidgetItem* item = list ? list->currentItem() : nullptr;
    return item ? item->data(kIdRole).toInt() : 0;
}

void CCustomizeDlg::RefreshImage() {
    imageBox_->clear();
    imageBox_->addItem(QStringLiteral("(Own image)"));
    const QList<QIcon>& images = frame_.UserImages();
    for (int index = 0; index < images.size(); ++index)
        imageBox_->addItem(images.at(index), QStringLiteral("User image %1").arg(index + 1));
    const int id = SelectedCommand(commands_);
    // There is nothing to choose without user images or without a command.
    imageBox_->setEnabled(!images.isEmpty() && id != 0);
    // The reverse of the step in the image box's handler: image 0 is shown in row 1, and -1 in row
    // 0.
    imageBox_->setCurrentIndex(id == 0 ? 0 : frame_.CommandImage(id) + 1);
}

// Shows the selected command's keys, tells who owns the typed key, and sets the Assign and Remove
// buttons to match.
void CCustomizeDlg::RefreshKeys() {
    const int id = SelectedCommand(keyCommands_);
    const QAction* action = frame_.CommandAction(id);
    const int keyRow = currentKeys_->currentRow();
    // The list's row change is connected to this very method, so with signals on it would call
    // itself while the list is half filled.
    currentKeys_->blockSignals(true);
    currentKeys_->clear();
    if (action) {
        for (const QKeySequence& key : action->shortcuts())
            currentKeys_->addItem(key.toString(QKeySequence::NativeText));
    }
    // After the last of three keys is removed, row 2 becomes 1. An emptied list gives -1, no
    // selection, which turns Remove off below.
    currentKeys_->setCurrentRow(std::min(keyRow, currentKeys_->count() - 1));
    currentKeys_->blockSignals(false);

    const QKeySequence key = keyEdit_->keySequence();
    // An empty sequence has no first combination to look up, so it is tested first.
    const int owner = key.isEmpty() ? 0 : frame_.CommandOfShortcut(QKeySequence(key[0]));
    assignedLabel_->setText(
        key.isEmpty() ? QString()
        : owner == 0  ? QStringLiteral("Currently unassigned")
                      : QStringLiteral("Currently assigned to: %1").arg(frame_.CommandName(owner)));
    // Assign needs a command, a typed key, and a key that is not already this command's. A key
    // owned by another command is allowed, since the click then asks first.
    assignButton_->setEnabled(action && !key.isEmpty() && owner != id);
    removeKeyButton_->setEnabled(action && currentKeys_->currentItem());
}

void CCustomizeDlg::showEvent(QShowEvent* event) {
    // Bars, keys or images may have changed while the dialog was hidden, so all pages are reloaded
    // before it appears.
    Refresh();
    frame_.SetCustomizing(true);
    QDialog::showEvent(event);
}

void CCustomizeDlg::hideEvent(QHideEvent* event) {
    // Ending the mode here covers the Close button, Escape and the window's own close box alike,
    // as each of them hides the dialog.
    frame_.SetCustomizing(false);
    QDialog::hideEvent(event);
}
