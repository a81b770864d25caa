/*
 * Lists the children of the document's current folder in one item model, shown by a tree view and
 * an icon view that share one selection model. Each row keeps the address of its entry in column
 * 0; EntryAt and RowOf translate between rows and entries, which is how selection and focus
 * survive a refill or a sort. Document signals lead to FillList, which rebuilds the rows unless
 * the document is busy. User actions go the other way, to the document or out as signals. While
 * rows are being replaced, refilling_ silences the selection slots, as the rows they would look at
 * are incomplete.
 */
#include "ui/CBrimbleView.h"

#include "document/CBrimbleDoc.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/entry_names.h"
#include "ui/CImgDataSource.h"
#include "ui/CLabelEditDelegate.h"
#include "ui/CListClicks.h"
#include "ui/CPrompt.h"
#include "ui/CShellTypeInfo.h"
#include "ui/CommandIds.h"
#include "ui/DroppedPaths.h"
#include "ui/FileListColumns.h"
#include "ui/ListSelection.h"

#include <QApplication>
#include <QDate>
#include <QHeaderView>
#include <QListView>
#include <QLocale>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTime>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

using filelist::Content;
using filelist::kColumnCount;
using filelist::kColumns;
using kestrine::DiskEntry;

namespace {

// Holds the entry's address as a quintptr on the Name item. EntryAt reads it from column 0, so
// Name has to stay the first of kColumns.
constexpr int kEntryRole = Qt::UserRole + 1;

// The ordering of _wcsicmp in the C locale: A-Z folded onto a-z, then by code.
int CompareNoCase(QStringView first, QStringView second) {
    const qsizetype length = std::min(first.size(), second.size());
    // The direction of the fold matters for the characters between Z and a: '_' sorts before the
    // letters here and would sort after them if they were folded to upper case. Letters outside
    // ASCII are not folded.
    auto fold = [](char16_t c) -> char16_t {
        return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
    };
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t a = fold(first[i].unicode());
        const char16_t b = fold(second[i].unicode());
        if (a != b)
            return a < b ? -1 : 1;
    }
    // One text is the start of the other, and the shorter goes first: "AB" before "abc".
    if (first.size() == second.size())
        return 0;
    return first.size() < second.size() ? -1 : 1;
}

// Compares instead of subtracting, since a difference of unsigned sizes would wrap around.
template <typename T> int ThreeWay(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

QString ShownName(const DiskEntry& entry, const kestrine::NamingOptions& naming) {
    return QString::fromStdU16String(kestrine::shownName(entry, naming));
}

// The same lookup EntryRow makes for the Type column, so that sorting by type follows the text on
// screen.
QString TypeNameOf(const DiskEntry& entry, const kestrine::NamingOptions& naming) {
    return CShellTypeInfo::Lookup(ShownName(entry, naming), entry.isFolder).typeName;
}

} // namespace

