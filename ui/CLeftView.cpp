#include "ui/CLeftView.h"

#include "document/CBrimbleDoc.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/entry_names.h"
#include "engine/fat/volume_origin.h"
#include "ui/CShellTypeInfo.h"
#include "ui/DroppedPaths.h"
#include "ui/PartitionNames.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>

using kestrine::DiskEntry;

namespace {

constexpr int kEntryRole = Qt::UserRole + 1;
constexpr int kPartitionRole = Qt::UserRole + 2;

void SetEntry(QTreeWidgetItem* item, DiskEntry* entry) {
    item->setData(0, kEntryRole, QVariant::fromValue(reinterpret_cast<quintptr>(entry)));
}

QIcon DiskIcon() {
    static const QIcon icon =
        QIcon::fromTheme(QStringLiteral("drive-harddisk"),
                         CShellTypeInfo::Lookup(QStringLiteral("Folder"), true).icon);
    return icon;
}

} // namespace

CLeftView::CLeftView(CBrimbleDoc& document, QWidget* parent)
    : QTreeWidget(parent), document_(document) {
    setColumnCount(1);
    setHeaderHidden(true);
    // A narrow pane scrolls sideways instead of cutting folder names short.
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setUniformRowHeights(true);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelChanged(current); });
    // Opening a partition's branch opens the partition, as selecting it does.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (!rebuilding_ && PartitionOf(item) != 0 && !EntryOf(item))
            setCurrentItem(item);
    });
    connect(&document_, &CBrimbleDoc::updated, this, &CLeftView::OnUpdate);
    connect(&document_, &CBrimbleDoc::initialUpdate, this, &CLeftView::OnInitialUpdate);
}

void CLeftView::OnInitialUpdate() {
    RebuildTree();
}

void CLeftView::OnUpdate(int) {
    RebuildTree();
}

DiskEntry* CLeftView::EntryOf(const QTreeWidgetItem* item) {
    if (!item)
        return nullptr;
    return reinterpret_cast<DiskEntry*>(item->data(0, kEntryRole).value<quintptr>());
}

unsigned CLeftView::PartitionOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kPartitionRole).toUInt() : 0;
}

QTreeWidgetItem* CLeftView::PartitionItem(unsigned number) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (PartitionOf(topLevelItem(i)) == number)
            return topLevelItem(i);
    }
    return nullptr;
}

void CLeftView::RebuildTree() {
    // The image belongs to long work while it runs.
    if (document_.IsBusy())
        return;
    rebuilding_ = true;
    setUpdatesEnabled(false);
    clear();

    DiskEntry& root = document_.image.root;
    if (document_.Partitions().empty()) {
        auto* rootItem = new QTreeWidgetItem(QStringList(QStringLiteral("\\")));
        rootItem->setIcon(0, CShellTypeInfo::Lookup(QStringLiteral("Folder"), true).icon);
        SetEntry(rootItem, &root);
        addTopLevelItem(rootItem);
        AddFolderItems(rootItem, root);
        rootItem->setExpanded(true);
    } else {
        AddPartitionItems();
    }

    const DiskEntry* current = document_.GetCurrentFolder();
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < topLevelItemCount() && !found; ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        if (EntryOf(top) == current)
            found = top;
        else if (top->childCount() > 0)
            found = FindFolderItem(top->child(0), current);
    }
    if (found) {
        for (QTreeWidgetItem* ancestor = found->parent(); ancestor; ancestor = ancestor->parent())
            ancestor->setExpanded(true);
        setCurrentItem(found);
    }

    setUpdatesEnabled(true);
    rebuilding_ = false;
    ShowCurrentItem();
    // The column fits its contents only once the view has laid the items out.
    QTimer::singleShot(0, this, &CLeftView::ShowCurrentItem);
}

void CLeftView::ShowCurrentItem() {
    QTreeWidgetItem* item = currentItem();
    if (!item)
        return;
    scrollToItem(item);
    // scrollToItem scrolls a single column only to the column's start; the
    // item's own indentation decides whether its name can be seen.
    const QRect shown = visualItemRect(item);
    const QScrollBar* bar = horizontalScrollBar();
    if (shown.isEmpty() || !bar)
        return;
    const int icon = iconSize().isValid() ? iconSize().width() : 16;
    const int wanted = fontMetrics().horizontalAdvance(item->text(0)) + icon + indentation();
    // The branch sign and the icon come first; then as much of the name as fits.
    const int left = shown.left() - indentation();
    if (left < 0 || left + wanted > viewport()->width())
        horizontalScrollBar()->setValue(bar->value() + left);
}

