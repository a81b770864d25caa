#include "document/CBrimbleDoc.h"

#include "document/CUserFeedback.h"
#include "document/DocumentCommands.h"
#include "engine/boot_sector.h"
#include "engine/entry_names.h"
#include "engine/host_files.h"
#include "engine/image_reader.h"
#include "engine/image_writer.h"
#include "engine/tree_editing.h"

#include <QFileInfo>
#include <QUndoStack>

using kestrine::DiskEntry;

namespace {

const std::u16string_view kNewImageFormat = u"1440";

class FeedbackWait {
public:
    explicit FeedbackWait(CUserFeedback* feedback) : feedback_(feedback) {
        if (feedback_)
            feedback_->BeginWait();
    }
    ~FeedbackWait() { End(); }
    FeedbackWait(const FeedbackWait&) = delete;
    FeedbackWait& operator=(const FeedbackWait&) = delete;

    // Ends the wait early, before a message box the user has to answer.
    void End() {
        if (feedback_)
            feedback_->EndWait();
        feedback_ = nullptr;
    }

private:
    CUserFeedback* feedback_;
};

// "Delete A.TXT" for one entry (by the name the list shows), "Delete 3 items"
// for more.
QString ActionText(const char* action, const std::vector<DiskEntry*>& entries,
                   const kestrine::NamingOptions& naming) {
    if (entries.size() == 1)
        return QStringLiteral("%1 %2").arg(
            QLatin1String(action),
            QString::fromStdU16String(kestrine::shownName(*entries.front(), naming)));
    return QStringLiteral("%1 %2 items").arg(QLatin1String(action)).arg(entries.size());
}

} // namespace

CBrimbleDoc::CBrimbleDoc(CUserFeedback* feedback, QObject* parent)
    : QObject(parent), feedback_(feedback), undoStack_(new QUndoStack(this)) {
    currentFolder = &image.root;
    connect(undoStack_, &QUndoStack::cleanChanged, this,
            [this](bool clean) { emit modifiedChanged(!clean); });
}

CBrimbleDoc::~CBrimbleDoc() {
    // The commands tell the views when they are undone; none is undone from here.
    undoStack_->disconnect(this);
}

void CBrimbleDoc::DeleteContents() {
    if (const kestrine::DiskFormat* format = kestrine::findFormat(kNewImageFormat))
        image.resetBlank(*format, u"");
    currentFolder = &image.root;
}

bool CBrimbleDoc::OnNewDocument() {
    // The commands hold entries of the image that is about to be emptied.
    undoStack_->clear();
    DeleteContents();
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
    undoStack_->clear();
    SetModifiedFlag(false);
    return true;
}

