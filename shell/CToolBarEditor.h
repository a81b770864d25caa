// Editing the toolbars while the Customize dialog is open: a command dragged
// from the dialog's list and dropped on a toolbar gets a button there, a button
// dragged to another place or toolbar moves there, and a button dropped outside
// every toolbar is removed. While active, pressing a button does not run its
// command.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class CMainFrame;
class QMimeData;
class QPoint;
class QToolBar;

class CToolBarEditor : public QObject {
    Q_OBJECT

public:
    // The MIME type carrying a command id in drags.
    static const char* const kCommandMimeType;

    // `frame` is not owned and is the parent.
    explicit CToolBarEditor(CMainFrame& frame);

    void SetActive(bool active);
    bool IsActive() const { return active_; }
    // Starts editing a toolbar made while active.
    void Watch(QToolBar* toolBar);

    static QMimeData* CommandData(int id);
    // The command a drag carries, or 0.
    static int CommandOf(const QMimeData* data);
    // Where a drop at `position` (in the toolbar's coordinates) puts a button:
    // before the button under it, or after it when on its far half; -1 at the end.
    static int DropPosition(const QToolBar* toolBar, const QPoint& position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolBar* ToolBarOf(QObject* watched) const;
    void DragButton(QToolBar* toolBar, QWidget* button);

    CMainFrame& frame_;
    bool active_ = false;
    QList<QPointer<QToolBar>> watched_;
    QPointer<QWidget> pressedButton_;
    QPointer<QToolBar> lastDropTarget_;
};
