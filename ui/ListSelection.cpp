#include "ui/ListSelection.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QItemSelectionModel>

#include <algorithm>
#include <utility>

using kestrine::DiskEntry;

ListSelection::ListSelection(QItemSelectionModel& selection, std::function<DiskEntry*(int)> entryAt,
                             std::function<int(const DiskEntry*)> rowOf)
    : selection_(selection), entryAt_(std::move(entryAt)), rowOf_(std::move(rowOf)) {}

void ListSelection::OnCurrentChanged(const QModelIndex& current) {
    if (applying_ || !current.isValid())
        return;
    // The item views keep their range start where the current item went
    // without Shift, and leave it alone while Shift extends the range.
    if (!(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) || !anchor_)
        anchor_ = entryAt_(current.row());
}

ListSelection::State ListSelection::Remember() const {
    State state;
    std::vector<int> rows;
    for (const QModelIndex& index : selection_.selectedIndexes()) {
        if (index.column() == 0)
            rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows)
        state.selected.push_back(entryAt_(row));
    const QModelIndex current = selection_.currentIndex();
    if (current.isValid()) {
        state.current = entryAt_(current.row());
        state.currentRow = current.row();
    }
    state.anchor = anchor_;
    return state;
}

void ListSelection::Restore(const State& state, QAbstractItemView& view) {
    const int rowCount = selection_.model()->rowCount();
    int currentRow = rowOf_(state.current);
    // A current item that has gone (an undone addition, a deleted file) leaves
    // the focus where it was, on the row that took its place.
    if (currentRow < 0 && state.currentRow >= 0 && rowCount > 0)
        currentRow = std::min(state.currentRow, rowCount - 1);
    int anchorRow = rowOf_(state.anchor);
    if (anchorRow < 0)
        anchorRow = currentRow;
    Apply(state.selected, currentRow, anchorRow, view);
}

void ListSelection::SelectActedOn(const std::vector<DiskEntry*>& entries, QAbstractItemView& view) {
    int first = -1;
    for (const DiskEntry* entry : entries) {
        first = rowOf_(entry);
        if (first >= 0)
            break;
    }
    Apply(entries, first, first, view);
    if (first >= 0)
        view.scrollTo(selection_.model()->index(first, 0));
}

void ListSelection::Apply(const std::vector<DiskEntry*>& selected, int currentRow, int anchorRow,
                          QAbstractItemView& view) {
    QAbstractItemModel& model = *const_cast<QAbstractItemModel*>(selection_.model());
    const int lastColumn = model.columnCount() - 1;
    applying_ = true;
    // The view's own setCurrentIndex is the one public way to place the anchor
    // it extends Shift ranges from; it selects that row alone, which the
    // selection below then replaces.
    if (anchorRow >= 0)
        view.setCurrentIndex(model.index(anchorRow, 0));
    QItemSelection rows;
    for (const DiskEntry* entry : selected) {
        const int row = rowOf_(entry);
        if (row >= 0)
            rows.select(model.index(row, 0), model.index(row, lastColumn));
    }
    selection_.select(rows, QItemSelectionModel::ClearAndSelect);
    if (currentRow >= 0)
        selection_.setCurrentIndex(model.index(currentRow, 0), QItemSelectionModel::NoUpdate);
    applying_ = false;
    anchor_ = anchorRow >= 0 ? entryAt_(anchorRow) : nullptr;
}
