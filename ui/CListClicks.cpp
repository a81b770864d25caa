/*
 * Watches the events of the list views and turns them into renames, drags, drops, folder opening
 * and context menus on the owning view. A press records the selection as it was, the release
 * decides whether that was a slow second click, and a timer then starts the label edit unless a
 * key, press or double click stops it first. Finished edits come from the delegates, wait in
 * pendingEdit_ and are passed on once. Returning true from the filter keeps an event from the
 * watched widget.
 */
#include "ui/CListClicks.h"

#include "document/CBrimbleDoc.h"
#include "ui/CBrimbleView.h"
#include "ui/CLabelEditDelegate.h"
#include "ui/DroppedPaths.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <utility>

using kestrine::DiskEntry;

// Filters both the view and its viewport, because keys go to the view while mouse and drop events
// go to the viewport.
CListClicks::CListClicks(CBrimbleView& view, std::initializer_list<QAbstractItemView*> views,
                         std::initializer_list<CLabelEditDelegate*> delegates)
    : QObject(&view), view_(view), delegates_(delegates), renameTimer_(new QTimer(this)) {
    for (QAbstractItemView* itemView : views) {
        itemView->installEventFilter(this);
        itemView->viewport()->installEventFilter(this);
    }
    for (CLabelEditDelegate* delegate : delegates) {
        connect(delegate, &CLabelEditDelegate::labelEdited, this,
                [this](int row, const QString& text) {
                    // Keeps the entry rather than the row, since rows may shift before the edit is
                    // processed. Two routes lead to ProcessPendingEdit, the zero timer and
                    // closeEditor; whichever comes first takes the edit and the other finds
                    // nothing.
                    pendingEdit_ = PendingEdit{view_.EntryAt(row), text};
                    // The view closes the editor itself in some paths (a change of
                    // the current item) without the delegate's closeEditor signal.
                    QTimer::singleShot(0, this, &CListClicks::ProcessPendingEdit);
                });
        // Connected after the item view's own slot, so the editor is gone by then.
        connect(delegate, &QAbstractItemDelegate::closeEditor, this,
                &CListClicks::ProcessPendingEdit);
    }
    renameTimer_->setSingleShot(true);
    connect(renameTimer_, &QTimer::timeout, this, &CListClicks::OnSlowSecondClick);
}

// Drops the stored entry pointers together with the timer that would use one of them.
void CListClicks::Forget() {
    pendingEdit_.reset();
    renameTimer_->stop();
    renameEntry_ = nullptr;
}

// Cuts the delegates' signals only; an edit already pending stays until it is processed or Forget
// drops it.
void CListClicks::Detach() {
    for (CLabelEditDelegate* delegate : std::as_const(delegates_))
        delegate->disconnect(this);
}

// Runs from the filter, before the view handles the press, so it sees the selection from before
// this click. With one focused, selected row, pressing that row sets wasOnlySelection; with three
// selected, pressing one of them sets inMultipleSelection; pressing an unselected row sets
// neither.
void CListClicks::OnItemPress(QAbstractItemView* itemView, const QPoint& position) {
    renameTimer_->stop();
    press_.reset();
    const QModelIndex hit = itemView->indexAt(position);
    if (!hit.isValid())
        return;
    const std::vector<int> rows = view_.SelectedRows();
    const bool selected = view_.selection_->isSelected(view_.model_->index(hit.row(), 0));
    // A click that brings the focus back to the list is not the second click of
    // a rename.
    const bool focused = itemView->hasFocus();
    press_ = Press{hit.row(), focused && rows.size() == 1 && selected, rows.size() > 1 && selected};
}

void CListClicks::OnItemRelease(QAbstractItemView* itemView, const QPoint& position,
                                Qt::KeyboardModifiers keys) {
    // Taken and cleared at once, so one press can answer for one release at most, even when the
    // checks below fail.
    const std::optional<Press> press = press_;
    press_.reset();
    if (!press || keys != Qt::NoModifier)
        return;
    const QModelIndex hit = itemView->indexAt(position);
    if (!hit.isValid() || hit.row() != press->row)
        return;
    if (press->inMultipleSelection) {
        // The press kept the selection so that all of it could be dragged; a
        // click without a drag selects the one item.
        view_.selection_->setCurrentIndex(view_.model_->index(hit.row(), 0),
                                          QItemSelectionModel::ClearAndSelect |
                                              QItemSelectionModel::Rows);
    } else if (press->wasOnlySelection) {
        renameEntry_ = view_.EntryAt(hit.row());
        // Waits out the double-click time, so that a double click can still stop the timer and
        // open the item instead.
        renameTimer_->start(QApplication::doubleClickInterval());
    }
}

