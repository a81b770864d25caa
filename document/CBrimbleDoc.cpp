/*
 * Holds one disk volume in `image` and runs the loads, saves, edits and partition switches made to
 * it. An edit captures the old state, lets the engine change `image` in place and pushes a command
 * with both states onto the current undo stack; the clean marks of those stacks decide whether the
 * document counts as modified. Slow steps pass through RunWork, which refuses a second piece of
 * work while one is running. `image` itself is never replaced: opening a file or choosing a
 * partition swaps contents into it, so `&image.root` stays a valid address. Commands refer to
 * entries of the volume, so the stacks are reset before that volume is given up.
 */
#include "document/CBrimbleDoc.h"

#include "document/CUserFeedback.h"
#include "document/CWorkRunner.h"
#include "document/DocumentCommands.h"
#include "document/HostAddProgress.h"
#include "document/OpenedDisk.h"
#include "engine/fat/boot_sector.h"
#include "engine/fat/cluster_placement.h"
#include "engine/fat/conversion.h"
#include "engine/fat/entry_names.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "engine/fat/tree_editing.h"
#include "engine/fat/volume_label.h"
#include "engine/fat/volume_swap.h"
#include "engine/host/host_files.h"
#include "engine/image_opening.h"
#include "engine/media/image_file.h"
#include "engine/media/partition_table.h"
#include "engine/media/rollback_journal.h"

#include <QFileInfo>
#include <QUndoGroup>
#include <QUndoStack>

#include <algorithm>

#include <chrono>

using kestrine::DiskEntry;

namespace {

// Looked up by DeleteContents only; OnNewDocument takes kestrine::defaultFormat(), so changing
// this name does not change what that one creates.
const std::u16string_view kNewImageFormat = u"1440";
// A command-line writer holds an image for a fraction of a second.
constexpr std::chrono::milliseconds kSaveLockWait{3000};

// Ties BeginWait and EndWait to a scope, so the wait also ends on an early return or an exception.
// A null feedback turns both into no-ops.
class FeedbackWait {
public:
    explicit FeedbackWait(CUserFeedback* feedback) : feedback_(feedback) {
        if (feedback_)
            feedback_->BeginWait();
    }
    ~FeedbackWait() { End(); }
    // A copy would hold the same pointer and end the one wait twice.
    FeedbackWait(const FeedbackWait&) = delete;
    FeedbackWait& operator=(const FeedbackWait&) = delete;

    // Ends the wait early, before a message box the user has to answer.
    void End() {
        if (feedback_)
            feedback_->EndWait();
        // Clearing the pointer makes a second End() harmless, which matters because the destructor
        // calls it again.
        feedback_ = nullptr;
    }

private:
    CUserFeedback* feedback_;
};

// "Delete A.TXT" for one entry (by the name the list shows), "Delete 3 items"
// for more.
QString ActionText(const char* action, const std::vector<DiskEntry*>& entries,
                   const kestrine::NamingOptions& naming) {
    // The text is fixed when the command is made, so a later rename does not alter the wording of
    // the undo step. The single entry is dereferenced here and must still be alive.
    if (entries.size() == 1)
        return QStringLiteral("%1 %2").arg(
            QLatin1String(action),
            QString::fromStdU16String(kestrine::shownName(*entries.front(), naming)));
    return QStringLiteral("%1 %2 items").arg(QLatin1String(action)).arg(entries.size());
}

} // namespace

// Members are initialised in the order the class declares them. NewUndoStack() uses undoGroup_, so
// undoGroup_ has to stay declared before undoStack_.
CBrimbleDoc::CBrimbleDoc(CUserFeedback* feedback, QObject* parent)
    : QObject(parent), feedback_(feedback), undoGroup_(new QUndoGroup(this)),
      undoStack_(NewUndoStack()) {
    currentFolder = &image.root;
    undoGroup_->setActiveStack(undoStack_);
}

// The stacks are children of this object and are deleted by QObject's destructor, after `image`
// and the other members are gone. With the connection cut, a cleanChanged sent that late cannot
// run the lambda that reads the document.
CBrimbleDoc::~CBrimbleDoc() {
    // The commands tell the views when they are undone; none is undone from here.
    for (QUndoStack* stack : undoGroup_->stacks())
        stack->disconnect(this);
}

