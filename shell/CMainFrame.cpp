/*
 * Ties the window to the document and to the manager that opens and saves it: user actions go down
 * as calls, and changes come back as signals that refresh the title, the undo texts and the panes.
 * The constructor builds the widgets before it connects them, and the destructor cuts the links
 * while the members still exist. Work in progress locks the window: OnBusyChanged disables actions
 * and panes and gives them back, and closeEvent postpones a close until the work is over. Images
 * dropped on the frame or on a pane end in CDocManager::OpenDocumentFile.
 */
#include "shell/CMainFrame.h"

#include "document/CBrimbleDoc.h"
#include "engine/fat/disk_layout.h"
#include "shell/CCustomizeDlg.h"
#include "shell/CDocManager.h"
#include "shell/CImageStatusBar.h"
#include "ui/CBrimbleView.h"
#include "ui/CLeftView.h"
#include "ui/CProgressWork.h"
#include "ui/CPrompt.h"
#include "ui/CommandIds.h"
#include "ui/DroppedPaths.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QMenu>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUndoGroup>
#include <QUndoStack>

#include <algorithm>

using namespace command;

namespace {

const QString kLookKey = QStringLiteral("Workspace/ApplicationLook");

// Relies on the image commands having consecutive ids from adding files to defragmenting; a new
// one numbered outside that range would not reach the view through OnCmdMsg. Select All is tested
// by itself.
bool IsImageCommand(int id) {
    return (id >= ID_IMAGE_ADD_FILES && id <= ID_IMAGE_DEFRAGMENT) || id == ID_EDIT_SELECT_ALL;
}

} // namespace

CMainFrame::CMainFrame(CBrimbleDoc& document, CDocManager& docManager, CPrompt& prompt,
                       QWidget* parent)
    : QMainWindow(parent), document_(document), docManager_(docManager), prompt_(prompt) {
    setObjectName(QStringLiteral("MainFrame"));
    setAcceptDrops(true);
    appLook_ = QSettings().value(kLookKey, kDefaultLook).toInt();

    CreateClient();
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    OnApplicationLook(appLook_);
    RestoreWorkspace();
    ConnectUndoStack();
    UpdateMinimumSize();

    setWindowTitle(docManager_.FrameTitle());
    connect(&docManager_, &CDocManager::titleChanged, this,
            [this] { setWindowTitle(docManager_.FrameTitle()); });
    connect(&docManager_, &CDocManager::recentFilesChanged, this,
            &CMainFrame::RebuildRecentFileMenu);
    connect(rightPane_, &CBrimbleView::openDroppedImageRequested, this,
            &CMainFrame::PostOpenDroppedImage);
    connect(leftPane_, &CLeftView::openDroppedImageRequested, this,
            &CMainFrame::PostOpenDroppedImage);
    leftPane_->SetFeedback(&prompt_);
    // A disk that opens with a doubtful layout value says so once, in pane 0.
    connect(&document_, &CBrimbleDoc::initialUpdate, this, [this] {
        // A message shown without a timeout stays until it is replaced, so a disk with nothing to
        // warn about must clear the warning left by the disk before.
        const std::u16string warning = kestrine::mediaByteWarning(*document_.image.format);
        if (warning.empty())
            statusBar_->clearMessage();
        else
            statusBar_->showMessage(QString::fromStdU16String(warning));
        // After the window is shown and laid out: an image named at start opens first.
        QTimer::singleShot(0, this, &CMainFrame::ShowPartitionNames);
    });
    connect(rightPane_, &CBrimbleView::statusRefreshRequested, this, [this] {
        UpdateDiskStatus();
        UpdateCommandUi();
    });
    progressWork_ = new CProgressWork(this, this);
    document_.SetWorkRunner(progressWork_);
    connect(&document_, &CBrimbleDoc::busyChanged, this, &CMainFrame::OnBusyChanged);
    UpdateCommandUi();
}

CMainFrame::~CMainFrame() {
    // The dialog reaches into the frame while it closes; the frame's members
    // are gone by the time QWidget deletes its children.
    delete customizeDlg_.data();
    // The views outlive this object's own members while QWidget deletes them;
    // their refresh requests must not reach a half-destroyed frame.
    rightPane_->disconnect(this);
    leftPane_->disconnect(this);
    docManager_.disconnect(this);
    document_.disconnect(this);
    document_.UndoGroup().disconnect(this);
    // The document lives on after the frame, while the runner is a child about to be deleted with
    // it.
    document_.SetWorkRunner(nullptr);
}