void CListClicks::OnSlowSecondClick() {
    DiskEntry* entry = renameEntry_;
    renameEntry_ = nullptr;
    const std::vector<int> rows = view_.SelectedRows();
    // Much can change while the timer runs, so everything is checked again: the same entry must
    // still be the only selection and belong to the document, and no edit, menu or modal dialog
    // may be open.
    if (!entry || view_.IsEditingLabel() || rows.size() != 1 ||
        view_.EntryAt(rows.front()) != entry || !view_.GetDocument()->ContainsEntry(entry) ||
        QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return;
    view_.StartLabelEdit();
}

void CListClicks::ProcessPendingEdit() {
    if (!pendingEdit_)
        return;
    const PendingEdit edit = *pendingEdit_;
    // Cleared before the call, so that if OnEndLabelEdit leads back here the same edit is not
    // handled twice. That is also why the edit is copied first.
    pendingEdit_.reset();
    view_.OnEndLabelEdit(view_.RowOf(edit.entry), edit.text);
}

bool CListClicks::eventFilter(QObject* watched, QEvent* event) {
    QAbstractItemView* details = view_.DetailsView();
    QAbstractItemView* icons = view_.IconView();
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        renameTimer_->stop();
        // Keys the name editor leaves unhandled (Return, Insert, F2, page keys)
        // come up through the viewport: they belong to the edit, not the list.
        if (view_.IsEditingLabel())
            return true;
        // A key that reaches the viewport is left to the default handling; only the views
        // themselves act on keys.
        if (watched != details && watched != icons)
            break;
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            view_.OnContextMenu(QPoint(), true);
            return true;
        }
        // Keypad keys carry a modifier of their own and count as plain. The result of OnKeyDown
        // decides whether the view still sees the key.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier)
            return view_.OnKeyDown(key->key());
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        dragStart_.reset();
        renameTimer_->stop();
        press_.reset();
        auto* itemView = qobject_cast<QAbstractItemView*>(watched->parent());
        // For an event on the viewport the parent is the view; for one on the view itself this
        // test fails, so positions are always in viewport coordinates.
        if (itemView && watched == itemView->viewport() && mouse->button() == Qt::LeftButton &&
            itemView->indexAt(mouse->position().toPoint()).isValid()) {
            // Set with modifiers held too, so a Ctrl or Shift press can begin a drag, though it
            // never counts towards a rename.
            dragStart_ = mouse->position().toPoint();
            if (mouse->modifiers() == Qt::NoModifier)
                OnItemPress(itemView, mouse->position().toPoint());
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!dragStart_)
            break;
        // The button was let go without a release arriving here, so the drag start is out of date.
        if (!(mouse->buttons() & Qt::LeftButton)) {
            dragStart_.reset();
            break;
        }
        // While a drag may start, the view must not turn the move into a
        // rubber-band selection.
        if ((mouse->position().toPoint() - *dragStart_).manhattanLength() >=
            QApplication::startDragDistance()) {
            // Both are cleared before the drag begins, so neither later moves nor a later release
            // count as part of this press. With a start distance of 10, a move of 6 across and 4
            // down begins the drag, while 6 and 3 does not.
            dragStart_.reset();
            press_.reset();
            view_.OnBeginDrag();
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        dragStart_.reset();
        auto* itemView = qobject_cast<QAbstractItemView*>(watched->parent());
        if (itemView && watched == itemView->viewport() && mouse->button() == Qt::LeftButton)
            OnItemRelease(itemView, mouse->position().toPoint(), mouse->modifiers());
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Serves both cases, since QDragEnterEvent derives from QDragMoveEvent.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (droppedpaths::IsAcceptable(drag->mimeData())) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    // The view never saw the drag enter, so it is not told of the leave either.
    case QEvent::DragLeave:
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!droppedpaths::IsAcceptable(drop->mimeData())) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        view_.OnDropFiles(drop->mimeData());
        return true;
    }
    case QEvent::MouseButtonDblClick:
        // Never the start of a rename, whatever the first click began.
        renameTimer_->stop();
        // The second press arrives as this event and not as MouseButtonPress, so OnItemPress does
        // not run for it and the release that follows finds no press to act on.
        press_.reset();
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            view_.OpenFocusedFolder();
            return true;
        }
        break;
    case QEvent::ContextMenu: {
        const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        view_.OnContextMenu(menuEvent->globalPos(),
                            menuEvent->reason() == QContextMenuEvent::Keyboard);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
