// The folder tree: every folder of the image under a root item "\", rebuilt from
// the document on every update with only the path to the current folder
// expanded. Selecting an item makes its folder current. A disk shown partition
// by partition has one top-level item per partition instead: the current
// partition's item stands for its root, selecting another makes it current,
// and those that cannot be opened are greyed.
//
// Items carry the address of their DiskEntry (not owning), validated with the
// document's ContainsEntry before use.
#pragma once

#include <QTreeWidget>

namespace kestrine {
struct DiskEntry;
}

class CBrimbleDoc;
class CUserFeedback;
class QMimeData;

class CLeftView : public QTreeWidget {
    Q_OBJECT

public:
    // `document` is not owned and must outlive the view.
    explicit CLeftView(CBrimbleDoc& document, QWidget* parent = nullptr);

    CBrimbleDoc* GetDocument() const { return &document_; }

    void OnInitialUpdate();
    void OnUpdate(int hint);
    void RebuildTree();
    // Scrolls the current folder's item into view both ways: a deep folder's
    // name lies right of a narrow pane's edge.
    void ShowCurrentItem();

    // The entry an item shows (null for none).
    static kestrine::DiskEntry* EntryOf(const QTreeWidgetItem* item);
    // The partition number of a top-level partition item, 0 for other items.
    static unsigned PartitionOf(const QTreeWidgetItem* item);
    // The top-level item of a partition, or null.
    QTreeWidgetItem* PartitionItem(unsigned number) const;

    // Where dropped URLs that are not local files are reported; not owned.
    void SetFeedback(CUserFeedback* feedback) { feedback_ = feedback; }
    // Adds dropped host files and folders to the folder under `position`
    // (viewport coordinates), or to the current folder below the last item;
    // a single dropped image is handed on (openDroppedImageRequested). Neither
    // the focus nor the current folder changes.
    void OnDropFiles(const QMimeData* dropped, const QPoint& position);

signals:
    // One image file was dropped; the window should open it once the drop is over.
    void openDroppedImageRequested(const QString& path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void AddPartitionItems();
    void AddFolderItems(QTreeWidgetItem* parentItem, kestrine::DiskEntry& folder);
    static QTreeWidgetItem* FindFolderItem(QTreeWidgetItem* item,
                                           const kestrine::DiskEntry* folder);
    void OnSelChanged(QTreeWidgetItem* current);
    void ChangeCurrentFolder();

    CBrimbleDoc& document_;
    CUserFeedback* feedback_ = nullptr;
    bool rebuilding_ = false;
    // The entry of the item selected last, applied once the event that selected
    // it has been handled; later selections in the same turn replace it.
    kestrine::DiskEntry* pendingSelection_ = nullptr;
    unsigned pendingPartition_ = 0; // or a partition to make current instead
};
