/*
 * Supplies the data of a drag out of the image and writes the files only when a target asks for
 * them. CreateMimeData stores the naming and the byte source and then runs Prepare, which lists
 * the items, copies the entries and encodes the descriptor block. A request for the URL list
 * reaches retrieveData, which calls ExportUriList once and keeps the result. The export works from
 * the private copies alone, so the document's tree may change after Prepare, but not during it.
 */
#include "ui/CImgDataSource.h"

#include "document/CBrimbleDoc.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/entry_names.h"
#include "engine/host/extraction.h"
#include "engine/host/host_files.h"
#include "ui/CDragExportRoot.h"
#include "ui/ExtractionItems.h"

#include <QDir>
#include <QDrag>
#include <QFile>
#include <QUrl>

using kestrine::DiskEntry;

namespace {

const QString kUriListFormat = QStringLiteral("text/uri-list");

// Copies an entry and everything below it. Each copied child points to its copied folder, so no
// parent or child link leads back into the document's tree. A field added to DiskEntry has to be
// added here as well, or the export will not see it.
std::unique_ptr<DiskEntry> CopyTree(const DiskEntry& entry, DiskEntry* parent) {
    auto copy = std::make_unique<DiskEntry>();
    copy->shortName = entry.shortName;
    copy->longName = entry.longName;
    copy->caseBits = entry.caseBits;
    copy->attributes = entry.attributes;
    copy->isFolder = entry.isFolder;
    copy->date = entry.date;
    copy->time = entry.time;
    copy->parent = parent;
    copy->data = entry.data;
    copy->dataOnMedium = entry.dataOnMedium;
    copy->sizeOnMedium = entry.sizeOnMedium;
    copy->hostPath = entry.hostPath;
    copy->sizeOnHost = entry.sizeOnHost;
    copy->hostModified = entry.hostModified;
    if (entry.dataOnMedium)
        copy->clusters = entry.clusters;
    copy->children.reserve(entry.children.size());
    for (const auto& child : entry.children)
        copy->children.push_back(CopyTree(*child, copy.get()));
    return copy;
}

} // namespace

const QString CImgDataSource::kDescriptorFormat =
    QStringLiteral("application/x-qt-windows-mime;value=\"FileGroupDescriptorW\"");

CImgDataSource::CImgDataSource() = default;

CImgDataSource::~CImgDataSource() = default;

CImgDataSource*
CImgDataSource::CreateMimeData(const std::vector<const kestrine::DiskEntry*>& entries,
                               const kestrine::NamingOptions& naming,
                               const kestrine::FileSource& source) {
    // Held by a unique_ptr until Prepare succeeds, so the null return frees it. The naming has to
    // be set first, because AddEntry builds the item names from it.
    auto data = std::make_unique<CImgDataSource>();
    data->naming_ = naming;
    data->source_ = source;
    if (!data->Prepare(entries))
        return nullptr;
    return data.release();
}

CImgDataSource* CImgDataSource::CreateMimeData(const std::vector<kestrine::DiskEntry*>& entries,
                                               const kestrine::NamingOptions& naming,
                                               const kestrine::FileSource& source) {
    // A vector of plain pointers does not convert to a vector of const ones, so the pointers are
    // copied over.
    return CreateMimeData(std::vector<const DiskEntry*>(entries.begin(), entries.end()), naming,
                          source);
}

Qt::DropAction CImgDataSource::DoDragDrop(QObject* dragSource,
                                          const std::vector<kestrine::DiskEntry*>& entries,
                                          const kestrine::NamingOptions& naming,
                                          const kestrine::FileSource& source,
                                          CBrimbleDoc* document) {
    CImgDataSource* data = CreateMimeData(entries, naming, source);
    if (!data)
        return Qt::IgnoreAction;
    data->SetDocument(document);
    // Qt deletes the drag, and the data with it, once no target can ask any more.
    auto* drag = new QDrag(dragSource);
    drag->setMimeData(data);
    // Copy is the only action offered, so a target cannot ask for a move, which would call for
    // removing the entries from the image.
    return drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool CImgDataSource::IsOwnDrag(const QMimeData* data) {
    // The cast gives null for null data and for data from another process, so a drag from a second
    // running instance does not count as our own.
    return qobject_cast<const CImgDataSource*>(data) != nullptr;
}

bool CImgDataSource::Prepare(const std::vector<const kestrine::DiskEntry*>& entries) {
    items.clear();
    copies_.clear();
    // Forgets an earlier export, so the next request writes the new entries rather than returning
    // the old URLs.
    uriList_.reset();
    for (const DiskEntry* entry : entries) {
        if (entry)
            AddEntry(*entry, std::u16string());
    }
    // Happens only when the list is empty or holds nothing but null pointers, since even an empty
    // folder gives an item.
    if (items.empty())
        return false;
    for (const DiskEntry* entry : entries) {
        if (entry)
            copies_.push_back(CopyTree(*entry, nullptr));
    }
    const std::vector<uint8_t> block = EncodeFileGroupDescriptor(items);
    setData(kDescriptorFormat,
            QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size())));
    return true;
}

