#include "ui/CBrimbleView.h"

#include "document/CBrimbleDoc.h"
#include "engine/disk_image.h"
#include "engine/entry_names.h"
#include "ui/CImgDataSource.h"
#include "ui/CLabelEditDelegate.h"
#include "ui/CPrompt.h"
#include "ui/CShellTypeInfo.h"
#include "ui/CommandIds.h"
#include "ui/DroppedPaths.h"
#include "ui/FileListColumns.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDate>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

using filelist::Content;
using filelist::kColumnCount;
using filelist::kColumns;
using kestrine::DiskEntry;

namespace {

constexpr int kEntryRole = Qt::UserRole + 1;

// The ordering of _wcsicmp in the C locale: A-Z folded onto a-z, then by code.
int CompareNoCase(QStringView first, QStringView second) {
    const qsizetype length = std::min(first.size(), second.size());
    auto fold = [](char16_t c) -> char16_t {
        return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
    };
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t a = fold(first[i].unicode());
        const char16_t b = fold(second[i].unicode());
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (first.size() == second.size())
        return 0;
    return first.size() < second.size() ? -1 : 1;
}

template <typename T> int ThreeWay(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

QString ShownName(const DiskEntry& entry, const kestrine::NamingOptions& naming) {
    return QString::fromStdU16String(kestrine::shownName(entry, naming));
}

QString TypeNameOf(const DiskEntry& entry, const kestrine::NamingOptions& naming) {
    return CShellTypeInfo::Lookup(ShownName(entry, naming), entry.isFolder).typeName;
}

} // namespace

CBrimbleView::CBrimbleView(CBrimbleDoc& document, CPrompt& prompt, QWidget* parent)
    : QWidget(parent), document_(document), prompt_(prompt),
      model_(new QStandardItemModel(0, kColumnCount, this)), stack_(new QStackedWidget(this)),
      details_(new QTreeView(stack_)), icons_(new QListView(stack_)),
      detailsDelegate_(new CLabelEditDelegate(this)), iconsDelegate_(new CLabelEditDelegate(this)),
      renameTimer_(new QTimer(this)) {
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
    details_->setSortingEnabled(false);
    details_->header()->setSectionsClickable(true);
    details_->header()->setSortIndicatorShown(true);
    details_->header()->setSortIndicator(sortColumn_, Qt::AscendingOrder);
    details_->header()->setStretchLastSection(false);
    details_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    details_->setTextElideMode(Qt::ElideRight);
    userSizedColumns_.fill(false, kColumnCount);
    for (int column = 0; column < kColumnCount; ++column)
        details_->header()->resizeSection(column, kColumns[column].defaultWidth);
    details_->setItemDelegate(detailsDelegate_);

    icons_->setModel(model_);
    icons_->setModelColumn(0);
    icons_->setSelectionModel(details_->selectionModel());
    icons_->setItemDelegate(iconsDelegate_);
    icons_->setResizeMode(QListView::Adjust);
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
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

    stack_->addWidget(details_);
    stack_->addWidget(icons_);
    stack_->setCurrentWidget(details_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    setFocusProxy(details_);

    connect(details_->header(), &QHeaderView::sectionClicked, this, &CBrimbleView::OnColumnClick);
    // A column the user sized keeps its width; the others keep fitting.
    connect(details_->header(), &QHeaderView::sectionResized, this, [this](int column) {
        if (!fittingColumns_ && column >= 0 && column < kColumnCount)
            userSizedColumns_[column] = true;
    });
    connect(selection_, &QItemSelectionModel::selectionChanged, this,
            &CBrimbleView::OnSelectionChanged);
    connect(selection_, &QItemSelectionModel::currentChanged, this,
            &CBrimbleView::OnSelectionChanged);
    for (CLabelEditDelegate* delegate : {detailsDelegate_, iconsDelegate_}) {
        connect(delegate, &CLabelEditDelegate::labelEdited, this,
                [this](int row, const QString& text) {
                    pendingEdit_ = PendingEdit{EntryAt(row), text};
                    // The view closes the editor itself in some paths (a change of
                    // the current item) without the delegate's closeEditor signal.
                    QTimer::singleShot(0, this, &CBrimbleView::ProcessPendingEdit);
                });
        // Connected after the item view's own slot, so the editor is gone by then.
        connect(delegate, &QAbstractItemDelegate::closeEditor, this,
                &CBrimbleView::ProcessPendingEdit);
    }

    renameTimer_->setSingleShot(true);
    connect(renameTimer_, &QTimer::timeout, this, &CBrimbleView::OnSlowSecondClick);

    connect(&document_, &CBrimbleDoc::updated, this, &CBrimbleView::OnUpdate);
    connect(&document_, &CBrimbleDoc::initialUpdate, this, &CBrimbleView::OnInitialUpdate);
}

CBrimbleView::~CBrimbleView() {
    // An open editor loses its focus while the widgets die and would commit its
    // text into a view that is half gone.
    detailsDelegate_->disconnect(this);
    iconsDelegate_->disconnect(this);
}

void CBrimbleView::OnInitialUpdate() {
    // The old image's entries are gone; their addresses may be reused by the new
    // tree, so nothing selected before may be matched again.
    pendingEdit_.reset();
    refilling_ = true;
    model_->removeRows(0, model_->rowCount());
    refilling_ = false;
    FillList();
}

void CBrimbleView::OnUpdate(int) {
    FillList();
}

void CBrimbleView::FillList() {
    std::vector<DiskEntry*> remembered;
    GetSelectedEntries(remembered);

    refilling_ = true;
    setUpdatesEnabled(false);
    model_->removeRows(0, model_->rowCount());

    DiskEntry* folder = document_.GetCurrentFolder();
    std::vector<DiskEntry*> children;
    children.reserve(folder->children.size());
    for (const auto& child : folder->children)
        children.push_back(child.get());
    const SortParams params{sortColumn_, sortAscending_, &document_.image.naming};
    std::stable_sort(children.begin(), children.end(),
                     [&params](const DiskEntry* a, const DiskEntry* b) {
                         return CompareEntries(a, b, &params) < 0;
                     });
    int index = 0;
    for (DiskEntry* child : children)
        AddEntryItem(index++, child);

    SelectRows(remembered);
    FitColumns();
    setUpdatesEnabled(true);
    refilling_ = false;
    emit statusRefreshRequested();
}

void CBrimbleView::FitColumns() {
    QHeaderView* header = details_->header();
    const QFontMetrics metrics = details_->fontMetrics();
    // What a cell adds around its text: the style's margins on both sides.
    const int cellMargins =
        2 * (details_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details_) + 1) +
        4;
    fittingColumns_ = true;
    for (int column = 0; column < kColumnCount; ++column) {
        if (userSizedColumns_.value(column))
            continue;
        int wanted = std::max(kColumns[column].defaultWidth, header->sectionSizeHint(column));
        // Public in the base class; the tree view measures every row of the column.
        const QAbstractItemView* cells = details_;
        wanted = std::max(wanted, cells->sizeHintForColumn(column));
        for (const QString& sample : filelist::FixedSamples(kColumns[column].content))
            wanted = std::max(wanted, metrics.horizontalAdvance(sample) + cellMargins);
        if (wanted > header->sectionSize(column))
            header->resizeSection(column, wanted);
    }
    fittingColumns_ = false;
}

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
        const int width = widths.value(column);
        userSizedColumns_[column] = width > 0;
        details_->header()->resizeSection(column,
                                          width > 0 ? width : kColumns[column].defaultWidth);
    }
    fittingColumns_ = false;
    FitColumns();
}