CBrimbleView::CBrimbleView(CBrimbleDoc& document, CPrompt& prompt, QWidget* parent)
    : QWidget(parent), document_(document), prompt_(prompt),
      model_(new QStandardItemModel(0, kColumnCount, this)), stack_(new QStackedWidget(this)),
      details_(new QTreeView(stack_)), icons_(new QListView(stack_)),
      detailsDelegate_(new CLabelEditDelegate(this)), iconsDelegate_(new CLabelEditDelegate(this)) {
    for (int column = 0; column < kColumnCount; ++column) {
        auto* caption = new QStandardItem(QString::fromLatin1(kColumns[column].caption));
        if (kColumns[column].alignRight)
            caption->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        model_->setHorizontalHeaderItem(column, caption);
    }

    details_->setModel(model_);
    details_->setRootIsDecorated(false);
    details_->setItemsExpandable(false);
    details_->setUniformRowHeights(true);
    details_->setAllColumnsShowFocus(true);
    // The tree view's own sorting would go by the shown text, putting "1,000" before "20".
    // OnColumnClick sorts with CompareEntries instead, and the header only has to report clicks
    // and draw the arrow.
    details_->setSortingEnabled(false);
    details_->header()->setSectionsClickable(true);
    details_->header()->setSortIndicatorShown(true);
    details_->header()->setSortIndicator(sortColumn_, Qt::AscendingOrder);
    details_->header()->setStretchLastSection(false);
    details_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    details_->setTextElideMode(Qt::ElideRight);
    userSizedColumns_.fill(false, kColumnCount);
    // These widths are set before sectionResized is connected below, so they do not count as
    // chosen by the user.
    for (int column = 0; column < kColumnCount; ++column)
        details_->header()->resizeSection(column, kColumns[column].defaultWidth);
    details_->setItemDelegate(detailsDelegate_);

    icons_->setModel(model_);
    icons_->setModelColumn(0);
    // Has to follow both setModel calls, because setModel gives a view a new selection model.
    // Sharing one keeps selection and focus the same when the view mode changes.
    icons_->setSelectionModel(details_->selectionModel());
    icons_->setItemDelegate(iconsDelegate_);
    icons_->setResizeMode(QListView::Adjust);
    // Has to come before the drag and drop settings in the loop below, as setMovement(Static)
    // switches both off in a list view.
    icons_->setMovement(QListView::Static);
    // Uniform sizes would take every label's width from the first item's.
    icons_->setUniformItemSizes(false);

    selection_ = details_->selectionModel();
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(details_), static_cast<QAbstractItemView*>(icons_)}) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Renaming starts by F2, the Rename command or a slow second click on
        // the one selected item, all handled here: the view's own click trigger
        // also fires on the first click of a double-click.
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Lets a press on a selected item keep a multiple selection for dragging;
        // the drag itself is started by this class, never by the item view.
        view->setDragEnabled(true);
        view->viewport()->setAcceptDrops(true);
    }
    clicks_ = new CListClicks(*this, {details_, icons_}, {detailsDelegate_, iconsDelegate_});
    // The callbacks let the selection be remembered by entry, since row numbers do not outlive a
    // refill.
    kept_ = std::make_unique<ListSelection>(
        *selection_, [this](int row) { return EntryAt(row); },
        [this](const DiskEntry* entry) { return RowOf(entry); });

    stack_->addWidget(details_);
    stack_->addWidget(icons_);
    stack_->setCurrentWidget(details_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    // Focus given to this widget goes on to the view in use; SetViewMode moves the proxy along.
    setFocusProxy(details_);

    connect(details_->header(), &QHeaderView::sectionClicked, this, &CBrimbleView::OnColumnClick);
    // A column the user sized keeps its width; the others keep fitting.
    connect(details_->header(), &QHeaderView::sectionResized, this, [this](int column) {
        if (!fittingColumns_ && column >= 0 && column < kColumnCount)
            userSizedColumns_[column] = true;
    });
    connect(selection_, &QItemSelectionModel::selectionChanged, this,
            &CBrimbleView::OnSelectionChanged);
    // The focus can move without the selection changing, as with Ctrl and an arrow key, so it gets
    // a connection of its own.
    connect(selection_, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!refilling_)
                    kept_->OnCurrentChanged(current);
                OnSelectionChanged();
            });

    connect(&document_, &CBrimbleDoc::updated, this, &CBrimbleView::OnUpdate);
    connect(&document_, &CBrimbleDoc::initialUpdate, this, &CBrimbleView::OnInitialUpdate);
}

CBrimbleView::~CBrimbleView() {
    // An open editor loses its focus while the widgets die and would commit its
    // text into a view that is half gone.
    clicks_->Detach();
}

void CBrimbleView::OnInitialUpdate() {
    // The old image's entries are gone; their addresses may be reused by the new
    // tree, so nothing selected before may be matched again.
    clicks_->Forget();
    // With no listed folder, FillList cannot take the new folder for the old one, even at the same
    // address, and starts from an empty selection.
    listedFolder_ = nullptr;
    refilling_ = true;
    // FillList removes the rows too, but returns early when the document is busy; without this
    // step the list could go on holding addresses of entries that are gone.
    model_->removeRows(0, model_->rowCount());
    refilling_ = false;
    FillList();
}

// The hint is ignored: whatever changed, the rows are built anew.
void CBrimbleView::OnUpdate(int) {
    FillList();
}

