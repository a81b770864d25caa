/*
 * Turns toolbars into drag sources and drop targets by filtering the events of the bars and their
 * child widgets while active. A left press is swallowed and remembered, and the next move with the
 * button held starts a drag carrying the command id. The drop is handled by the receiving bar,
 * which has the frame insert the command and records itself in lastDropTarget_. When the drag
 * ends, DragButton reads that record to decide whether the button must leave its old toolbar.
 */
#include "shell/CToolBarEditor.h"

#include "shell/CMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolBar>

const char* const CToolBarEditor::kCommandMimeType = "application/x-kestrine-command";

CToolBarEditor::CToolBarEditor(CMainFrame& frame) : QObject(&frame), frame_(frame) {}

void CToolBarEditor::SetActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    // The old watch list is undone in both directions; it is empty when editing starts. The
    // guarded pointers turn null for toolbars deleted meanwhile.
    for (const QPointer<QToolBar>& bar : std::as_const(watched_)) {
        if (!bar)
            continue;
        bar->removeEventFilter(this);
        for (QWidget* child : bar->findChildren<QWidget*>())
            child->removeEventFilter(this);
        bar->setAcceptDrops(false);
    }
    watched_.clear();
    if (active) {
        for (QToolBar* bar : frame_.ToolBars())
            Watch(bar);
    }
}

void CToolBarEditor::Watch(QToolBar* toolBar) {
    // Keeps a toolbar from being listed twice, for instance when it is offered both here and by
    // SetActive.
    if (!toolBar || watched_.contains(toolBar))
        return;
    watched_.append(toolBar);
    toolBar->setAcceptDrops(true);
    toolBar->installEventFilter(this);
    // Presses go to the button widgets, not to the bar, so they need the filter as well. Buttons
    // made later get it through ChildAdded.
    for (QWidget* child : toolBar->findChildren<QWidget*>())
        child->installEventFilter(this);
}

QMimeData* CToolBarEditor::CommandData(int id) {
    auto* data = new QMimeData;
    // The id travels as decimal text, 57 as "57". The caller owns the result until a QDrag takes
    // it over.
    data->setData(QString::fromLatin1(kCommandMimeType), QByteArray::number(id));
    return data;
}

int CToolBarEditor::CommandOf(const QMimeData* data) {
    if (!data || !data->hasFormat(QString::fromLatin1(kCommandMimeType)))
        return 0;
    // Data that is not a number also gives 0, the same as no command.
    return data->data(QString::fromLatin1(kCommandMimeType)).toInt();
}

int CToolBarEditor::DropPosition(const QToolBar* toolBar, const QPoint& position) {
    const QList<QAction*> buttons = toolBar->actions();
    for (int index = 0; index < buttons.size(); ++index) {
        const QWidget* button = toolBar->widgetForAction(buttons.at(index));
        if (!button || !button->isVisible())
            continue;
        const QRect area = button->geometry();
        const bool horizontal = toolBar->orientation() == Qt::Horizontal;
        const int start = horizontal ? area.left() : area.top();
        const int middle = horizontal ? area.center().x() : area.center().y();
        const int at = horizontal ? position.x() : position.y();
        if (at < start)
            return index;
        // For a horizontal button from x 40 to 59 the middle is 49: a drop at 45 gives its own
        // index, one at 55 the next, and one at 35, in the gap before it, its own again. Indices
        // count hidden actions too, so they fit the toolbar's action list.
        if (area.contains(position) || at <= (horizontal ? area.right() : area.bottom()))
            return at <= middle ? index : index + 1;
    }
    return -1;
}

QToolBar* CToolBarEditor::ToolBarOf(QObject* watched) const {
    // Climbs from a button to the nearest toolbar around it; a toolbar that is not watched gives
    // null and its events pass untouched.
    for (QObject* object = watched; object; object = object->parent()) {
        if (auto* bar = qobject_cast<QToolBar*>(object))
            return watched_.contains(bar) ? bar : nullptr;
    }
    return nullptr;
}

bool CToolBarEditor::eventFilter(QObject* watched, QEvent* event) {
    if (!active_)
        return false;
    QToolBar* bar = ToolBarOf(watched);
    if (!bar)
        return false;
    switch (event->type()) {
    case QEvent::ChildAdded: {
        // Buttons are made as actions are added; their presses must come here.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* button = qobject_cast<QWidget*>(watched);
        // Returning true keeps the press from the button, so its command does not run. Presses on
        // the bar's own surface pass through.
        if (mouse->button() == Qt::LeftButton && button && button != bar) {
            pressedButton_ = button;
            return true;
        }
        return false;
    }
    case QEvent::MouseMove:
        if (pressedButton_ && watched == pressedButton_ &&
            (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
            QWidget* button = pressedButton_;
            // Cleared before the drag, since DragButton returns only when the drag is over and no
            // press may be pending then.
            pressedButton_ = nullptr;
            DragButton(bar, button);
            return true;
        }
        return pressedButton_ != nullptr;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        if (pressedButton_) {
            pressedButton_ = nullptr;
            return true;
        }
        // Without a pending press, releases and double clicks are still kept from the buttons but
        // reach the bar itself.
        return watched != bar;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (watched == bar && CommandOf(drag->mimeData()) != 0) {
            drag->acceptProposedAction();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const int id = CommandOf(drop->mimeData());
        if (watched != bar || id == 0)
            return false;
        // The position is in the bar's coordinates because just events sent to the bar itself get
        // this far.
        frame_.InsertToolBarCommand(bar, id, DropPosition(bar, drop->position().toPoint()));
        lastDropTarget_ = bar;
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
        return true;
    }
    default:
        return false;
    }
}

void CToolBarEditor::DragButton(QToolBar* toolBar, QWidget* button) {
    QAction* action = nullptr;
    for (QAction* candidate : toolBar->actions()) {
        if (toolBar->widgetForAction(candidate) == button)
            action = candidate;
    }
    // A separator carries no command to drag.
    if (!action || action->isSeparator())
        return;
    const int id = action->data().toInt();
    auto* drag = new QDrag(button);
    drag->setMimeData(CommandData(id));
    drag->setPixmap(button->grab());
    // A drop on a toolbar puts the button there (moving it within its own
    // toolbar); a drop anywhere else takes it off.
    lastDropTarget_ = nullptr;
    // Blocks until the drag ends. The Drop case runs inside this call and sets lastDropTarget_,
    // which is why it is cleared beforehand. After a drop on another toolbar the command has a
    // button in both, and the one here is then removed.
    const Qt::DropAction result = drag->exec(Qt::MoveAction);
    const QPointer<QToolBar> source(toolBar);
    if (!source)
        return;
    // On its own toolbar the drop has moved the button already.
    if (result == Qt::IgnoreAction || lastDropTarget_ != source)
        frame_.RemoveToolBarButton(source, int(source->actions().indexOf(action)));
}