void CMainFrame::ConnectUndoStack() {
    // The group follows the stack of the current partition.
    QUndoGroup& group = document_.UndoGroup();
    connect(actions_.value(ID_EDIT_UNDO), &QAction::triggered, &group, &QUndoGroup::undo);
    connect(actions_.value(ID_EDIT_REDO), &QAction::triggered, &group, &QUndoGroup::redo);
    connect(&group, &QUndoGroup::indexChanged, this, &CMainFrame::UpdateUndoActions);
    connect(&group, &QUndoGroup::cleanChanged, this, &CMainFrame::UpdateUndoActions);
    connect(&group, &QUndoGroup::activeStackChanged, this, &CMainFrame::UpdateUndoActions);
    connect(&document_, &CBrimbleDoc::modifiedChanged, this, &QWidget::setWindowModified);
    setWindowModified(document_.IsModified());
    UpdateUndoActions();
}

// Names the next change in both commands: for a change called "Delete A.TXT" the menu text is
// "&Undo Delete A.TXT" and the tooltip the same without the mnemonic mark. With nothing to undo,
// or a change without a name, the bare verb is left.
void CMainFrame::UpdateUndoActions() {
    const QUndoStack& stack = document_.UndoStack();
    struct Side {
        int id;
        const char* verb;
        bool possible;
        QString change;
    };
    for (const Side& side : {Side{ID_EDIT_UNDO, "Undo", stack.canUndo(), stack.undoText()},
                             Side{ID_EDIT_REDO, "Redo", stack.canRedo(), stack.redoText()}}) {
        QAction* action = actions_.value(side.id);
        if (!action)
            continue;
        const QString verb = QLatin1String(side.verb);
        const QString named =
            side.possible && !side.change.isEmpty() ? verb + QLatin1Char(' ') + side.change : verb;
        action->setEnabled(side.possible);
        action->setText(QLatin1Char('&') + named);
        action->setToolTip(named);
    }
}

void CMainFrame::CreateClient() {
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("Splitter"));
    splitter_->setChildrenCollapsible(false);
    leftPane_ = new CLeftView(document_, splitter_);
    rightPane_ = new CBrimbleView(document_, prompt_, splitter_);
    splitter_->addWidget(leftPane_);
    splitter_->addWidget(rightPane_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes(DefaultSplitterSizes());
    setCentralWidget(splitter_);
    // Either pane keeps a few rows and a short name's width when the window is
    // made as small as it goes.
    const int rowHeight = rightPane_->fontMetrics().height() + 6;
    leftPane_->setMinimumSize(
        leftPane_->fontMetrics().horizontalAdvance(QStringLiteral("ABCDEFGH")) + 60, 8 * rowHeight);
    rightPane_->setMinimumSize(
        rightPane_->fontMetrics().horizontalAdvance(QStringLiteral("ABCDEFGH.IJK")) + 120,
        8 * rowHeight);
    rightPane_->setFocus(Qt::OtherFocusReason);
}

// True only when the view took the command. An id that is no image command, a missing view or a
// command the view does not have gives false, so the caller can tell it was not handled.
bool CMainFrame::OnCmdMsg(int id) {
    if (IsImageCommand(id)) {
        CBrimbleView* view = GetRightPane();
        if (view && view->HasCommand(id)) {
            view->OnCommand(id);
            return true;
        }
    }
    return false;
}

void CMainFrame::OnViewStyle(int id) {
    CBrimbleView* view = GetRightPane();
    if (!view)
        return;
    switch (id) {
    case ID_VIEW_SMALLICON:
        view->SetViewMode(CBrimbleView::ViewMode::SmallIcons);
        break;
    case ID_VIEW_LARGEICON:
        view->SetViewMode(CBrimbleView::ViewMode::LargeIcons);
        break;
    case ID_VIEW_LIST:
        view->SetViewMode(CBrimbleView::ViewMode::List);
        break;
    case ID_VIEW_DETAILS:
        view->SetViewMode(CBrimbleView::ViewMode::Details);
        break;
    case ID_VIEW_LINEUP:
        view->Arrange();
        break;
    default:
        break;
    }
    UpdateCommandUi();
}

// Queued, so the drop handler that sent the signal returns before the save question and the load
// replace what its view is showing. The path is captured by value because the call runs later; Qt
// discards the call if the frame is destroyed first.
void CMainFrame::PostOpenDroppedImage(const QString& path) {
    QMetaObject::invokeMethod(
        this, [this, path] { OnOpenDroppedImage(path); }, Qt::QueuedConnection);
}

void CMainFrame::OnOpenDroppedImage(const QString& path) {
    if (!path.isEmpty())
        docManager_.OpenDocumentFile(path);
}

void CMainFrame::ShowPartitionNames() {
    if (document_.Partitions().empty())
        return;
    // The tree is sized for 8.3 names; partition names are longer. It widens
    // to show them whole, up to a third of the window, and never narrows.
    int wanted = 0;
    for (int i = 0; i < leftPane_->topLevelItemCount(); ++i)
        wanted = std::max(wanted, leftPane_->fontMetrics().horizontalAdvance(
                                      leftPane_->topLevelItem(i)->text(0)));
    const int icon = leftPane_->style()->pixelMetric(QStyle::PM_SmallIconSize);
    const int indentation = leftPane_->style()->pixelMetric(QStyle::PM_TreeViewIndentation);
    wanted += icon + indentation + 24;
    QList<int> sizes = splitter_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // With names 280 wide, an icon of 16 and an indentation of 20, wanted is 340. In a splitter of
    // 900 a third is 300, so a tree of 200 grows to 300 and the right pane gets 600; a tree
    // already at 320 is left alone.
    const int left = std::min(wanted, total / 3);
    if (sizes.size() == 2 && left > sizes[0]) {
        sizes = {left, total - left};
        splitter_->setSizes(sizes);
    }
}