void CImgDataSource::AddEntry(const kestrine::DiskEntry& entry, const std::u16string& prefix) {
    const std::u16string own = kestrine::hostNameFor(entry, naming_);
    const std::u16string name = prefix.empty() ? own : prefix + u'\\' + own;
    if (entry.isFolder && !entry.children.empty()) {
        for (const auto& child : entry.children)
            AddEntry(*child, name);
    } else {
        items.push_back({name, entry.isFolder ? nullptr : &entry});
    }
}

QStringList CImgDataSource::formats() const {
    // The URL list is put first and by hand, because it is not stored with setData and the base
    // class does not know of it. Naming it here does not start the export.
    QStringList result{kUriListFormat};
    result += QMimeData::formats();
    return result;
}

bool CImgDataSource::hasFormat(const QString& mimeType) const {
    return formats().contains(mimeType);
}

QVariant CImgDataSource::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType != kUriListFormat)
        return QMimeData::retrieveData(mimeType, type);
    // An empty result is kept too, so a failed or cancelled export is not tried again until
    // Prepare runs anew.
    if (!uriList_)
        uriList_ = ExportUriList();
    // QMimeData turns the bytes into URLs for callers that ask for a list.
    return uriList_->isEmpty() ? QVariant() : QVariant(*uriList_);
}

QByteArray CImgDataSource::ExportUriList() const {
    const CDragExportRoot* root = CDragExportRoot::Instance();
    const QString folder = root ? root->NewExportFolder() : QString();
    if (folder.isEmpty())
        return QByteArray();
    const QByteArray hostFolder = QFile::encodeName(folder);
    std::vector<const DiskEntry*> all;
    for (const auto& copy : copies_)
        all.push_back(copy.get());
    const ExtractionItems shownItems(all, naming_);
    // Taken over all copies before any is written, so the progress runs once from start to end
    // rather than once per item.
    const uint64_t total = kestrine::extractionBytes(all);
    const auto work = [&](const kestrine::WorkProgress& progress) {
        // The copies are written one by one (each gets its own name), against
        // the bytes of all of them.
        uint64_t before = 0;
        for (const auto& copy : copies_) {
            std::u16string message;
            const kestrine::DiskEntry* const one[] = {copy.get()};
            // With copies of 100 and 50 bytes, 20 bytes into the second one this reports 120 of
            // 150.
            const kestrine::ExtractionProgress onBytes = [&](uint64_t done, uint64_t) {
                return progress.step(before + done, total,
                                     shownItems.At(before + done).toStdU16String());
            };
            if (!kestrine::extractEntries(source_, one,
                                          kestrine::fromHostPath(hostFolder.toStdString()), message,
                                          naming_, {}, onBytes))
                return false;
            before += kestrine::extractionBytes(one);
        }
        return true;
    };
    // `work` refers to local variables, so RunWork must not return while it is still running.
    // `document_` turns null when the document is deleted; the export then runs directly, with an
    // empty WorkProgress.
    const bool written =
        document_ ? document_->RunWork(QStringLiteral("Copying files out of the image"), work)
                  : work(kestrine::WorkProgress());
    if (!written) {
        QDir(folder).removeRecursively();
        return QByteArray();
    }
    QByteArray uriList;
    QStringList exported;
    for (const auto& copy : copies_) {
        // Builds the name from the same entry and naming options that extractEntries was given, so
        // that the URL points to what was written.
        const std::string name = kestrine::toHostPath(kestrine::hostNameFor(*copy, naming_));
        const QString path =
            QDir(folder).filePath(QFile::decodeName(QByteArray::fromStdString(name)));
        // Two names that the host spelling makes equal share one exported item.
        if (exported.contains(path))
            continue;
        exported.append(path);
        // The text/uri-list format wants each URL encoded and ended by CR LF: a space in a name
        // becomes %20.
        uriList += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    }
    return uriList;
}
