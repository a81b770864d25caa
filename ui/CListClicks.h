// What the mouse and the keyboard do on the file list's two item views, and the
// in-place edit of a name. A plain click selects; a click without a drag on an
// item of a multiple selection selects that item alone (the press kept the
// selection so that all of it could be dragged); a slow second click on the
// one selected item renames it, after a double-click interval in which a
// double-click (which opens a folder) cancels it. A move past the drag
// distance drags the selection out; drops, the context menu and the list's own
// keys go to the view. A finished edit is handed to the view once the editor
// has closed, whichever way it closed.
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <initializer_list>
#include <optional>

namespace kestrine {
struct DiskEntry;
}

class CBrimbleView;
class CLabelEditDelegate;
class QAbstractItemView;
class QTimer;

class CListClicks : public QObject {
    Q_OBJECT

public:
    // Filters the events of `views` and their viewports and takes the edits of
    // `delegates`; `view` must outlive this object, which it owns.
    CListClicks(CBrimbleView& view, std::initializer_list<QAbstractItemView*> views,
                std::initializer_list<CLabelEditDelegate*> delegates);

    // Forgets a pending edit and a pending rename: their entries are gone.
    void Forget();
    // Stops listening to the delegates, whose editors may still commit while
    // the widgets are destroyed.
    void Detach();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnItemPress(QAbstractItemView* itemView, const QPoint& position);
    void OnItemRelease(QAbstractItemView* itemView, const QPoint& position,
                       Qt::KeyboardModifiers keys);
    void OnSlowSecondClick();
    void ProcessPendingEdit();

    CBrimbleView& view_;
    QList<CLabelEditDelegate*> delegates_;

    struct PendingEdit {
        kestrine::DiskEntry* entry;
        QString text;
    };
    std::optional<PendingEdit> pendingEdit_;

    // A left-button press on an item, which may become a drag out.
    std::optional<QPoint> dragStart_;

    // A plain left-button press on an item, until its release decides what the
    // click was: a new single selection, or the slow second click that renames.
    struct Press {
        int row;
        bool wasOnlySelection; // the item was the one selected item before
        bool inMultipleSelection;
    };
    std::optional<Press> press_;
    // Runs out a double-click interval after a click on the one selected item;
    // a double-click meanwhile stops it, so only a slow second click renames.
    QTimer* renameTimer_;
    kestrine::DiskEntry* renameEntry_ = nullptr;
};
