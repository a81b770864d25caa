// The file list: the entries of the document's current folder with icon, name,
// size, type and modification time. One model is shown either by a details view
// (four columns) or by an icon/list view; both share one selection model, so the
// selection survives a change of view mode.
//
// Every row carries the address of the DiskEntry it shows (not owning). Handlers
// validate such an address with the document's ContainsEntry before using it.
#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrine {
struct DiskEntry;
struct NamingOptions;
} // namespace kestrine

class CBrimbleDoc;
class CLabelEditDelegate;
class CListClicks;
class ListSelection;
class CPrompt;
class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QMimeData;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

class CBrimbleView : public QWidget {
    Q_OBJECT

public:
    struct SortParams {
        int column;
        bool ascending;
        // How names read; nullptr: long names and the default code page.
        const kestrine::NamingOptions* naming = nullptr;
    };

    enum class ViewMode { LargeIcons, SmallIcons, List, Details };

    // Neither `document` nor `prompt` is owned; both must outlive the view.
    CBrimbleView(CBrimbleDoc& document, CPrompt& prompt, QWidget* parent = nullptr);
    ~CBrimbleView() override;

    CBrimbleDoc* GetDocument() const { return &document_; }

    // Forgets the old image's items and selection, then fills the list.
    void OnInitialUpdate();
    void OnUpdate(int hint);
    // Rebuilds the items from the current folder, sorted, keeping the selection
    // of entries that are still listed, the current item and the anchor of a
    // Shift range on their entries; then asks for a status refresh.
    void FillList();
    // Makes the listed ones of `entries` the selection, the first of them
    // current and the anchor: the item a command just renamed, created or added.
    void SelectActedOn(const std::vector<kestrine::DiskEntry*>& entries);
    // Adds host files and folders to the current folder (the document's
    // AddPaths) and selects what was added.
    void AddToCurrentFolder(const QStringList& paths);
    void AddEntryItem(int index, kestrine::DiskEntry* entry);

    // The live entries of the selected items, in list order.
    std::vector<kestrine::DiskEntry*>&
    GetSelectedEntries(std::vector<kestrine::DiskEntry*>& entries) const;
    // The number of selected items, live or not.
    int GetSelectedCount() const;
    // The entry of the item with the focus, or null when there is none or it is stale.
    kestrine::DiskEntry* GetFocusedEntry() const;

    // "%llu" with a comma before every group of three digits, whatever the locale.
    static QString FormatSize(uint64_t bytes);
    // The date and time in the user's short formats; empty for an invalid stamp.
    static QString FormatDosDateTime(const kestrine::DiskEntry& entry);
    // Folders first in both directions, then the column's key, then the name.
    static int CompareEntries(const kestrine::DiskEntry* first, const kestrine::DiskEntry* second,
                              const SortParams* params);

    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return sortAscending_; }
    void OnColumnClick(int column);

    // Makes the focused item's folder current (hint 2); files are not opened.
    void OpenFocusedFolder();
    // Focuses the list and starts editing the first selected item's name.
    void StartLabelEdit();
    // True while an item's name is being edited in place.
    bool IsEditingLabel() const;
    // The end of an in-place edit with the typed text.
    void OnEndLabelEdit(int row, const QString& text);
    // Shows menu 311; `keyboard` is true for the menu key, which places the menu
    // at the focused item instead of at `screenPosition`.
    void OnContextMenu(const QPoint& screenPosition, bool keyboard);

    // The widths the user gave the Details columns by dragging, in column order;
    // 0 for a column that still fits itself to its contents.
    QList<int> UserColumnWidths() const;
    // Restores such widths; an empty list puts every column back to fitting.
    void SetUserColumnWidths(const QList<int>& widths);
    // Widens each column the user has not sized to its caption with the sort
    // arrow, its cells and the widest texts it can show; never narrows one.
    void FitColumns();

    ViewMode GetViewMode() const { return viewMode_; }
    void SetViewMode(ViewMode mode);
    // Lines the icons up on the grid (the large and small icon modes only).
    void Arrange();

    // The image commands, by id. A command the view does not handle is shown
    // disabled by whoever offers it.
    bool HasCommand(int id) const;
    bool IsCommandEnabled(int id) const;
    void OnCommand(int id);

    // Adds the dropped host files and folders to the current folder, or asks for
    // a single dropped image to be opened (openDroppedImageRequested).
    void OnDropFiles(const QMimeData* dropped);
    // Drags the selected entries out as a copy; the image is never changed.
    void OnBeginDrag();

    QAbstractItemView* ActiveItemView() const;
    QTreeView* DetailsView() const { return details_; }
    QListView* IconView() const { return icons_; }
    QStandardItemModel* Model() const { return model_; }

signals:
    // The status bar should be recomputed: after every refill and after every
    // selection or focus change outside a refill.
    void statusRefreshRequested();
    // One image file was dropped; the window should open it once the drop is over.
    void openDroppedImageRequested(const QString& path);

private:
    // Reaches the rows and the selection model to tell clicks apart.
    friend class CListClicks;

    kestrine::DiskEntry* EntryAt(int row) const;
    // The cells of the row that shows `entry`, not yet in the model.
    QList<QStandardItem*> EntryRow(kestrine::DiskEntry* entry) const;
    int RowOf(const kestrine::DiskEntry* entry) const;
    std::vector<int> SelectedRows() const;
    void SelectRows(const std::vector<kestrine::DiskEntry*>& entries);
    void SortItems();
    void OnSelectionChanged();
    bool OnKeyDown(int key);

    void OnImageAddFiles();
    void OnImageAddFolder();
    void OnImageNewFolder();
    void OnImageExtract();
    void OnImageChangeLabel();
    void OnImageBootSector();
    void OnImageDefragment();
    void OnImageUpOneLevel();
    void OnImageRename();
    void OnImageDelete();
    void OnEditSelectAll();

    CBrimbleDoc& document_;
    CPrompt& prompt_;
    int sortColumn_ = 0;
    bool sortAscending_ = true;
    bool refilling_ = false;
    bool fittingColumns_ = false;
    QList<bool> userSizedColumns_;
    ViewMode viewMode_ = ViewMode::Details;

    QStandardItemModel* model_;
    QStackedWidget* stack_;
    QTreeView* details_;
    QListView* icons_;
    QItemSelectionModel* selection_;
    CLabelEditDelegate* detailsDelegate_;
    CLabelEditDelegate* iconsDelegate_;
    std::unique_ptr<ListSelection> kept_;
    const kestrine::DiskEntry* listedFolder_ = nullptr; // compared only
    CListClicks* clicks_;
};