void CBrimbleView::FillList() {
    // The image belongs to long work while it runs; the list shows what it
    // showed until the work ends and tells the views.
    if (document_.IsBusy())
        return;
    // What was selected in another folder means nothing in this one.
    DiskEntry* folder = document_.GetCurrentFolder();
    // Remember has to run before the rows are removed, as the selection goes with them.
    const ListSelection::State remembered =
        folder == listedFolder_ ? kept_->Remember() : ListSelection::State();
    listedFolder_ = folder;

    // Set until the new rows and their selection are in place. The slots stay quiet meanwhile, and
    // one statusRefreshRequested at the end stands for the whole change.
    refilling_ = true;
    setUpdatesEnabled(false);
    model_->removeRows(0, model_->rowCount());

    std::vector<DiskEntry*> children;
    children.reserve(folder->children.size());
    for (const auto& child : folder->children)
        children.push_back(child.get());
    // Holds a pointer to the document's naming options, not a copy, so it must not outlive this
    // call.
    const SortParams params{sortColumn_, sortAscending_, &document_.image.naming};
    // Stable, so entries that compare as equal keep the order they have in the folder.
    std::stable_sort(children.begin(), children.end(),
                     [&params](const DiskEntry* a, const DiskEntry* b) {
                         return CompareEntries(a, b, &params) < 0;
                     });
    // All rows in one insertion: one by one, every row would make both views
    // lay out again, which dominates a folder of thousands of entries.
    model_->setRowCount(int(children.size()));
    for (int row = 0; row < int(children.size()); ++row) {
        const QList<QStandardItem*> items = EntryRow(children[size_t(row)]);
        for (int column = 0; column < int(items.size()); ++column)
            model_->setItem(row, column, items[column]);
    }

    // The focus and the anchor stay with the entries the user was at, so that
    // the keys and a Shift+click go on from there, not from the first row.
    kept_->Restore(remembered, *ActiveItemView());
    // Needs the rows in place, as it measures their cells. It runs while updates are off, so the
    // columns are not seen jumping.
    FitColumns();
    setUpdatesEnabled(true);
    // Cleared before the signal, so that whatever a receiver does to the selection is noticed
    // again.
    refilling_ = false;
    emit statusRefreshRequested();
}

void CBrimbleView::AddToCurrentFolder(const QStringList& paths) {
    DiskEntry* folder = document_.GetCurrentFolder();
    // The addresses from before the call tell the new entries from the old: with A and B here
    // before and A, B and C after, only C gets selected.
    std::vector<const DiskEntry*> before;
    for (const auto& child : folder->children)
        before.push_back(child.get());
    document_.AddPaths(paths, folder);
    // Checked before folder is dereferenced again. If another folder is current by now, this one
    // is no longer listed and there is nothing to select in it.
    if (document_.GetCurrentFolder() != folder)
        return;
    std::vector<DiskEntry*> added;
    for (const auto& child : folder->children) {
        if (std::find(before.begin(), before.end(), child.get()) == before.end())
            added.push_back(child.get());
    }
    if (!added.empty())
        SelectActedOn(added);
}

void CBrimbleView::SelectActedOn(const std::vector<DiskEntry*>& entries) {
    kept_->SelectActedOn(entries, *ActiveItemView());
}

void CBrimbleView::FitColumns() {
    QHeaderView* header = details_->header();
    const QFontMetrics metrics = details_->fontMetrics();
    // What a cell adds around its text: the style's margins on both sides.
    const int cellMargins =
        2 * (details_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details_) + 1) +
        4;
    // Makes the sectionResized slot ignore the resizing below; otherwise a column fitted once
    // would count as sized by the user and never be fitted again.
    fittingColumns_ = true;
    for (int column = 0; column < kColumnCount; ++column) {
        if (userSizedColumns_.value(column))
            continue;
        // The widest of four measures wins: the default, the header's caption, the cells and the
        // fixed samples. With a default of 100, a caption of 80 and cells of 130, the column
        // becomes 130 unless a sample needs more.
        int wanted = std::max(kColumns[column].defaultWidth, header->sectionSizeHint(column));
        // Public in the base class; the tree view measures every row of the column.
        const QAbstractItemView* cells = details_;
        wanted = std::max(wanted, cells->sizeHintForColumn(column));
        for (const QString& sample : filelist::FixedSamples(kColumns[column].content))
            wanted = std::max(wanted, metrics.horizontalAdvance(sample) + cellMargins);
        // Columns only grow here. One that reached 130 keeps it in a folder that needs 90, so the
        // layout does not shift from folder to folder.
        if (wanted > header->sectionSize(column))
            header->resizeSection(column, wanted);
    }
    fittingColumns_ = false;
}