void CBrimbleView::AddEntryItem(int index, DiskEntry* entry) {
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
            item->setText(entry->isFolder ? QString() : FormatSize(entry->data.size()));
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
        item->setEditable(column.content == Content::Name);
        if (column.alignRight)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.append(item);
    }
    model_->insertRow(index, row);
}

DiskEntry* CBrimbleView::EntryAt(int row) const {
    const QStandardItem* item = model_->item(row, 0);
    if (!item)
        return nullptr;
    return reinterpret_cast<DiskEntry*>(item->data(kEntryRole).value<quintptr>());
}

int CBrimbleView::RowOf(const DiskEntry* entry) const {
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (EntryAt(row) == entry)
            return row;
    }
    return -1;
}

std::vector<int> CBrimbleView::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : selection_->selectedIndexes()) {
        if (index.column() == 0)
            rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

std::vector<DiskEntry*>& CBrimbleView::GetSelectedEntries(std::vector<DiskEntry*>& entries) const {
    entries.clear();
    for (int row : SelectedRows()) {
        DiskEntry* entry = EntryAt(row);
        if (entry && document_.ContainsEntry(entry))
            entries.push_back(entry);
    }
    return entries;
}

int CBrimbleView::GetSelectedCount() const {
    return int(SelectedRows().size());
}

DiskEntry* CBrimbleView::GetFocusedEntry() const {
    const QModelIndex current = selection_->currentIndex();
    if (!current.isValid())
        return nullptr;
    DiskEntry* entry = EntryAt(current.row());
    return entry && document_.ContainsEntry(entry) ? entry : nullptr;
}

void CBrimbleView::SelectRows(const std::vector<DiskEntry*>& entries) {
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
    return datePart + QLatin1Char(' ') + timePart;
}

int CBrimbleView::CompareEntries(const DiskEntry* first, const DiskEntry* second,
                                 const SortParams* params) {
    if (!first || !second || !params)
        return 0;
    const kestrine::NamingOptions naming =
        params->naming ? *params->naming : kestrine::NamingOptions();
    if (first->isFolder != second->isFolder)
        return first->isFolder ? -1 : 1;
    int result = 0;
    const Content content = params->column >= 0 && params->column < kColumnCount
                                ? kColumns[params->column].content
                                : Content::Name;
    switch (content) {
    case Content::Size:
        result = ThreeWay(first->isFolder ? 0 : first->data.size(),
                          second->isFolder ? 0 : second->data.size());
        break;
    case Content::Type:
        result = CompareNoCase(TypeNameOf(*first, naming), TypeNameOf(*second, naming));
        break;
    case Content::Modified:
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
    if (result == 0)
        result = CompareNoCase(ShownName(*first, naming), ShownName(*second, naming));
    return params->ascending ? result : -result;
}

void CBrimbleView::OnColumnClick(int column) {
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
    std::vector<DiskEntry*> selected;
    for (int row : SelectedRows())
        selected.push_back(EntryAt(row));
    const QModelIndex current = selection_->currentIndex();
    DiskEntry* focused = current.isValid() ? EntryAt(current.row()) : nullptr;

    const bool wasRefilling = refilling_;
    refilling_ = true;
    std::vector<QList<QStandardItem*>> rows;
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
    if (focused) {
        const int row = RowOf(focused);
        if (row >= 0)
            selection_->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
    }
    refilling_ = wasRefilling;
}

void CBrimbleView::OnSelectionChanged() {
    if (!refilling_)
        emit statusRefreshRequested();
}

void CBrimbleView::OpenFocusedFolder() {
    DiskEntry* entry = GetFocusedEntry();
    if (!entry || !entry->isFolder)
        return;
    document_.currentFolder = entry;
    document_.UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
}

void CBrimbleView::StartLabelEdit() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    QAbstractItemView* view = ActiveItemView();
    view->setFocus(Qt::OtherFocusReason);
    view->edit(model_->index(rows.front(), 0));
}

bool CBrimbleView::IsEditingLabel() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus &&
           (details_->viewport()->isAncestorOf(focus) || icons_->viewport()->isAncestorOf(focus));
}

