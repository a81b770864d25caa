// The folder tree: every folder of the image under a root item "\", rebuilt from
// the document on every update with only the path to the current folder
// expanded. Selecting an item makes its folder current.
//
// Items carry the address of their DiskEntry (not owning), validated with the
// document's ContainsEntry before use.
#pragma once

#include <QTreeWidget>

namespace kestrine {
struct DiskEntry;
}

class CBrimbleDoc;

class CLeftView : public QTreeWidget {
    Q_OBJECT

public:
    // `document` is not owned and must outlive the view.
    explicit CLeftView(CBrimbleDoc& document, QWidget* parent = nullptr);

    CBrimbleDoc* GetDocument() const { return &document_; }

    void OnInitialUpdate();
    void OnUpdate(int hint);
    void RebuildTree();

    // The entry an item shows (null for none).
    static kestrine::DiskEntry* EntryOf(const QTreeWidgetItem* item);

private:
    void AddFolderItems(QTreeWidgetItem* parentItem, kestrine::DiskEntry& folder);
    static QTreeWidgetItem* FindFolderItem(QTreeWidgetItem* item,
                                           const kestrine::DiskEntry* folder);
    void OnSelChanged(QTreeWidgetItem* current);
    void ChangeCurrentFolder();

    CBrimbleDoc& document_;
    bool rebuilding_ = false;
    // The entry of the item selected last, applied once the event that selected
    // it has been handled; later selections in the same turn replace it.
    kestrine::DiskEntry* pendingSelection_ = nullptr;
};