// Joining the group is what makes a stack count: IsModified and SetModifiedFlag walk the group,
// not volumes_. The lambda ignores the value the signal carries and asks IsModified(), since one
// partition turning clean while another still has changes leaves the disk modified.
QUndoStack* CBrimbleDoc::NewUndoStack() {
    auto* stack = new QUndoStack(this);
    undoGroup_->addStack(stack);
    // The window's mark stands for the whole disk: any partition with changes.
    connect(stack, &QUndoStack::cleanChanged, this, [this] { emit modifiedChanged(IsModified()); });
    return stack;
}

// Call this before the contents of `image` are replaced. The stack in undoStack_ survives,
// emptied, whichever partition it served; the stacks of the other partitions are deleted.
void CBrimbleDoc::ResetUndoStacks() {
    // The deleted stacks are disconnected first and report nothing themselves. Comparing with this
    // value at the end still announces the change when the only unsaved edits were in one of them.
    const bool wasModified = IsModified();
    // The commands hold entries of the volumes that are about to go.
    for (PartitionVolume& volume : volumes_) {
        if (volume.undoStack == undoStack_)
            continue;
        volume.undoStack->disconnect(this);
        delete volume.undoStack;
    }
    // Frees the volumes kept aside, so it has to come after the loop has deleted the commands that
    // refer to their entries.
    volumes_.clear();
    partitions_.clear();
    currentPartition_ = 0;
    file_.reset();
    undoStack_->clear();
    undoGroup_->setActiveStack(undoStack_);
    if (wasModified != IsModified())
        emit modifiedChanged(IsModified());
}

// A refusal because of other running work returns the same false as failed work, and no message is
// set. Callers therefore treat false with an empty message as nothing to report. The flag is set
// before busyChanged is sent, so slots that ask IsBusy() get the matching answer.
bool CBrimbleDoc::RunWork(const QString& title,
                          const std::function<bool(const kestrine::WorkProgress&)>& work,
                          bool cancellable) {
    if (busy_)
        return false;
    busy_ = true;
    emit busyChanged(true);
    bool result = false;
    if (runner_) {
        result = runner_->Run(title, work, cancellable);
    } else {
        FeedbackWait wait(feedback_);
        // Without a runner the work gets a default-constructed progress object and blocks the
        // calling thread until it is done.
        result = work(kestrine::WorkProgress());
    }
    busy_ = false;
    emit busyChanged(false);
    return result;
}

// Touches only `image` and currentFolder; undo stacks, partitions and path name stay. If the
// format is not found, the image keeps its contents and just the current folder goes back to the
// root.
void CBrimbleDoc::DeleteContents() {
    if (const kestrine::DiskFormat* format = kestrine::findFormat(kNewImageFormat))
        image.resetBlank(*format, u"");
    currentFolder = &image.root;
}

bool CBrimbleDoc::OnNewDocument() {
    return OnNewDocumentOfFormat(kestrine::defaultFormat());
}

bool CBrimbleDoc::OnNewDocumentOfFormat(const kestrine::DiskFormat& format) {
    // Read before ResetUndoStacks, which empties partitions_. It limits partitionChanged to the
    // case where a list of partitions really disappears.
    const bool hadPartitions = !partitions_.empty();
    ResetUndoStacks();
    image.resetBlank(format, u"");
    if (hadPartitions)
        emit partitionChanged();
    currentFolder = &image.root;
    readOnly_ = false;
    haveDiskIdentity_ = false;
    SetPathName(QString());
    SetModifiedFlag(false);
    return true;
}

