// The file list's selection across rebuilds. The list is built afresh from the
// tree after every change, and a rebuilt model forgets which rows were
// selected, which one had the focus and where a Shift range starts (the item
// views' anchor). This unit remembers them by entry and puts them back on the
// same entries, or on the entries the user just acted on (a renamed, created or
// added item becomes the one current, selected item and the anchor), so that a
// Shift+click or Shift+arrow after a rebuild extends from where the user was,
// never from the first row.
//
// Entry addresses are only compared, never dereferenced (see CBrimbleView).
#pragma once

#include <QModelIndex>

#include <functional>
#include <vector>

namespace kestrine {
struct DiskEntry;
}

class QAbstractItemView;
class QItemSelectionModel;

class ListSelection {
public:
    // What a rebuild must keep, by entry.
    struct State {
        std::vector<kestrine::DiskEntry*> selected; // in list order
        kestrine::DiskEntry* current = nullptr;
        kestrine::DiskEntry* anchor = nullptr;
        int currentRow = -1; // where the current item was, for when it is gone
    };

    // `entryAt` gives a row's entry (null past the end), `rowOf` an entry's row
    // (-1 when not listed). Neither model nor views are owned.
    ListSelection(QItemSelectionModel& selection, std::function<kestrine::DiskEntry*(int)> entryAt,
                  std::function<int(const kestrine::DiskEntry*)> rowOf);

    // Follows the current item as the item views move their anchor: a change
    // made without Shift starts a new range there. Not while rebuilding.
    void OnCurrentChanged(const QModelIndex& current);

    State Remember() const;
    // Selects what is still listed of `state.selected`, makes its current entry
    // current again (or the row where it was, unselected, when it has gone) and
    // the anchor the view extends a range from. Through `view`, the item view
    // the user works in.
    void Restore(const State& state, QAbstractItemView& view);
    // Makes `entries` (those listed) the whole selection, the first of them the
    // current item and the anchor, scrolled into view.
    void SelectActedOn(const std::vector<kestrine::DiskEntry*>& entries, QAbstractItemView& view);

private:
    void Apply(const std::vector<kestrine::DiskEntry*>& selected, int currentRow, int anchorRow,
               QAbstractItemView& view);

    QItemSelectionModel& selection_;
    std::function<kestrine::DiskEntry*(int)> entryAt_;
    std::function<int(const kestrine::DiskEntry*)> rowOf_;
    kestrine::DiskEntry* anchor_ = nullptr;
    bool applying_ = false;
};
