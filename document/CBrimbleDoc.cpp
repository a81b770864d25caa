#include "document/CBrimbleDoc.h"

#include "document/CUserFeedback.h"
#include "engine/boot_sector.h"
#include "engine/cluster_placement.h"
#include "engine/conversion.h"
#include "engine/host_files.h"
#include "engine/image_reader.h"
#include "engine/image_writer.h"
#include "engine/tree_editing.h"

#include <QFileInfo>

#include <chrono>

using kestrine::DiskEntry;

namespace {

const std::u16string_view kNewImageFormat = u"1440";
// A command-line writer holds an image for a fraction of a second.
constexpr std::chrono::milliseconds kSaveLockWait{3000};

class FeedbackWait {
public:
    explicit FeedbackWait(CUserFeedback* feedback) : feedback_(feedback) {
        if (feedback_)
            feedback_->BeginWait();
    }
    ~FeedbackWait() {
        if (feedback_)
            feedback_->EndWait();
    }
    FeedbackWait(const FeedbackWait&) = delete;
    FeedbackWait& operator=(const FeedbackWait&) = delete;

private:
    CUserFeedback* feedback_;
};

} // namespace

CBrimbleDoc::CBrimbleDoc(CUserFeedback* feedback, QObject* parent)
    : QObject(parent), feedback_(feedback) {
    currentFolder = &image.root;
}

void CBrimbleDoc::DeleteContents() {
    if (const kestrine::DiskFormat* format = kestrine::findFormat(kNewImageFormat))
        image.resetBlank(*format, u"");
    currentFolder = &image.root;
}

bool CBrimbleDoc::OnNewDocument() {
    DeleteContents();
    readOnly_ = false;
    haveDiskIdentity_ = false;
    SetPathName(QString());
    SetModifiedFlag(false);
    return true;
}

bool CBrimbleDoc::OnNewDocumentOfFormat(const kestrine::DiskFormat& format) {
    image.resetBlank(format, u"");
    currentFolder = &image.root;
    SetPathName(QString());
    SetModifiedFlag(false);
    return true;
}

bool CBrimbleDoc::OnOpenDocument(const QString& path) {
    std::u16string message;
    if (!kestrine::load(image, path.toStdU16String(), message)) {
        ShowMessage(QString::fromStdU16String(message));
        return false;
    }
    currentFolder = &image.root;
    RememberDiskFile(path);
    readOnly_ = kestrine::hostFileIsReadOnly(path.toStdU16String());
    SetModifiedFlag(false);
    return true;
}

bool CBrimbleDoc::OnSaveDocument(const QString& path) {
    const std::u16string hostPath = path.toStdU16String();
    std::u16string message;
    if (kestrine::hostFileIsReadOnly(hostPath)) {
        ShowMessage(QString::fromStdU16String(kestrine::formatText(u"%s is read-only", hostPath)));
        return false;
    }
    // The editor holds no lock while the user edits (that would shut out the
    // command line for hours); it takes one only for the write itself.
    kestrine::HostFileLock lock;
    kestrine::SavedPlacement placement;
    const auto locked = lock.acquire(hostPath, kSaveLockWait, message);
    if (locked == kestrine::HostFileLock::Result::Busy ||
        locked == kestrine::HostFileLock::Result::Failed ||
        !kestrine::writeImageFile(image, hostPath, message, &placement)) {
        ShowMessage(QString::fromStdU16String(message));
        return false;
    }
    // The tree now describes the file just written: the next save keeps its
    // files where this one put them.
    kestrine::rememberPlacement(image, placement);
    RememberDiskFile(path);
    readOnly_ = false;
    SetModifiedFlag(false);
    return true;
}

void CBrimbleDoc::RememberDiskFile(const QString& path) {
    haveDiskIdentity_ = kestrine::hostFileIdentity(path.toStdU16String(), diskIdentity_);
    diskIdentityPath_ = QFileInfo(path).absoluteFilePath();
}

bool CBrimbleDoc::ChangedOnDisk() const {
    if (pathName_.isEmpty() || !haveDiskIdentity_ || diskIdentityPath_ != pathName_)
        return false;
    kestrine::HostFileIdentity now;
    if (!kestrine::hostFileIdentity(pathName_.toStdU16String(), now))
        return false;
    return now != diskIdentity_;
}