bool CBrimbleDoc::OnOpenDocument(const QString& path) {
    const std::u16string hostPath = path.toStdU16String();
    std::u16string message;
    std::u16string notice;
    // Everything is read into this local object. Until the load has succeeded, no member that
    // describes the open disk is touched, so a failed open needs no rollback.
    OpenedDisk opened;
    // Reading a large disk's FAT and directories takes a while; the loader
    // cannot be stopped halfway, and reads into a volume of its own, which
    // takes the document's place only once it is complete.
    const bool loaded = RunWork(
        QStringLiteral("Opening %1").arg(QFileInfo(path).fileName()),
        [&](const kestrine::WorkProgress&) {
            // A save that a killed run left half done is undone before anything is read.
            return kestrine::recoverImageFile(hostPath, notice, message) &&
                   ReadDiskFile(hostPath, opened, message);
        },
        false);
    // Comes before the result is checked, because recovery may have changed the file even when
    // reading it then failed.
    if (!notice.empty() && feedback_)
        feedback_->ShowMessage(QString::fromStdU16String(notice),
                               CUserFeedback::MessageIcon::Information);
    if (!loaded) {
        if (!message.empty())
            ShowMessage(QString::fromStdU16String(message));
        return false;
    }
    // The order matters: the old commands go first, then the swap hands the old volume to
    // `opened`, which frees it on return. ShowPartitionsOf adds to volumes_ and relies on the
    // reset having emptied it.
    ResetUndoStacks();
    kestrine::swapVolumes(image, *opened.volume);
    currentFolder = &image.root;
    ShowPartitionsOf(image.origin, opened.failures);
    if (!partitions_.empty())
        file_ = opened.file;
    // The path name is still the old one here. ChangedOnDisk compares the two paths and answers
    // false until the caller has set the new name.
    RememberDiskFile(path);
    readOnly_ = kestrine::hostFileIsReadOnly(hostPath);
    SetModifiedFlag(false);
    emit partitionChanged();
    // Partitions that failed to read are added to the loader's own notices, so that one box tells
    // both.
    for (const auto& [number, failure] : opened.failures)
        opened.notices.push_back(failure);
    ShowNotices(opened.notices);
    return true;
}

void CBrimbleDoc::ShowPartitionsOf(
    const kestrine::VolumeOrigin& origin,
    const std::vector<std::pair<unsigned, std::u16string>>& failures) {
    // The count is taken without extended partitions. A primary, an extended and one logical
    // partition give two entries and a partitioned view; a primary and an empty extended one give
    // a single entry, and the function returns with partitions_ empty and currentPartition_ at 0.
    std::vector<kestrine::ListedPartition> shown;
    for (const kestrine::ListedPartition& entry : origin.partitions) {
        // An extended partition only holds the logical ones, which are listed.
        if (!entry.partition.isExtended())
            shown.push_back(entry);
    }
    // A disk with a single partition reads as that one volume.
    if (!origin.partitioned || shown.size() < 2)
        return;
    partitions_ = std::move(shown);
    currentPartition_ = origin.partition;
    for (const kestrine::ListedPartition& entry : partitions_) {
        const kestrine::Partition& partition = entry.partition;
        // A partition that is not FAT stays in partitions_ for display but gets no
        // PartitionVolume. That absence is what makes SelectPartition refuse it and
        // PartitionProblem describe its type.
        if (!partition.isFat())
            continue;
        PartitionVolume volume;
        volume.number = partition.number;
        if (!partition.problem.empty())
            volume.problem = QString::fromStdU16String(partition.problem);
        // A failure met while reading replaces the problem noted in the partition table, if there
        // was one.
        for (const auto& [number, failure] : failures) {
            if (number == partition.number)
                volume.problem = QString::fromStdU16String(failure);
        }
        // This partition already sits in `image`, so it takes over the existing stack, which is
        // the group's active one. The others start with empty stacks of their own and are read
        // when first selected.
        if (partition.number == currentPartition_) {
            volume.loaded = true;
            volume.undoStack = undoStack_;
        } else {
            volume.undoStack = NewUndoStack();
        }
        volumes_.push_back(std::move(volume));
    }
}

// The pointer goes into the volumes_ vector and is good only until that vector grows or is
// cleared. Null means an unknown number or a partition that is not FAT.
CBrimbleDoc::PartitionVolume* CBrimbleDoc::FindVolume(unsigned number) {
    for (PartitionVolume& volume : volumes_) {
        if (volume.number == number)
            return &volume;
    }
    return nullptr;
}

const CBrimbleDoc::PartitionVolume* CBrimbleDoc::FindVolume(unsigned number) const {
    // The cast is harmless because the other overload only searches; the result becomes const
    // again on return.
    return const_cast<CBrimbleDoc*>(this)->FindVolume(number);
}

QString CBrimbleDoc::PartitionProblem(unsigned number) const {
    if (const PartitionVolume* volume = FindVolume(number))
        return volume->problem;
    for (const kestrine::ListedPartition& entry : partitions_) {
        if (entry.partition.number == number)
            return QString::fromStdU16String(
                kestrine::formatText(u"it is not a FAT partition (type %s)",
                                     kestrine::partitionTypeText(entry.partition.type)));
    }
    return QStringLiteral("there is no such partition");
}

