/*
 * Carries out the new, open and save commands on the one document, asking through the prompt
 * wherever the user must decide. Before the contents are replaced, SaveModified settles unsaved
 * changes; its false result stops the command with the document still in place. Both save commands
 * end in DoSave, which can turn back to Save As when the file changed on disk. A successful open
 * or save sets the path name and moves the file to the front of the recent list, which is written
 * to the settings at once.
 */
#include "shell/CDocManager.h"

#include "document/CBrimbleDoc.h"
#include "engine/hard_disk_creation.h"
#include "ui/CPrompt.h"
#include "ui/LastFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const QString kFilter = QStringLiteral("Floppy disk image (*.img)");
// Images made elsewhere often carry one of the other usual floppy extensions;
// emulators name hard disks .hdd and .vhd as well as .img and .ima.
const QString kOpenFilter = QStringLiteral("Floppy disk image (*.img *.ima *.flp *.vfd);;"
                                           "Hard disk images (*.img *.hdd *.vhd *.ima);;"
                                           "All files (*)");
const QString kRecentGroup = QStringLiteral("Recent File List");

// Makes two spellings of a path compare equal, for DoSave and for the recent list: in /home/a,
// "x/../disk.img" becomes "/home/a/disk.img". Symbolic links are not resolved.
QString Normalised(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

CDocManager::CDocManager(CBrimbleDoc& document, CPrompt& prompt, QObject* parent)
    : QObject(parent), document_(document), prompt_(prompt) {
    QSettings settings;
    settings.beginGroup(kRecentGroup);
    // Keys count from 1, File1 being the newest, as StoreRecentFiles writes them. An empty or
    // absent key is skipped, so a gap closes up.
    for (int i = 1; i <= kMaxRecentFiles; ++i) {
        const QString path = settings.value(QStringLiteral("File%1").arg(i)).toString();
        if (!path.isEmpty())
            recentFiles_.append(path);
    }
    // FrameTitle depends on both the path name and the partition, so a change of either must
    // announce a new title.
    connect(&document_, &CBrimbleDoc::pathNameChanged, this, &CDocManager::titleChanged);
    connect(&document_, &CBrimbleDoc::partitionChanged, this, &CDocManager::titleChanged);
}

bool CDocManager::OnFileNew() {
    if (!SaveModified())
        return false;
    document_.OnNewDocument();
    document_.SendInitialUpdate();
    return true;
}

bool CDocManager::OnFileNewOfFormat(const kestrine::DiskFormat& format) {
    if (!SaveModified())
        return false;
    document_.OnNewDocumentOfFormat(format);
    document_.SendInitialUpdate();
    return true;
}

void CDocManager::OnFileOpen() {
    const QString path = prompt_.ChooseOpenFile(QStringLiteral("Open"), kOpenFilter,
                                                lastfolders::Get(lastfolders::Kind::Open));
    if (path.isEmpty())
        return;
    // Remembered before the open, so the next dialog starts in this folder even if the image
    // cannot be read.
    lastfolders::Remember(lastfolders::Kind::Open, QFileInfo(path).absolutePath());
    OpenDocumentFile(path);
}

bool CDocManager::CreateHardDiskImage(const QString& path,
                                      const kestrine::HardDiskOptions& options) {
    const QString fullPath = Normalised(path);
    // The engine makes only new files; a file the user chose to overwrite is
    // replaced by a complete new disk made beside it, never emptied first.
    QString made = fullPath;
    if (QFileInfo::exists(fullPath)) {
        // This object must be gone before the engine runs: its destructor removes the file of that
        // name. The template keeps the new disk in the target's folder, so the later rename stays
        // on one file system.
        QTemporaryFile name(fullPath + QStringLiteral(".new-XXXXXX"));
        if (!name.open()) {
            prompt_.ShowMessage(
                QStringLiteral("Cannot create %1: %2").arg(fullPath, name.errorString()),
                CUserFeedback::MessageIcon::Exclamation);
            return false;
        }
        made = name.fileName();
        // Only the unique name is wanted; the engine creates the file itself.
        name.remove();
    }
    std::u16string message;
    if (!kestrine::createHardDiskImage(made.toStdU16String(), options, message)) {
        prompt_.ShowMessage(QString::fromStdU16String(message),
                            CUserFeedback::MessageIcon::Exclamation);
        return false;
    }
    // On POSIX systems rename replaces an existing target in one step, where QFile::rename would
    // refuse.
    if (made != fullPath && std::rename(QFile::encodeName(made).constData(),
                                        QFile::encodeName(fullPath).constData()) != 0) {
        // The reason is taken first, because removing the file can change errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(made);
        prompt_.ShowMessage(QStringLiteral("Cannot replace %1: %2").arg(fullPath, reason),
                            CUserFeedback::MessageIcon::Exclamation);
        return false;
    }
    // No save question is asked here, so the caller must have settled unsaved changes beforehand.
    return OpenDocumentFile(fullPath, false);
}

bool CDocManager::OpenDocumentFile(const QString& path, bool askToSave) {
    const QString fullPath = Normalised(path);
    // The file that is open is read again: it may have changed on disk.
    if (askToSave && !SaveModified())
        return false;
    // A failed open puts this flag back. After the answer No it is still true, so the unsaved
    // changes are asked about again later.
    const bool wasModified = document_.IsModified();
    if (!document_.OnOpenDocument(fullPath)) {
        document_.SetModifiedFlag(wasModified);
        return false;
    }
    document_.SetPathName(fullPath);
    AddToRecentFileList(fullPath);
    document_.SendInitialUpdate();
    if (document_.IsReadOnly())
        prompt_.ShowMessage(QStringLiteral("%1 is opened read-only: the file is write-protected or "
                                           "you may not write to it. Save As "
                                           "keeps your changes under another name.")
                                .arg(document_.GetTitle()),
                            CUserFeedback::MessageIcon::Information);
    return true;
}

// Only names the new document: the file is neither read nor created here, and joins the recent
// list when DoSave has written it.
bool CDocManager::NewDocumentNamed(const QString& path) {
    if (!OnFileNew())
        return false;
    document_.SetPathName(Normalised(path));
    return true;
}

bool CDocManager::OnFileSave() {
    if (document_.GetPathName().isEmpty() || document_.IsReadOnly())
        return OnFileSaveAs();
    return DoSave(document_.GetPathName());
}

bool CDocManager::OnFileSaveAs() {
    QString proposed = document_.GetPathName();
    if (proposed.isEmpty())
        proposed = document_.GetTitle() + QStringLiteral(".img");
    const QString path =
        prompt_.ChooseSaveFile(QStringLiteral("Save As"), proposed, kFilter, QStringLiteral("img"));
    if (path.isEmpty())
        return false;
    return DoSave(path);
}

bool CDocManager::DoSave(const QString& path) {
    const QString fullPath = Normalised(path);
    // Only saving over the document's own file is checked for changes made elsewhere.
    if (!document_.GetPathName().isEmpty() && Normalised(document_.GetPathName()) == fullPath &&
        document_.ChangedOnDisk()) {
        const QString question =
            QStringLiteral("%1 has changed on disk since it was opened or saved here.\n\n"
                           "Overwrite it, and lose the changes made elsewhere? Or save this "
                           "image under another name?")
                .arg(document_.GetTitle());
        // The case numbers follow the order of the button texts; any other result counts as
        // Cancel.
        switch (
            prompt_.AskChoice(question, {QStringLiteral("Overwrite"), QStringLiteral("Save As..."),
                                         QStringLiteral("Cancel")})) {
        case 0:
            break;
        case 1:
            // Save As comes back through DoSave, so choosing the same file asks again.
            return OnFileSaveAs();
        default:
            return false;
        }
    }
    // The name and the recent list change only after a successful write; a failed save keeps the
    // old name.
    if (!document_.OnSaveDocument(fullPath))
        return false;
    document_.SetPathName(fullPath);
    AddToRecentFileList(fullPath);
    return true;
}

// True means the contents may be discarded. After Yes that depends on the save: a cancelled Save
// As or a failed write returns false.
bool CDocManager::SaveModified() {
    if (!document_.IsModified())
        return true;
    const QString question = QStringLiteral("Save changes to %1?").arg(document_.GetTitle());
    switch (prompt_.AskYesNoCancel(question)) {
    case CPrompt::Answer::Yes:
        return OnFileSave();
    case CPrompt::Answer::No:
        return true;
    case CPrompt::Answer::Cancel:
        break;
    }
    return false;
}

void CDocManager::OnOpenRecentFile(int index) {
    if (index < 0 || index >= recentFiles_.size())
        return;
    // A copy, because opening can reorder the list. With A, B, C and index 1, first saving the
    // current document as D gives D, A, B; if B then fails to open, index 1 holds A, which must
    // not be removed.
    const QString path = recentFiles_.at(index);
    if (!OpenDocumentFile(path) && recentFiles_.value(index) == path) {
        recentFiles_.removeAt(index);
        StoreRecentFiles();
        emit recentFilesChanged();
    }
}

// A write-protected disk.img showing partition 2 gives "disk.img (partition 2)[*] [Read-Only] -
// Kestrine"; partition 0 adds nothing.
QString CDocManager::FrameTitle() const {
    // "[*]" is where the window shows its modified mark.
    const QString readOnly = document_.IsReadOnly() ? QStringLiteral(" [Read-Only]") : QString();
    const QString partition =
        document_.CurrentPartition() != 0
            ? QStringLiteral(" (partition %1)").arg(document_.CurrentPartition())
            : QString();
    return document_.GetTitle() + partition + QStringLiteral("[*]") + readOnly +
           QStringLiteral(" - Kestrine");
}

void CDocManager::AddToRecentFileList(const QString& path) {
    // Removing first keeps entries unique: reopening C in A, B, C gives C, A, B.
    recentFiles_.removeAll(path);
    recentFiles_.prepend(path);
    while (recentFiles_.size() > kMaxRecentFiles)
        recentFiles_.removeLast();
    StoreRecentFiles();
    emit recentFilesChanged();
}

void CDocManager::StoreRecentFiles() const {
    QSettings settings;
    // Clears the whole group first; otherwise a list shrunk from four to three would leave File4
    // behind, to be loaded at the next start.
    settings.remove(kRecentGroup);
    settings.beginGroup(kRecentGroup);
    for (int i = 0; i < recentFiles_.size(); ++i)
        settings.setValue(QStringLiteral("File%1").arg(i + 1), recentFiles_.at(i));
}