// A 0 stands for a column the user has not sized. SetUserColumnWidths reads it the same way, so
// the list can be kept and handed back.
QList<int> CBrimbleView::UserColumnWidths() const {
    QList<int> widths;
    for (int column = 0; column < kColumnCount; ++column)
        widths.append(userSizedColumns_.value(column) ? details_->header()->sectionSize(column)
                                                      : 0);
    return widths;
}

void CBrimbleView::SetUserColumnWidths(const QList<int>& widths) {
    fittingColumns_ = true;
    for (int column = 0; column < kColumnCount; ++column) {
        // value gives 0 for a missing position, so a short or empty list leaves the remaining
        // columns to be fitted.
        const int width = widths.value(column);
        userSizedColumns_[column] = width > 0;
        // Columns without a user width go back to the default first, because FitColumns cannot
        // make them narrower.
        details_->header()->resizeSection(column,
                                          width > 0 ? width : kColumns[column].defaultWidth);
    }
    fittingColumns_ = false;
    // Called with the flag cleared, as FitColumns sets and clears it itself.
    FitColumns();
}

void CBrimbleView::AddEntryItem(int index, DiskEntry* entry) {
    // Inserts at the index given, without sorting; a refill or a sort later puts the row where its
    // entry belongs.
    model_->insertRow(index, EntryRow(entry));
}

// The items belong to nobody until the caller hands them to the model, which then deletes them
// with their rows.
QList<QStandardItem*> CBrimbleView::EntryRow(DiskEntry* entry) const {
    const QString name = ShownName(*entry, document_.image.naming);
    const CShellTypeInfo::Info& info = CShellTypeInfo::Lookup(name, entry->isFolder);

    QList<QStandardItem*> row;
    for (const filelist::Column& column : kColumns) {
        auto* item = new QStandardItem();
        switch (column.content) {
        case Content::Name:
            item->setText(name);
            item->setIcon(info.icon);
            item->setData(QVariant::fromValue(reinterpret_cast<quintptr>(entry)), kEntryRole);
            break;
        case Content::Size:
            // A folder shows no size; CompareEntries counts it as 0.
            item->setText(entry->isFolder ? QString() : FormatSize(kestrine::fileSize(*entry)));
            break;
        case Content::Type:
            item->setText(info.typeName);
            break;
        case Content::Modified:
            item->setText(FormatDosDateTime(*entry));
            break;
        case Content::ShortName:
            item->setText(QString::fromStdU16String(
                kestrine::shortDisplayName(*entry, document_.image.naming)));
            break;
        case Content::Attributes:
            item->setText(filelist::AttributeLetters(entry->attributes));
            break;
        }
        // Just the name can be edited, as it is the one text OnEndLabelEdit can pass on to the
        // document.
        item->setEditable(column.content == Content::Name);
        if (column.alignRight)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.append(item);
    }
    return row;
}

DiskEntry* CBrimbleView::EntryAt(int row) const {
    const QStandardItem* item = model_->item(row, 0);
    // True for a row outside the list, and for one that setRowCount has made but FillList has not
    // filled yet.
    if (!item)
        return nullptr;
    // The address comes back unchecked. GetSelectedEntries, GetFocusedEntry and OnEndLabelEdit ask
    // the document whether it still has the entry before they use it.
    return reinterpret_cast<DiskEntry*>(item->data(kEntryRole).value<quintptr>());
}

// Compares addresses without following them, so it may be asked about an entry that no longer
// exists. The search is linear, and -1 means not listed.
int CBrimbleView::RowOf(const DiskEntry* entry) const {
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (EntryAt(row) == entry)
            return row;
    }
    return -1;
}