bool CBrimbleDoc::IsPartitionModified(unsigned number) const {
    const PartitionVolume* volume = FindVolume(number);
    // A partition not read yet has an empty stack, which is clean, so it counts as unmodified.
    return volume && !volume->undoStack->isClean();
}

bool CBrimbleDoc::SelectPartition(unsigned number) {
    if (number == currentPartition_)
        return true;
    PartitionVolume* target = FindVolume(number);
    // Without partitions both lookups give null and the call fails, except for number 0, which
    // equals currentPartition_ and has already returned true. A problem text blocks only a volume
    // that is not loaded: a partition that was read despite a problem in its table entry can be
    // returned to.
    PartitionVolume* current = FindVolume(currentPartition_);
    if (!target || !current || (!target->problem.isEmpty() && !target->loaded))
        return false;
    if (!target->loaded) {
        // Reads into a fresh image, so a failure leaves the current volume as it is. The stored
        // problem text then stops later calls from trying again.
        auto read = std::make_unique<kestrine::DiskImage>();
        std::vector<std::u16string> shownAtOpen;
        std::u16string message;
        if (!kestrine::openVolume(*read, file_, number, shownAtOpen, message)) {
            target->problem = QString::fromStdU16String(message);
            ShowMessage(target->problem);
            // The tree greys the partition from now on.
            UpdateAllViews(kHintContents);
            return false;
        }
        target->aside = std::move(read);
        target->loaded = true;
    }
    // The root is stored as null because `&image.root` belongs to the document's own object and
    // will soon stand for another volume's root. A stale folder is stored the same way.
    current->currentFolder =
        ContainsEntry(currentFolder) && currentFolder != &image.root ? currentFolder : nullptr;
    if (!current->aside)
        current->aside = std::make_unique<kestrine::DiskImage>();
    // Entries below the roots keep their addresses, so the undo commands of
    // each partition stay valid while it waits aside.
    kestrine::swapVolumes(image, *current->aside);
    // Say A is in `image`, B in the target's `aside` and an empty image E in the current one's.
    // The first swap leaves E in `image` and A aside; this one brings B into `image` and leaves E
    // with the target. E is reused when B is left again, which is why `aside` is allocated only
    // once.
    kestrine::swapVolumes(image, *target->aside);
    currentPartition_ = number;
    // ContainsEntry searches `image`, so this check works only after both swaps.
    currentFolder = target->currentFolder && ContainsEntry(target->currentFolder)
                        ? target->currentFolder
                        : &image.root;
    // Stack, partition number and folder are all switched before the signals go out, so views that
    // rebuild in response see one consistent state.
    undoStack_ = target->undoStack;
    undoGroup_->setActiveStack(undoStack_);
    emit partitionChanged();
    SendInitialUpdate();
    return true;
}