void CBrimbleView::OnItemPress(QAbstractItemView* view, const QPoint& position) {
    renameTimer_->stop();
    press_.reset();
    const QModelIndex hit = view->indexAt(position);
    if (!hit.isValid())
        return;
    const std::vector<int> rows = SelectedRows();
    const bool selected = selection_->isSelected(model_->index(hit.row(), 0));
    // A click that brings the focus back to the list is not the second click of
    // a rename.
    const bool focused = view->hasFocus();
    press_ = Press{hit.row(), focused && rows.size() == 1 && selected, rows.size() > 1 && selected};
}

void CBrimbleView::OnItemRelease(QAbstractItemView* view, const QPoint& position,
                                 Qt::KeyboardModifiers keys) {
    const std::optional<Press> press = press_;
    press_.reset();
    if (!press || keys != Qt::NoModifier)
        return;
    const QModelIndex hit = view->indexAt(position);
    if (!hit.isValid() || hit.row() != press->row)
        return;
    if (press->inMultipleSelection) {
        // The press kept the selection so that all of it could be dragged; a
        // click without a drag selects the one item.
        selection_->setCurrentIndex(model_->index(hit.row(), 0),
                                    QItemSelectionModel::ClearAndSelect |
                                        QItemSelectionModel::Rows);
    } else if (press->wasOnlySelection) {
        renameEntry_ = EntryAt(hit.row());
        renameTimer_->start(QApplication::doubleClickInterval());
    }
}

void CBrimbleView::OnSlowSecondClick() {
    DiskEntry* entry = renameEntry_;
    renameEntry_ = nullptr;
    const std::vector<int> rows = SelectedRows();
    if (!entry || IsEditingLabel() || rows.size() != 1 || EntryAt(rows.front()) != entry ||
        !document_.ContainsEntry(entry) || QApplication::activePopupWidget() ||
        QApplication::activeModalWidget())
        return;
    StartLabelEdit();
}