bool CBrimbleDoc::OnSaveDocument(const QString& path) {
    std::u16string message;
    if (!kestrine::writeImageFile(image, path.toStdU16String(), message)) {
        ShowMessage(QString::fromStdU16String(message));
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

bool CBrimbleDoc::IsModified() const {
    return !undoStack_->isClean();
}

void CBrimbleDoc::SetModifiedFlag(bool modified) {
    if (!modified)
        undoStack_->setClean();
    else if (undoStack_->isClean())
        undoStack_->resetClean();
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

bool CBrimbleDoc::AddPath(const QString& path, DiskEntry* folder, QString& message) {
    if (!folder || !folder->isFolder)
        folder = &image.root;
    std::u16string engineMessage;
    if (!kestrine::addHostPath(image, *folder, path.toStdU16String(), engineMessage)) {
        message = QString::fromStdU16String(engineMessage);
        return false;
    }
    return true;
}

int CBrimbleDoc::AddPaths(const QStringList& paths, DiskEntry* folder) {
    if (!folder || !folder->isFolder)
        folder = &image.root;
    FeedbackWait wait(feedback_);
    const int total = int(paths.size());
    const size_t firstNew = folder->children.size();
    int added = 0;
    QString failure;
    for (const QString& path : paths) {
        QString message;
        if (!AddPath(path, folder, message)) {
            failure = QString::fromStdU16String(kestrine::formatText(
                u"%s\n\n%d of %d item(s) were added.", message.toStdU16String(), added, total));
            break;
        }
        ++added;
    }
    if (added > 0) {
        std::vector<DiskEntry*> entries;
        for (size_t i = firstNew; i < folder->children.size(); ++i)
            entries.push_back(folder->children[i].get());
        undoStack_->push(new CEntriesCommand(*this, CEntriesCommand::Kind::Added, entries,
                                             ActionText("Add", entries, image.naming)));
    }
    // The box waits for the user; the busy cursor must not stay over it.
    wait.End();
    if (!failure.isEmpty())
        ShowMessage(failure);
    return added;
}

bool CBrimbleDoc::RenameEntry(DiskEntry* entry, const QString& newName, QString& message) {
    if (!entry || !ContainsEntry(entry))
        return false;
    const EntryNameState before = EntryNameState::Of(*entry);
    const QString shownBefore =
        QString::fromStdU16String(kestrine::shownName(*entry, image.naming));
    std::u16string engineMessage;
    const bool renamed =
        kestrine::changeName(image, *entry, newName.toStdU16String(), engineMessage);
    message = QString::fromStdU16String(engineMessage);
    if (!renamed)
        return false;
    const EntryNameState after = EntryNameState::Of(*entry);
    if (after != before)
        undoStack_->push(new CRenameCommand(*this, *entry, before, after,
                                            QStringLiteral("Rename %1").arg(shownBefore)));
    return true;
}

void CBrimbleDoc::SetBootFields(const QString& oemName, const QString& bootText, uint32_t serial) {
    const BootState before = BootState::Of(image);
    bool changed = false;
    const std::u16string oem = oemName.toStdU16String();
    if (oem != image.oemName) {
        image.oemName = oem.substr(0, 8);
        kestrine::buildBootSector(image);
        changed = true;
    }
    const std::u16string text = bootText.toStdU16String();
    if (text != image.bootText) {
        image.bootText = text;
        kestrine::buildBootSector(image);
        changed = true;
    }
    if (serial != image.serial) {
        image.serial = serial;
        kestrine::buildBootSector(image);
        changed = true;
    }
    if (changed) {
        undoStack_->push(new CBootFieldsCommand(*this, before, BootState::Of(image),
                                                QStringLiteral("Boot Sector")));
    }
}

bool CBrimbleDoc::SetLabel(const QString& text) {
    const LabelState before = LabelState::Of(image);
    image.setLabel(text.toStdU16String());
    const LabelState after = LabelState::Of(image);
    if (after == before)
        return false;
    undoStack_->push(new CLabelCommand(*this, before, after, QStringLiteral("Change Label")));
    return true;
}

DiskEntry* CBrimbleDoc::CreateFolder(DiskEntry* folder, const QString& name, QString& message) {
    if (!folder || !folder->isFolder)
        folder = &image.root;
    std::u16string engineMessage;
    DiskEntry* created =
        kestrine::createFolder(image, *folder, name.toStdU16String(), engineMessage);
    if (!created) {
        message = QString::fromStdU16String(engineMessage);
        return nullptr;
    }
    undoStack_->push(new CEntriesCommand(*this, CEntriesCommand::Kind::Added, {created},
                                         QStringLiteral("New Folder")));
    return created;
}

int CBrimbleDoc::DeleteEntries(const std::vector<DiskEntry*>& entries) {
    std::vector<DiskEntry*> live;
    for (DiskEntry* entry : entries) {
        if (ContainsEntry(entry) && entry->parent)
            live.push_back(entry);
    }
    if (live.empty())
        return 0;
    auto* command = new CEntriesCommand(*this, CEntriesCommand::Kind::Removed, live,
                                        ActionText("Delete", live, image.naming));
    undoStack_->push(command);
    return int(command->Entries().size());
}

void CBrimbleDoc::ShowMessage(const QString& text) {
    if (feedback_)
        feedback_->ShowMessage(text, CUserFeedback::MessageIcon::Exclamation);
}