bool CBrimbleDoc::OnSaveDocument(const QString& path) {
    const std::u16string hostPath = path.toStdU16String();
    std::u16string message;
    if (kestrine::hostFileIsReadOnly(hostPath)) {
        ShowMessage(QString::fromStdU16String(kestrine::formatText(u"%s is read-only", hostPath)));
        return false;
    }
    // The partitions are written where they lie in the file they were read
    // from; another file holds none of them.
    if (!partitions_.empty() && QFileInfo(path).absoluteFilePath() != pathName_) {
        ShowMessage(QString::fromStdU16String(kestrine::formatText(
            u"%s holds a partitioned disk, which is saved only into its own file; to keep a copy, "
            u"copy the file and open the copy",
            pathName_.toStdU16String())));
        return false;
    }
    // The editor holds no lock while the user edits (that would shut out the
    // command line for hours); it takes one only for the write itself.
    // A save stopped halfway may have written clusters that were free, which
    // changes the file's time but not what it holds.
    const bool knownFile = !pathName_.isEmpty() &&
                           QFileInfo(path).absoluteFilePath() == pathName_ && haveDiskIdentity_ &&
                           !ChangedOnDisk();
    // Declared outside the work so that it is still in scope when RememberDiskFile reads the
    // identity of the written file.
    kestrine::HostFileLock lock;
    // Filled only when the disk shows as one volume; SavePartitions keeps a separate placement for
    // each partition it writes.
    kestrine::SavedPlacement placement;
    // The work only collects these stacks. setClean emits signals that reach the window, so it is
    // called after RunWork has returned.
    std::vector<QUndoStack*> written;
    const bool saved = RunWork(
        QStringLiteral("Saving %1").arg(QFileInfo(path).fileName()),
        [&](const kestrine::WorkProgress& progress) {
            // Busy and Failed end the save. Locked goes on once recovery has succeeded. With any
            // other result the save goes on without a lock, and the image is written by path
            // instead of through the lock.
            const auto locked = lock.acquire(hostPath, kSaveLockWait, message);
            std::u16string notice;
            if (locked == kestrine::HostFileLock::Result::Busy ||
                locked == kestrine::HostFileLock::Result::Failed ||
                // A journal a killed run left is undone before the file is written again.
                (locked == kestrine::HostFileLock::Result::Locked &&
                 !kestrine::recoverLockedImage(lock, notice, message)))
                return false;
            // Until the first byte is written, a save can be called off whatever
            // the writer reports.
            if (!progress.step(0, 0)) {
                // False with an empty message is how the code below recognises a stop by the user,
                // so text left from the steps above must not remain.
                message.clear();
                return false;
            }
            const kestrine::HostFileLock* held =
                locked == kestrine::HostFileLock::Result::Locked ? &lock : nullptr;
            if (!partitions_.empty())
                return SavePartitions(path, held, message, &progress, written);
            return held ? kestrine::writeImageFile(image, lock, message, &placement, &progress)
                        : kestrine::writeImageFile(image, hostPath, message, &placement, &progress);
        });
    // Partitions written before one failed stay written.
    for (QUndoStack* stack : written)
        stack->setClean();
    // knownFile was worked out before the write and says that the file was still the one this
    // document knew. Only then is its identity taken anew after a stopped save; otherwise another
    // program's change would be accepted as our own and ChangedOnDisk would no longer report it.
    if (!saved) {
        // Stopped by the user: the file is as it was, which needs no message.
        if (!message.empty())
            ShowMessage(QString::fromStdU16String(message));
        else if (knownFile)
            RememberDiskFile(path);
        return false;
    }
    // The tree now describes the file just written: the next save keeps its
    // files where this one put them.
    if (partitions_.empty())
        kestrine::rememberPlacement(image, placement);
    RememberDiskFile(path);
    // A read-only target was refused at the top, so the file just written is writable. This
    // matters when a document opened read-only is saved under another name.
    readOnly_ = false;
    SetModifiedFlag(false);
    return true;
}

// With partitions 1 and 3 changed and 2 clean, 2 is skipped. If writing 3 then fails, `written`
// holds only the stack of 1, so 3 remains modified and the next save tries it again.
bool CBrimbleDoc::SavePartitions(const QString& path, const kestrine::HostFileLock* lock,
                                 std::u16string& message, const kestrine::WorkProgress* progress,
                                 std::vector<QUndoStack*>& written) {
    for (PartitionVolume& volume : volumes_) {
        if (!volume.loaded || volume.undoStack->isClean())
            continue;
        // A loaded partition that is not current has a non-null `aside`, because SelectPartition
        // fills it on reading and on leaving.
        kestrine::DiskImage& target = volume.number == currentPartition_ ? image : *volume.aside;
        // Volumes kept aside carry their own copy of the naming options; the ones in force on the
        // visible volume are applied to each partition written.
        target.naming = image.naming;
        kestrine::SavedPlacement placement;
        if (!(lock ? kestrine::writeImageFile(target, *lock, message, &placement, progress)
                   : kestrine::writeImageFile(target, path.toStdU16String(), message, &placement,
                                              progress)))
            return false;
        // Done right after each write, so a partition already on disk keeps its new placement even
        // if a later one fails.
        kestrine::rememberPlacement(target, placement);
        written.push_back(volume.undoStack);
    }
    return true;
}

void CBrimbleDoc::RememberDiskFile(const QString& path) {
    // If the identity cannot be read, the flag turns false and ChangedOnDisk stops making claims
    // about the file.
    haveDiskIdentity_ = kestrine::hostFileIdentity(path.toStdU16String(), diskIdentity_);
    diskIdentityPath_ = QFileInfo(path).absoluteFilePath();
}

bool CBrimbleDoc::ChangedOnDisk() const {
    // The remembered identity may belong to another path for a moment, between a save under a new
    // name and SetPathName. Comparing it with the old file would report a change that never
    // happened.
    if (pathName_.isEmpty() || !haveDiskIdentity_ || diskIdentityPath_ != pathName_)
        return false;
    kestrine::HostFileIdentity now;
    if (!kestrine::hostFileIdentity(pathName_.toStdU16String(), now))
        return false;
    return now != diskIdentity_;
}