void CBrimbleView::ProcessPendingEdit() {
    if (!pendingEdit_)
        return;
    const PendingEdit edit = *pendingEdit_;
    pendingEdit_.reset();
    OnEndLabelEdit(RowOf(edit.entry), edit.text);
}

void CBrimbleView::OnEndLabelEdit(int row, const QString& text) {
    if (row < 0)
        return;
    DiskEntry* entry = EntryAt(row);
    if (!entry || !document_.ContainsEntry(entry))
        return;
    QString message;
    if (!document_.RenameEntry(entry, text, message))
        prompt_.ShowMessage(message, CUserFeedback::MessageIcon::Exclamation);
    else if (!message.isEmpty())
        prompt_.ShowMessage(message, CUserFeedback::MessageIcon::Information);
    FillList();
}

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

bool CBrimbleView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        renameTimer_->stop();
        // Keys the name editor leaves unhandled (Return, Insert, F2, page keys)
        // come up through the viewport: they belong to the edit, not the list.
        if (IsEditingLabel())
            return true;
        if (watched != details_ && watched != icons_)
            break;
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            OnContextMenu(QPoint(), true);
            return true;
        }
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier)
            return OnKeyDown(key->key());
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        dragStart_.reset();
        renameTimer_->stop();
        press_.reset();
        auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
        if (view && watched == view->viewport() && mouse->button() == Qt::LeftButton &&
            view->indexAt(mouse->position().toPoint()).isValid()) {
            dragStart_ = mouse->position().toPoint();
            if (mouse->modifiers() == Qt::NoModifier)
                OnItemPress(view, mouse->position().toPoint());
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!dragStart_)
            break;
        if (!(mouse->buttons() & Qt::LeftButton)) {
            dragStart_.reset();
            break;
        }
        // While a drag may start, the view must not turn the move into a
        // rubber-band selection.
        if ((mouse->position().toPoint() - *dragStart_).manhattanLength() >=
            QApplication::startDragDistance()) {
            dragStart_.reset();
            press_.reset();
            OnBeginDrag();
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        dragStart_.reset();
        auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
        if (view && watched == view->viewport() && mouse->button() == Qt::LeftButton)
            OnItemRelease(view, mouse->position().toPoint(), mouse->modifiers());
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (droppedpaths::IsAcceptable(drag->mimeData())) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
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
        OnDropFiles(drop->mimeData());
        return true;
    }
    case QEvent::MouseButtonDblClick:
        // Never the start of a rename, whatever the first click began.
        renameTimer_->stop();
        press_.reset();
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            OpenFocusedFolder();
            return true;
        }
        break;
    case QEvent::ContextMenu: {
        const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        OnContextMenu(menuEvent->globalPos(), menuEvent->reason() == QContextMenuEvent::Keyboard);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CBrimbleView::OnDropFiles(const QMimeData* dropped) {
    const QStringList paths = droppedpaths::LocalPaths(dropped, &prompt_);
    if (droppedpaths::IsSingleImage(paths)) {
        emit openDroppedImageRequested(paths.front());
        return;
    }
    if (paths.isEmpty())
        return;
    document_.AddPaths(paths, document_.GetCurrentFolder());
    ActiveItemView()->setFocus(Qt::OtherFocusReason);
}

void CBrimbleView::OnBeginDrag() {
    std::vector<DiskEntry*> entries;
    GetSelectedEntries(entries);
    if (entries.empty())
        return;
    CImgDataSource::DoDragDrop(ActiveItemView(), entries, document_.image.naming);
}

QAbstractItemView* CBrimbleView::ActiveItemView() const {
    if (viewMode_ == ViewMode::Details)
        return details_;
    return icons_;
}

void CBrimbleView::SetViewMode(ViewMode mode) {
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
            icons_->setGridSize(QSize(width, large + 3 * fontMetrics().height()));
            icons_->setWordWrap(true);
        } else {
            icons_->setViewMode(QListView::ListMode);
            icons_->setIconSize(QSize(small, small));
            icons_->setGridSize(QSize());
            icons_->setWordWrap(false);
            icons_->setFlow(mode == ViewMode::SmallIcons ? QListView::LeftToRight
                                                         : QListView::TopToBottom);
            icons_->setWrapping(true);
            icons_->setSpacing(2);
        }
        icons_->setMovement(QListView::Static);
        stack_->setCurrentWidget(icons_);
        setFocusProxy(icons_);
    }
    if (hadFocus)
        ActiveItemView()->setFocus(Qt::OtherFocusReason);
}

void CBrimbleView::Arrange() {
    if (viewMode_ == ViewMode::LargeIcons || viewMode_ == ViewMode::SmallIcons)
        icons_->doItemsLayout();
}