void CBrimbleDoc::SetModifiedFlag(bool modified) {
    if (modified_ == modified)
        return;
    modified_ = modified;
    emit modifiedChanged(modified_);
}

void CBrimbleDoc::SetPathName(const QString& path) {
    pathName_ = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    emit pathNameChanged();
}

QString CBrimbleDoc::GetTitle() const {
    return pathName_.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(pathName_).fileName();
}

void CBrimbleDoc::UpdateAllViews(int hint) {
    emit updated(hint);
}

void CBrimbleDoc::SendInitialUpdate() {
    emit initialUpdate();
}

bool CBrimbleDoc::Contains(const DiskEntry& entry, const DiskEntry* target) {
    if (&entry == target)
        return true;
    for (const auto& child : entry.children) {
        if (Contains(*child, target))
            return true;
    }
    return false;
}

bool CBrimbleDoc::ContainsEntry(const DiskEntry* entry) const {
    if (!entry)
        return false;
    return Contains(image.root, entry);
}

DiskEntry* CBrimbleDoc::GetCurrentFolder() {
    if (!currentFolder || !ContainsEntry(currentFolder))
        currentFolder = &image.root;
    return currentFolder;
}

bool CBrimbleDoc::AddPath(const QString& path, DiskEntry* folder, QString& message,
                          kestrine::SkippedHostItems* skipped) {
    if (!folder || !folder->isFolder)
        folder = &image.root;
    std::u16string engineMessage;
    if (!kestrine::addHostPath(image, *folder, path.toStdU16String(), engineMessage, skipped)) {
        message = QString::fromStdU16String(engineMessage);
        return false;
    }
    return true;
}

int CBrimbleDoc::AddPaths(const QStringList& paths, DiskEntry* folder) {
    FeedbackWait wait(feedback_);
    const int total = int(paths.size());
    int added = 0;
    kestrine::SkippedHostItems skipped;
    for (const QString& path : paths) {
        QString message;
        if (!AddPath(path, folder, message, &skipped)) {
            ShowMessage(QString::fromStdU16String(kestrine::formatText(
                u"%s\n\n%d of %d item(s) were added.", message.toStdU16String(), added, total)));
            break;
        }
        ++added;
    }
    if (added > 0) {
        SetModifiedFlag(true);
        UpdateAllViews(kHintContents);
    }
    const std::u16string notice = kestrine::skippedItemsNotice(skipped);
    if (!notice.empty() && feedback_)
        feedback_->ShowMessage(QString::fromStdU16String(notice),
                               CUserFeedback::MessageIcon::Information);
    return added;
}

bool CBrimbleDoc::RenameEntry(DiskEntry* entry, const QString& newName, QString& message) {
    if (!entry || !ContainsEntry(entry))
        return false;
    const std::u16string previousShort = entry->shortName;
    const std::u16string previousLong = entry->longName;
    const uint8_t previousCase = entry->caseBits;
    std::u16string engineMessage;
    const bool renamed =
        kestrine::changeName(image, *entry, newName.toStdU16String(), engineMessage);
    message = QString::fromStdU16String(engineMessage);
    if (!renamed)
        return false;
    if (entry->shortName != previousShort || entry->longName != previousLong ||
        entry->caseBits != previousCase) {
        SetModifiedFlag(true);
        UpdateAllViews(kHintContents);
    }
    return true;
}

void CBrimbleDoc::SetBootFields(const QString& oemName, const QString& bootText, uint32_t serial) {
    const kestrine::BootFieldsChange change = kestrine::applyBootFields(
        image, oemName.toStdU16String(), bootText.toStdU16String(), serial);
    if (change.changed) {
        SetModifiedFlag(true);
        UpdateAllViews(kHintContents);
    }
}

bool CBrimbleDoc::ChangeFormat(const kestrine::DiskFormat& layout) {
    std::u16string message;
    if (!kestrine::convertImage(image, layout, message)) {
        ShowMessage(QString::fromStdU16String(message));
        return false;
    }
    SetModifiedFlag(true);
    UpdateAllViews(kHintContents);
    return true;
}

void CBrimbleDoc::Defragment() {
    kestrine::defragment(image);
    SetModifiedFlag(true);
    UpdateAllViews(kHintContents);
}

void CBrimbleDoc::ShowMessage(const QString& text) {
    if (feedback_)
        feedback_->ShowMessage(text, CUserFeedback::MessageIcon::Exclamation);
}