bool CBrimbleDoc::IsModified() const {
    const QList<QUndoStack*> stacks = undoGroup_->stacks();
    return std::any_of(stacks.begin(), stacks.end(),
                       [](const QUndoStack* stack) { return !stack->isClean(); });
}

void CBrimbleDoc::SetModifiedFlag(bool modified) {
    // Clearing reaches every stack in the group. Setting does nothing if some stack is already
    // modified; otherwise resetClean leaves the current stack without a clean state, so undoing
    // cannot make the document look saved until the next setClean.
    if (!modified) {
        for (QUndoStack* stack : undoGroup_->stacks())
            stack->setClean();
    } else if (!IsModified()) {
        undoStack_->resetClean();
    }
}

void CBrimbleDoc::SetPathName(const QString& path) {
    // Stored as an absolute path because saving and ChangedOnDisk compare it as text with other
    // absolute paths. Empty stays empty, which is how an untitled document is recognised.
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

// Walks depth first and may visit the whole tree when the target is absent. `target` may be
// dangling, so it must not be dereferenced here.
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

// Records no undo step and emits no signal; both are left to the caller, unlike in AddPaths.
bool CBrimbleDoc::AddPath(const QString& path, DiskEntry* folder, QString& message,
                          kestrine::AddNotices* notices) {
    if (!folder || !folder->isFolder)
        folder = &image.root;
    std::u16string engineMessage;
    if (!kestrine::addHostPath(image, *folder, path.toStdU16String(), engineMessage, notices)) {
        message = QString::fromStdU16String(engineMessage);
        return false;
    }
    return true;
}

int CBrimbleDoc::AddPaths(const QStringList& paths, DiskEntry* folder) {
    if (!folder || !folder->isFolder)
        folder = &image.root;
    const int total = int(paths.size());
    // Relies on new entries being appended: in a folder that holds 5 entries, three added items
    // take indices 5 to 7. Both the undo step and the removal after a stop use this boundary.
    const size_t firstNew = folder->children.size();
    int added = 0;
    kestrine::AddNotices notices;
    QString failure;
    bool stopped = false;
    RunWork(QStringLiteral("Adding files to the image"),
            [&](const kestrine::WorkProgress& progress) {
                HostAddProgress counted(progress);
                if (!counted.Measure(paths)) {
                    stopped = true;
                    return false;
                }
                for (const QString& path : paths) {
                    std::u16string message;
                    if (!kestrine::addHostPath(image, *folder, path.toStdU16String(), message,
                                               &notices, counted.Progress())) {
                        // An empty message marks a stop by the user, any other text a real
                        // failure. If the third of four paths fails, the text says 2 of 4, and
                        // those two stay and are recorded below.
                        stopped = message.empty();
                        failure = QString::fromStdU16String(kestrine::formatText(
                            u"%s\n\n%d of %d item(s) were added.", message, added, total));
                        return false;
                    }
                    ++added;
                }
                return true;
            });
    // Nothing has been pushed onto the undo stack yet, so taking entries off the end down to the
    // old count is enough.
    if (stopped) {
        // Stopped by the user: what the earlier paths added goes too.
        while (folder->children.size() > firstNew)
            kestrine::removeEntry(image, *folder->children.back());
        return 0;
    }
    if (added > 0) {
        std::vector<DiskEntry*> entries;
        for (size_t i = firstNew; i < folder->children.size(); ++i)
            entries.push_back(folder->children[i].get());
        // QUndoStack::push calls redo at once, although the entries are already in the tree. The
        // first redo of a command pushed after its change therefore has to cope with finding it
        // done.
        undoStack_->push(new CEntriesCommand(*this, CEntriesCommand::Kind::Added, entries,
                                             ActionText("Add", entries, image.naming)));
    }
    if (!failure.isEmpty())
        ShowMessage(failure);
    ShowNotices(kestrine::addNoticeLines(notices));
    return added;
}

bool CBrimbleDoc::RenameEntry(DiskEntry* entry, const QString& newName, QString& message) {
    // An entry that is null or no longer in the tree returns false with `message` untouched.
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
    // A rename that leaves the name state equal succeeds but adds no empty undo step.
    if (after != before)
        undoStack_->push(new CRenameCommand(*this, *entry, before, after,
                                            QStringLiteral("Rename %1").arg(shownBefore)));
    return true;
}

void CBrimbleDoc::SetBootFields(const QString& oemName, const QString& bootText, uint32_t serial) {
    // Copied before applyBootFields, which changes `image` in place. Refusal and change are tested
    // separately, so a call can report one and still record the other.
    BootChangeState before = BootChangeState::Of(image);
    const kestrine::BootFieldsChange change = kestrine::applyBootFields(
        image, oemName.toStdU16String(), bootText.toStdU16String(), serial);
    if (!change.refusal.empty())
        ShowMessage(QString::fromStdU16String(change.refusal));
    if (change.changed) {
        undoStack_->push(new CBootFieldsCommand(
            *this, std::move(before), BootChangeState::Of(image), QStringLiteral("Boot Sector")));
        ShowNotices(change.notices);
    }
}

bool CBrimbleDoc::ChangeFormat(const kestrine::DiskFormat& layout) {
    FormatState before = FormatState::Of(image);
    std::u16string message;
    if (!kestrine::convertImage(image, layout, message)) {
        ShowMessage(QString::fromStdU16String(message));
        return false;
    }
    undoStack_->push(new CFormatCommand(*this, std::move(before), FormatState::Of(image),
                                        QStringLiteral("Change Format")));
    return true;
}

void CBrimbleDoc::Defragment() {
    PlacementState before = PlacementState::Of(image);
    // Only forgets where the files lie (or, on a hard-disk volume, marks the
    // fragmented files); the moving is done by the next save.
    const bool forgotten = RunWork(
        QStringLiteral("Defragmenting"),
        [this](const kestrine::WorkProgress&) {
            kestrine::defragment(image);
            return true;
        },
        false);
    // The work itself returns true, so false comes from elsewhere, as when RunWork refuses because
    // other work is running. No undo step is pushed then.
    if (!forgotten)
        return;
    undoStack_->push(new CPlacementCommand(*this, std::move(before), PlacementState::Of(image),
                                           QStringLiteral("Defragment")));
}

bool CBrimbleDoc::SetLabel(const QString& text) {
    const LabelState before = LabelState::Of(image);
    // The dialog refuses what DOS would; what is left can still hold a character
    // the code page lacks.
    std::u16string message;
    if (!kestrine::setLabelText(image, text.toStdU16String(), message)) {
        ShowMessage(QString::fromStdU16String(message));
        return false;
    }
    const LabelState after = LabelState::Of(image);
    // The result is judged by comparing states, not by the engine's success. With an unchanged
    // label a notice in `message` is not shown either.
    if (after == before)
        return false;
    undoStack_->push(new CLabelCommand(*this, before, after, QStringLiteral("Change Label")));
    if (!message.empty())
        ShowNotices({message});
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
        // The tree check must come first, since `entry` may dangle and `parent` can be read only
        // once it is known to be live. The root has no parent and is thereby left out.
        if (ContainsEntry(entry) && entry->parent)
            live.push_back(entry);
    }
    if (live.empty())
        return 0;
    auto* command = new CEntriesCommand(*this, CEntriesCommand::Kind::Removed, live,
                                        ActionText("Delete", live, image.naming));
    // Nothing in this method removes entries; the command does. The stack owns it from here on,
    // and reading it afterwards relies on push having kept it: a command merged into the previous
    // one would be deleted.
    undoStack_->push(command);
    return int(command->Entries().size());
}

void CBrimbleDoc::ShowMessage(const QString& text) {
    if (feedback_)
        feedback_->ShowMessage(text, CUserFeedback::MessageIcon::Exclamation);
}

void CBrimbleDoc::ShowNotices(const std::vector<std::u16string>& notices) {
    if (notices.empty() || !feedback_)
        return;
    // A box must fit on the screen: a whole tree of renamed items is summed up.
    constexpr size_t kMaxShownNotices = 20;
    QStringList lines;
    for (size_t i = 0; i < notices.size() && i < kMaxShownNotices; ++i)
        lines << QString::fromStdU16String(notices[i]);
    // With 25 notices the box has 20 lines and then "... and 5 more"; with exactly 20 there is no
    // extra line.
    if (notices.size() > kMaxShownNotices)
        lines << QStringLiteral("... and %1 more").arg(notices.size() - kMaxShownNotices);
    feedback_->ShowMessage(lines.join(u'\n'), CUserFeedback::MessageIcon::Information);
}
