// The data of one drag out of the file list. It describes the dragged files and
// empty folders (DragItem, FileGroupDescriptor.h) and offers two formats:
//
// - "text/uri-list": the selected items as real files. They are written, the
//   first time a target asks, into a new private folder under
//   CDragExportRoot; later requests get the same URLs without writing again.
// - The "FileGroupDescriptorW" block, under Qt's name for that Windows format.
//
// Targets may ask after the drag loop has returned, when the document may
// already hold other entries. So Prepare takes a private copy of everything it
// will write, and rendering never touches the document's tree; the `entry`
// pointers of the items are only for the caller, valid while the tree is
// unchanged.
#pragma once

#include "document/CBrimbleDoc.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/file_bytes.h"
#include "ui/FileGroupDescriptor.h"

#include <QByteArray>
#include <QMimeData>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;

class CImgDataSource : public QMimeData {
    Q_OBJECT

public:
    CImgDataSource();
    ~CImgDataSource() override;

    // The format under which the descriptor block is offered.
    static const QString kDescriptorFormat;

    // A prepared data source for the entries (null ones are skipped), or null
    // when they give nothing to drag. The caller owns the result (QDrag takes it).
    // Items and exported files are named as `naming` shows the entries; the
    // bytes of files that stay on a disk's medium are read through `source`.
    static CImgDataSource* CreateMimeData(const std::vector<const kestrine::DiskEntry*>& entries,
                                          const kestrine::NamingOptions& naming = {},
                                          const kestrine::FileSource& source = {});
    static CImgDataSource* CreateMimeData(const std::vector<kestrine::DiskEntry*>& entries,
                                          const kestrine::NamingOptions& naming = {},
                                          const kestrine::FileSource& source = {});

    // Starts a drag of the entries from `dragSource` that allows copying only and
    // returns when the drag loop ends; Qt::IgnoreAction when nothing was dragged.
    // With `document`, the export runs as its long work (see SetDocument).
    static Qt::DropAction DoDragDrop(QObject* dragSource,
                                     const std::vector<kestrine::DiskEntry*>& entries,
                                     const kestrine::NamingOptions& naming,
                                     const kestrine::FileSource& source = {},
                                     CBrimbleDoc* document = nullptr);

    // Writes the files for a target as long work of `document` (off the user
    // interface's thread, with progress and Cancel; the document is busy
    // meanwhile, so that no save rewrites the medium the files are read
    // from). A cancelled export, or one asked for while other work runs,
    // gives the target nothing. Without a document the export runs at once.
    void SetDocument(CBrimbleDoc* document) { document_ = document; }

    // True when `data` is a drag of ours, which a drop handler should refuse
    // rather than add the exported copies back into the image.
    static bool IsOwnDrag(const QMimeData* data);

    // Fills the items from the entries in order, skipping null ones, encodes
    // the descriptor block and copies what the export will need. False when
    // there are no items.
    bool Prepare(const std::vector<const kestrine::DiskEntry*>& entries);

    // Appends the items of one entry: a file, or an empty folder, as one item;
    // a folder with children as the items of its children, depth first. `prefix`
    // is the path of the folder the entry is in, empty at the top.
    void AddEntry(const kestrine::DiskEntry& entry, const std::u16string& prefix);

    const std::vector<DragItem>& Items() const { return items; }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    // Writes the copied entries into a new export folder; the URL list, or an
    // empty one when anything failed (the half-written folder is removed).
    QByteArray ExportUriList() const;

    std::vector<DragItem> items;
    kestrine::NamingOptions naming_;
    kestrine::FileSource source_;
    std::vector<std::unique_ptr<kestrine::DiskEntry>> copies_;
    QPointer<CBrimbleDoc> document_;
    mutable std::optional<QByteArray> uriList_;
};