void CMainFrame::MoveToNextPane() {
    if (leftPane_->hasFocus())
        rightPane_->setFocus(Qt::TabFocusReason);
    else
        leftPane_->setFocus(Qt::TabFocusReason);
}

// Locks the window while the document works and unlocks it afterwards. Only actions that were
// enabled are noted in busyDisabled_, so the end of the work does not switch on one that was
// disabled before it.
void CMainFrame::OnBusyChanged(bool busy) {
    if (busy) {
        // Read before the splitter is disabled, since a disabled pane loses the focus.
        busyFocus_ = QApplication::focusWidget();
        QList<QAction*> all = actions_.values();
        all += recentActions_;
        for (QAction* action : all) {
            if (action && action->isEnabled()) {
                action->setEnabled(false);
                busyDisabled_.append(action);
            }
        }
        splitter_->setEnabled(false);
        return;
    }
    splitter_->setEnabled(true);
    for (const QPointer<QAction>& action : std::as_const(busyDisabled_)) {
        if (action)
            action->setEnabled(true);
    }
    busyDisabled_.clear();
    // The panes must be enabled again by now to accept the focus; a widget outside this window is
    // not touched.
    if (busyFocus_ && isAncestorOf(busyFocus_))
        busyFocus_->setFocus(Qt::OtherFocusReason);
    // The loop above gave back the state from before the work; this brings it up to what the work
    // has changed.
    UpdateCommandUi();
    if (closeAfterWork_) {
        closeAfterWork_ = false;
        // Once the caller of the work has seen it end.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

// Refuses a close while work runs and repeats it later: closeAfterWork_ makes OnBusyChanged
// schedule another close(), and that event finds the work ended and goes on to the save question.
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (document_.IsBusy()) {
        event->ignore();
        if (closeAfterWork_)
            return;
        // Work that cannot be stopped (opening) is short: the window closes
        // after it. Other work is stopped first, which leaves the image and
        // the document as they were, if the user agrees.
        if (progressWork_->IsCancellable() &&
            prompt_.AskYesNo(QStringLiteral("Kestrine is still working on %1.\n\nStop the work "
                                            "and close the window?")
                                 .arg(document_.GetTitle())) != CPrompt::Answer::Yes)
            return;
        progressWork_->CancelRunning();
        closeAfterWork_ = true;
        return;
    }
    // False covers a cancelled question and a failed save; the window stays open in both, and the
    // workspace is stored only on a close that goes through.
    if (!docManager_.SaveModified()) {
        event->ignore();
        return;
    }
    SaveWorkspace();
    event->accept();
}

// Keeps to one dialog: closing deletes it and nulls the guarded pointer, so the next call makes a
// new one, while a call with it open brings it forward.
void CMainFrame::OnViewCustomize() {
    if (!customizeDlg_) {
        customizeDlg_ = new CCustomizeDlg(*this);
        customizeDlg_->setAttribute(Qt::WA_DeleteOnClose);
    }
    customizeDlg_->show();
    customizeDlg_->raise();
    customizeDlg_->activateWindow();
}

QMenu* CMainFrame::createPopupMenu() {
    QMenu* menu = QMainWindow::createPopupMenu();
    // The base class gives null when there is no toolbar or dock to list; Customize is offered
    // even then.
    if (!menu)
        menu = new QMenu(this);
    menu->addSeparator();
    menu->addAction(actions_.value(ID_VIEW_CUSTOMIZE));
    return menu;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* event) {
    if (!document_.IsBusy() && droppedpaths::IsAcceptable(event->mimeData())) {
        // Forced to copy, so that the program dragged from does not take the drop for a move and
        // remove its file.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    if (!droppedpaths::IsAcceptable(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    OnDropFiles(event->mimeData());
}

void CMainFrame::OnDropFiles(const QMimeData* dropped) {
    if (document_.IsBusy())
        return;
    const QStringList paths = droppedpaths::LocalPaths(dropped, &prompt_);
    if (paths.isEmpty())
        return;
    activateWindow();
    // Each file replaces the one before, after the save question if that was modified. The results
    // are not looked at, so a failure does not stop the next: of two, the second stays open, or
    // the first if the second cannot be loaded.
    for (const QString& path : paths)
        docManager_.OpenDocumentFile(path);
}

// Null until the dialog is first opened, and again once it has been closed and deleted.
CCustomizeDlg* CMainFrame::CustomizeDialog() const {
    return customizeDlg_.data();
}