std::vector<int> CBrimbleView::SelectedRows() const {
    std::vector<int> rows;
    // A selected row comes as one index per column, in no order to rely on. Keeping column 0 gives
    // one index per row, and the sort puts them from top to bottom, so that front() is the topmost
    // selected row.
    for (const QModelIndex& index : selection_->selectedIndexes()) {
        if (index.column() == 0)
            rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

std::vector<DiskEntry*>& CBrimbleView::GetSelectedEntries(std::vector<DiskEntry*>& entries) const {
    // Emptied first, as callers may pass a used vector; the reference returned is that same
    // vector.
    entries.clear();
    for (int row : SelectedRows()) {
        DiskEntry* entry = EntryAt(row);
        if (entry && document_.ContainsEntry(entry))
            entries.push_back(entry);
    }
    return entries;
}

int CBrimbleView::GetSelectedCount() const {
    // Counts rows without asking the document, unlike GetSelectedEntries.
    return int(SelectedRows().size());
}

DiskEntry* CBrimbleView::GetFocusedEntry() const {
    // The current index is where the keyboard focus is; that row need not be selected.
    const QModelIndex current = selection_->currentIndex();
    if (!current.isValid())
        return nullptr;
    DiskEntry* entry = EntryAt(current.row());
    return entry && document_.ContainsEntry(entry) ? entry : nullptr;
}

void CBrimbleView::SelectRows(const std::vector<DiskEntry*>& entries) {
    // Adds to the selection without clearing it, and passes over entries that are not listed.
    for (const DiskEntry* entry : entries) {
        const int row = RowOf(entry);
        if (row >= 0)
            selection_->select(model_->index(row, 0),
                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

QString CBrimbleView::FormatSize(uint64_t bytes) {
    const QString digits = QString::number(bytes);
    QString text;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes wherever the number of digits left is a multiple of three. For 1234567 that
        // is at i = 1 and i = 4, giving 1,234,567; i > 0 keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += QLatin1Char(',');
        text += digits[i];
    }
    return text;
}

QString CBrimbleView::FormatDosDateTime(const DiskEntry& entry) {
    if (!kestrine::isShownDosStamp(entry.date, entry.time))
        return QString();
    const kestrine::DosDateTime stamp = kestrine::decodeDosDateTime(entry.date, entry.time);
    const QDate calendarDate(stamp.year, stamp.month, stamp.day);
    const QTime clockTime(stamp.hour, stamp.minute, stamp.second);
    // A part Qt cannot represent (31 February, minute 60) stays empty, like a
    // failed system formatting call.
    const QLocale locale;
    const QString datePart =
        calendarDate.isValid() ? locale.toString(calendarDate, QLocale::ShortFormat) : QString();
    const QString timePart =
        clockTime.isValid() ? locale.toString(clockTime, QLocale::ShortFormat) : QString();
    // The space stays even when one of the parts is empty.
    return datePart + QLatin1Char(' ') + timePart;
}

int CBrimbleView::CompareEntries(const DiskEntry* first, const DiskEntry* second,
                                 const SortParams* params) {
    if (!first || !second || !params)
        return 0;
    const kestrine::NamingOptions naming =
        params->naming ? *params->naming : kestrine::NamingOptions();
    // Decided before the direction is applied, so folders stay above files in a descending sort
    // too.
    if (first->isFolder != second->isFolder)
        return first->isFolder ? -1 : 1;
    int result = 0;
    // A column out of range sorts by name.
    const Content content = params->column >= 0 && params->column < kColumnCount
                                ? kColumns[params->column].content
                                : Content::Name;
    switch (content) {
    case Content::Size:
        // Both are folders or both are files at this point. Folders all count as 0, so among
        // themselves they go by name.
        result = ThreeWay(first->isFolder ? 0 : kestrine::fileSize(*first),
                          second->isFolder ? 0 : kestrine::fileSize(*second));
        break;
    case Content::Type:
        result = CompareNoCase(TypeNameOf(*first, naming), TypeNameOf(*second, naming));
        break;
    case Content::Modified:
        // A DOS date has the year in its high bits, then month and day, and a time has hour,
        // minute and second likewise, so the raw numbers sort in time order.
        result = ThreeWay(first->date, second->date);
        if (result == 0)
            result = ThreeWay(first->time, second->time);
        break;
    case Content::ShortName:
        result =
            CompareNoCase(QString::fromStdU16String(kestrine::shortDisplayName(*first, naming)),
                          QString::fromStdU16String(kestrine::shortDisplayName(*second, naming)));
        break;
    case Content::Attributes:
        result = CompareNoCase(filelist::AttributeLetters(first->attributes),
                               filelist::AttributeLetters(second->attributes));
        break;
    case Content::Name:
        break;
    }
    // Equal values fall back to the name, which is also the whole comparison for the Name column.
    if (result == 0)
        result = CompareNoCase(ShownName(*first, naming), ShownName(*second, naming));
    // The name fallback is turned round as well: in a descending sort by size, files of equal size
    // run from Z to A.
    return params->ascending ? result : -result;
}

void CBrimbleView::OnColumnClick(int column) {
    // A second click on the same column reverses it; another column starts ascending.
    if (column == sortColumn_) {
        sortAscending_ = !sortAscending_;
    } else {
        sortColumn_ = column;
        sortAscending_ = true;
    }
    details_->header()->setSortIndicator(sortColumn_,
                                         sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    SortItems();
}

void CBrimbleView::SortItems() {
    // Selection and focus are noted as entries, because the row numbers change below and taking a
    // row out deselects it.
    std::vector<DiskEntry*> selected;
    for (int row : SelectedRows())
        selected.push_back(EntryAt(row));
    const QModelIndex current = selection_->currentIndex();
    DiskEntry* focused = current.isValid() ? EntryAt(current.row()) : nullptr;

    // Restored at the end instead of cleared, so that a sort made during a refill would not end
    // the silence early.
    const bool wasRefilling = refilling_;
    refilling_ = true;
    std::vector<QList<QStandardItem*>> rows;
    // takeRow hands over the items without deleting them, and appendRow gives them back. The rows
    // are moved, not built again, so texts and icons need no new lookup.
    while (model_->rowCount() > 0)
        rows.push_back(model_->takeRow(0));
    const SortParams params{sortColumn_, sortAscending_, &document_.image.naming};
    auto entryOf = [](const QList<QStandardItem*>& row) {
        return reinterpret_cast<DiskEntry*>(row.at(0)->data(kEntryRole).value<quintptr>());
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        return CompareEntries(entryOf(a), entryOf(b), &params) < 0;
    });
    for (auto& row : rows)
        model_->appendRow(row);
    SelectRows(selected);
    // NoUpdate moves the focus alone; another flag could change the selection just put back.
    if (focused) {
        const int row = RowOf(focused);
        if (row >= 0)
            selection_->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
    }
    refilling_ = wasRefilling;
}

void CBrimbleView::OnSelectionChanged() {
    // During a refill the selection changes in passing; FillList sends one signal of its own when
    // it is done.
    if (!refilling_)
        emit statusRefreshRequested();
}

void CBrimbleView::OpenFocusedFolder() {
    DiskEntry* entry = GetFocusedEntry();
    if (!entry || !entry->isFolder)
        return;
    // Set before the views are told, since FillList asks the document for the current folder.
    document_.currentFolder = entry;
    document_.UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
}

void CBrimbleView::StartLabelEdit() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    // With several rows selected, the topmost is renamed. The editor opens in the view on screen,
    // and this direct call to edit works although the edit triggers are off.
    QAbstractItemView* view = ActiveItemView();
    view->setFocus(Qt::OtherFocusReason);
    view->edit(model_->index(rows.front(), 0));
}

bool CBrimbleView::IsEditingLabel() const {
    // A label editor is a child of the view's viewport, so the focus lies inside the viewport only
    // while one is open; a view that has the focus itself does not count.
    const QWidget* focus = QApplication::focusWidget();
    return focus &&
           (details_->viewport()->isAncestorOf(focus) || icons_->viewport()->isAncestorOf(focus));
}

void CBrimbleView::OnEndLabelEdit(int row, const QString& text) {
    if (row < 0 || document_.IsBusy())
        return;
    DiskEntry* entry = EntryAt(row);
    // The document may have dropped the entry while the editor was open.
    if (!entry || !document_.ContainsEntry(entry))
        return;
    QString message;
    const bool renamed = document_.RenameEntry(entry, text, message);
    // Runs after a refused rename too, so that the row shows the name the entry really has before
    // the message appears.
    FillList();
    // The renamed item stays the one selected and focused, wherever its new
    // name sorts it.
    SelectActedOn({entry});
    // A message can come with success as well; it is then a note, not a warning.
    if (!renamed)
        prompt_.ShowMessage(message, CUserFeedback::MessageIcon::Exclamation);
    else if (!message.isEmpty())
        prompt_.ShowMessage(message, CUserFeedback::MessageIcon::Information);
}

// True means the key is used up, even when it had no effect, such as Enter on a file; false leaves
// it to the caller.
bool CBrimbleView::OnKeyDown(int key) {
    switch (key) {
    case Qt::Key_Backspace:
        OnCommand(command::ID_IMAGE_UP_ONE_LEVEL);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OpenFocusedFolder();
        return true;
    case Qt::Key_Delete:
        OnCommand(command::ID_IMAGE_DELETE);
        return true;
    case Qt::Key_F2:
        StartLabelEdit();
        return true;
    default:
        return false;
    }
}

void CBrimbleView::OnDropFiles(const QMimeData* dropped) {
    const QStringList paths = droppedpaths::LocalPaths(dropped, &prompt_);
    // A single disk image is offered for opening and not added to the folder; anything else goes
    // into the folder shown.
    if (droppedpaths::IsSingleImage(paths)) {
        emit openDroppedImageRequested(paths.front());
        return;
    }
    if (paths.isEmpty())
        return;
    AddToCurrentFolder(paths);
    ActiveItemView()->setFocus(Qt::OtherFocusReason);
}

void CBrimbleView::OnBeginDrag() {
    if (document_.IsBusy())
        return;
    // Only entries the document still has are dragged, in their order on screen.
    std::vector<DiskEntry*> entries;
    GetSelectedEntries(entries);
    if (entries.empty())
        return;
    CImgDataSource::DoDragDrop(ActiveItemView(), entries, document_.image.naming,
                               kestrine::fileSourceOf(document_.image), &document_);
}

QAbstractItemView* CBrimbleView::ActiveItemView() const {
    if (viewMode_ == ViewMode::Details)
        return details_;
    return icons_;
}

void CBrimbleView::SetViewMode(ViewMode mode) {
    // Asked before viewMode_ changes, because ActiveItemView goes by it and would already name the
    // new view.
    const bool hadFocus = ActiveItemView()->hasFocus();
    viewMode_ = mode;
    if (mode == ViewMode::Details) {
        stack_->setCurrentWidget(details_);
        setFocusProxy(details_);
    } else {
        const int small = style()->pixelMetric(QStyle::PM_SmallIconSize);
        const int large = style()->pixelMetric(QStyle::PM_LargeIconSize);
        if (mode == ViewMode::LargeIcons) {
            // Wide enough for a twelve-character label.
            const int width =
                std::max(fontMetrics().horizontalAdvance(QStringLiteral("000000000000")) + 28, 75);
            icons_->setViewMode(QListView::IconMode);
            icons_->setIconSize(QSize(large, large));
            // The height holds the icon and three lines of text, which leaves room for wrapped
            // labels.
            icons_->setGridSize(QSize(width, large + 3 * fontMetrics().height()));
            icons_->setWordWrap(true);
        } else {
            icons_->setViewMode(QListView::ListMode);
            icons_->setIconSize(QSize(small, small));
            // An empty size switches the grid off, so that each item takes the width of its own
            // label.
            icons_->setGridSize(QSize());
            icons_->setWordWrap(false);
            // Small icons fill rows from left to right, and the remaining mode fills columns from
            // top to bottom; wrapping starts a new row or column at the edge.
            icons_->setFlow(mode == ViewMode::SmallIcons ? QListView::LeftToRight
                                                         : QListView::TopToBottom);
            icons_->setWrapping(true);
            icons_->setSpacing(2);
        }
        icons_->setMovement(QListView::Static);
        stack_->setCurrentWidget(icons_);
        setFocusProxy(icons_);
    }
    // The new view takes the focus only if the old one had it, so a change of mode does not pull
    // it away from another part of the window.
    if (hadFocus)
        ActiveItemView()->setFocus(Qt::OtherFocusReason);
}

void CBrimbleView::Arrange() {
    // Lays the items out again in the two icon modes; in the others the call does nothing.
    if (viewMode_ == ViewMode::LargeIcons || viewMode_ == ViewMode::SmallIcons)
        icons_->doItemsLayout();
}