void CLeftView::AddPartitionItems() {
    // One item per partition; the current one stands for its root folder and
    // holds the folders, the others are opened when selected.
    for (const kestrine::ListedPartition& entry : document_.Partitions()) {
        const unsigned number = entry.partition.number;
        const QString problem = document_.PartitionProblem(number);
        auto* item = new QTreeWidgetItem(
            QStringList(partitionnames::NodeText(entry, document_.image.naming)));
        item->setData(0, kPartitionRole, number);
        item->setIcon(0, DiskIcon());
        item->setToolTip(0, partitionnames::ToolTip(entry, problem));
        addTopLevelItem(item);
        if (number == document_.CurrentPartition()) {
            SetEntry(item, &document_.image.root);
            AddFolderItems(item, document_.image.root);
            item->setExpanded(true);
        } else if (problem.isEmpty()) {
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        } else {
            // Listed so that the disk reads as it is, greyed: it cannot be opened.
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        }
    }
}

void CLeftView::AddFolderItems(QTreeWidgetItem* parentItem, DiskEntry& folder) {
    for (const auto& child : folder.children) {
        if (!child->isFolder)
            continue;
        const QString name =
            QString::fromStdU16String(kestrine::shownName(*child, document_.image.naming));
        auto* item = new QTreeWidgetItem(parentItem, QStringList(name));
        item->setIcon(0, CShellTypeInfo::Lookup(name, true).icon);
        SetEntry(item, child.get());
        AddFolderItems(item, *child);
    }
}

QTreeWidgetItem* CLeftView::FindFolderItem(QTreeWidgetItem* item, const DiskEntry* folder) {
    QTreeWidgetItem* parentItem = item->parent();
    const int first = parentItem ? parentItem->indexOfChild(item) : 0;
    const int count = parentItem ? parentItem->childCount() : 0;
    for (int i = first; i < count; ++i) {
        QTreeWidgetItem* sibling = parentItem->child(i);
        if (EntryOf(sibling) == folder)
            return sibling;
        if (sibling->childCount() > 0) {
            if (QTreeWidgetItem* below = FindFolderItem(sibling->child(0), folder))
                return below;
        }
    }
    return nullptr;
}

void CLeftView::OnSelChanged(QTreeWidgetItem* current) {
    if (rebuilding_)
        return;
    DiskEntry* entry = EntryOf(current);
    const unsigned partition = entry ? 0 : PartitionOf(current);
    if (!entry && partition == 0)
        return;
    // Rebuilding the tree inside the item view's own mouse or key handling would
    // pull the items from under it; the change runs once that handling is over.
    if (!pendingSelection_ && pendingPartition_ == 0)
        QTimer::singleShot(0, this, &CLeftView::ChangeCurrentFolder);
    pendingSelection_ = entry;
    pendingPartition_ = partition;
}

void CLeftView::ChangeCurrentFolder() {
    DiskEntry* entry = pendingSelection_;
    const unsigned partition = pendingPartition_;
    pendingSelection_ = nullptr;
    pendingPartition_ = 0;
    // Long work holds the document: nothing here may change it meanwhile.
    if (document_.IsBusy())
        return;
    if (partition != 0) {
        // A partition that cannot be read puts the current one back.
        if (!document_.SelectPartition(partition))
            RebuildTree();
        return;
    }
    if (!entry)
        return;
    if (entry != &document_.image.root && !document_.ContainsEntry(entry))
        return;
    if (entry == document_.GetCurrentFolder())
        return;
    document_.currentFolder = entry->isFolder ? entry : &document_.image.root;
    document_.UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
}

void CLeftView::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void CLeftView::dragMoveEvent(QDragMoveEvent* event) {
    if (droppedpaths::IsAcceptable(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CLeftView::dropEvent(QDropEvent* event) {
    if (!droppedpaths::IsAcceptable(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    OnDropFiles(event->mimeData(), event->position().toPoint());
}

void CLeftView::OnDropFiles(const QMimeData* dropped, const QPoint& position) {
    // Any part of an item's row counts, not only its text.
    const int column = header()->sectionViewportPosition(0);
    const QModelIndex hit = indexAt(QPoint(std::max(column, 0), position.y()));
    const QTreeWidgetItem* hitItem = itemFromIndex(hit);
    DiskEntry* target = EntryOf(hitItem);
    const unsigned partition = target ? 0 : PartitionOf(hitItem);
    if (!target || (target != &document_.image.root && !document_.ContainsEntry(target)))
        target = document_.GetCurrentFolder();

    const QStringList paths = droppedpaths::LocalPaths(dropped, feedback_);
    if (droppedpaths::IsSingleImage(paths)) {
        emit openDroppedImageRequested(paths.front());
        return;
    }
    // Dropped on another partition: the items go into its root.
    if (partition != 0 && !paths.isEmpty()) {
        if (!document_.SelectPartition(partition))
            return;
        target = &document_.image.root;
    }
    if (!paths.isEmpty())
        document_.AddPaths(paths, target);
}
