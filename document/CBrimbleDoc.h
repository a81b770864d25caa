// The application's one document: the disk image in memory, the folder the file
// list shows, the modified flag and the path of the file it came from.
//
// Views keep raw pointers to entries of `image`; any change to the tree may leave
// them dangling. Such pointers are only ever compared (ContainsEntry), never
// dereferenced, until they are found in the live tree again.
#pragma once

#include "engine/fat/disk_image.h"
#include "engine/fat/tree_editing.h"
#include "engine/fat/volume_origin.h"
#include "engine/host/host_file_lock.h"
#include "engine/work_progress.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrine {
class ImageFile;
struct WorkProgress;
} // namespace kestrine

class CUserFeedback;
class QUndoGroup;
class CWorkRunner;
class QUndoStack;

class CBrimbleDoc : public QObject {
    Q_OBJECT

public:
    // The hints of `updated`.
    static constexpr int kHintContents = 0;      // contents, names, label or boot fields
    static constexpr int kHintCurrentFolder = 2; // only currentFolder changed

    // `feedback` shows engine messages; without it they are dropped.
    explicit CBrimbleDoc(CUserFeedback* feedback = nullptr, QObject* parent = nullptr);
    ~CBrimbleDoc() override;

    void SetFeedback(CUserFeedback* feedback) { feedback_ = feedback; }
    // Where long work runs (not owned); without one it runs on the calling
    // thread, under the wait cursor.
    void SetWorkRunner(CWorkRunner* runner) { runner_ = runner; }

    // Runs long work that reads or changes the image through the runner. While
    // it runs the document is busy: the image belongs to the work, so nothing
    // on the user-interface thread may read or change it (views keep showing
    // what they last built, and commands are disabled). False without running
    // it when other work is already running; otherwise what the work returned.
    bool RunWork(const QString& title,
                 const std::function<bool(const kestrine::WorkProgress&)>& work,
                 bool cancellable = true);
    bool IsBusy() const { return busy_; }

    // The current volume: the image's only one, or the partition selected last.
    kestrine::DiskImage image;
    kestrine::DiskEntry* currentFolder = nullptr; // not owning; may be stale

    // A blank 1.44 MB image with the root current.
    void DeleteContents();
    // DeleteContents, an empty path name and a clear modified flag. Never fails.
    bool OnNewDocument();
    // The same with a blank image of `format` instead of 1.44 MB.
    bool OnNewDocumentOfFormat(const kestrine::DiskFormat& format);
    // Loads the file, as long work that cannot be stopped, and remembers its
    // identity and whether it is read-only. A disk of several partitions opens
    // its first FAT partition that reads; the others are read when first
    // selected. What the partition table skipped (a broken chain of logical
    // partitions) and partitions that failed to read are told once in an
    // information box. On failure shows the loader's
    // message with the exclamation icon and leaves image, current folder, path
    // name and modified flag alone. Does not set the path name; the document
    // manager does on success.
    bool OnOpenDocument(const QString& path);
    // Writes the image under the file's lock (waiting briefly for another writer)
    // and remembers the identity of what it wrote, as long work the user may
    // stop: a stopped save leaves the file as it was and shows nothing. On a
    // disk of several partitions, every partition changed since its last save
    // is written. A read-only file is refused ("%s is read-only"), as is one
    // another program holds ("%s is in use by another program"). On failure
    // shows the message with the exclamation icon and leaves the modified flag
    // set (of the partitions not written).
    bool OnSaveDocument(const QString& path);

    // The partitions of a disk that is shown partition by partition (a
    // partition table listing more than one); empty for any other image, which
    // shows as one volume. Extended partitions are not among them.
    const std::vector<kestrine::ListedPartition>& Partitions() const { return partitions_; }
    // The number of the partition `image` holds; 0 when there are no partitions.
    unsigned CurrentPartition() const { return currentPartition_; }
    // Why a partition cannot be opened (not FAT, broken, or failed to read when
    // selected); empty when it can.
    QString PartitionProblem(unsigned number) const;
    // True when the partition has changes not saved yet.
    bool IsPartitionModified(unsigned number) const;
    // Makes partition `number` the current volume, reading it the first time;
    // its undo history, modified state and current folder come back with it.
    // Views get an initial update. A partition that cannot be opened leaves
    // everything as it was (a read failure is shown and remembered).
    bool SelectPartition(unsigned number);

    // True when the file was opened read-only: the user may not write it.
    bool IsReadOnly() const { return readOnly_; }
    // True when the file at the path name is no longer the one opened or last
    // saved: replaced, or written by someone else since. False for an untitled
    // document or a file that has gone.
    bool ChangedOnDisk() const;

    // Every change of the image goes through this stack; New and Open empty it.
    // Each partition of a disk has its own, the current one's is returned; the
    // group's active stack is always this one. The document is modified exactly
    // when one of the stacks is not at its clean state.
    QUndoStack& UndoStack() const { return *undoStack_; }
    QUndoGroup& UndoGroup() const { return *undoGroup_; }

    bool IsModified() const;
    // False makes the present state the saved one (of every partition); true
    // marks a change made outside the undo stack.
    void SetModifiedFlag(bool modified = true);

    const QString& GetPathName() const { return pathName_; }
    void SetPathName(const QString& path);
    // The file name of the path, or "Untitled" when there is none.
    QString GetTitle() const;

    // Tells every view to rebuild; `hint` is kHintContents or kHintCurrentFolder.
    void UpdateAllViews(int hint);
    // Tells every view that the image was replaced (New, Open): item pointers and
    // selections of the old image must be forgotten before rebuilding.
    void SendInitialUpdate();

    // True when `entry` is `target` or any entry below it; compares addresses only.
    static bool Contains(const kestrine::DiskEntry& entry, const kestrine::DiskEntry* target);
    // True when the pointer is the root or lies inside the tree; false for null.
    bool ContainsEntry(const kestrine::DiskEntry* entry) const;
    // The current folder, reset to the root first when it is null or stale.
    kestrine::DiskEntry* GetCurrentFolder();

    // Adds one host file or folder to `folder` (the root when null or a file).
    // On failure puts the engine's message into `message`. FIFOs, sockets and
    // devices passed over inside folders, and items stored under another name
    // than the host's, go to `notices` when given.
    bool AddPath(const QString& path, kestrine::DiskEntry* folder, QString& message,
                 kestrine::AddNotices* notices = nullptr);
    // Adds the paths in order as long work and stops at the first failure,
    // which is shown with a count of what was added. Stopped by the user, it
    // takes back what it added and returns 0: the document is as it was. Marks
    // the document modified and updates the views when anything was added.
    // Returns the number added. The summary then follows in one information
    // box: each item stored under another name than the host's ("a:b.txt
    // stored as a_b.txt", "README.TXT is already taken; stored as
    // README~1.TXT") and the special files skipped.
    int AddPaths(const QStringList& paths, kestrine::DiskEntry* folder);
    // Renames a live entry. `message` receives the engine's reason on failure or
    // its notice on success. Records a change (modified, views updated, undoable)
    // only when the entry's name changed.
    bool RenameEntry(kestrine::DiskEntry* entry, const QString& newName, QString& message);
    // Stores the three boot fields (applyBootFields: only a new boot text replaces
    // the boot program with ours); any change is recorded as one change, and
    // what storing changed of the texts (cut, replaced characters) is shown in an
    // information box. Nothing happens when all three are as they were.
    void SetBootFields(const QString& oemName, const QString& bootText, uint32_t serial);
    // Moves the whole image into `layout` (engine's convertImage) and records
    // the change, which Undo takes back with the old boot sector; on failure
    // shows the engine's message with the exclamation icon and changes nothing.
    bool ChangeFormat(const kestrine::DiskFormat& layout);
    // Sets the volume label as setLabelText does and records the change (a cut
    // label is said in an information box); false, with nothing recorded, when
    // the label stays as it was.
    bool SetLabel(const QString& text);
    // Creates a folder in `folder` (the root when null or a file) and records the
    // change; null, with the engine's message, when it cannot be created.
    kestrine::DiskEntry* CreateFolder(kestrine::DiskEntry* folder, const QString& name,
                                      QString& message);
    // Takes the live entries, with everything below them, out of the tree as one
    // change (kept by the undo stack, not freed). A current folder inside one of
    // them moves to that entry's parent. Returns the number taken out.
    int DeleteEntries(const std::vector<kestrine::DiskEntry*>& entries);

    // Forgets where the files lie, so that the next save lays the image out afresh
    // and contiguously, as a step that Undo takes back.
    void Defragment();

signals:
    void updated(int hint);
    void initialUpdate();
    void modifiedChanged(bool modified);
    // Long work began (true) or ended (false).
    void busyChanged(bool busy);
    void pathNameChanged();
    // Another partition became the current volume.
    void partitionChanged();

private:
    void ShowMessage(const QString& text);
    // The notices of a change in one information box, one per line.
    void ShowNotices(const std::vector<std::u16string>& notices);

    void RememberDiskFile(const QString& path);

    // One FAT partition of the disk shown partition by partition.
    struct PartitionVolume {
        unsigned number = 0;
        // Its volume while another is current; null until first read.
        std::unique_ptr<kestrine::DiskImage> aside;
        bool loaded = false;
        QUndoStack* undoStack = nullptr;
        kestrine::DiskEntry* currentFolder = nullptr; // while aside; null for the root
        QString problem;                              // why it cannot be opened
    };
    PartitionVolume* FindVolume(unsigned number);
    const PartitionVolume* FindVolume(unsigned number) const;
    // The undo stack of a new image; partitions' stacks go.
    void ResetUndoStacks();
    QUndoStack* NewUndoStack();
    // Lists the partitions of a disk read by ReadDiskFile, with those that failed.
    void ShowPartitionsOf(const kestrine::VolumeOrigin& origin,
                          const std::vector<std::pair<unsigned, std::u16string>>& failures);
    // Writes every partition with changes into the file (in place); stops at
    // the first failure. Runs on the worker: the undo stacks of the partitions
    // written go to `written`, for the window's thread to mark clean.
    bool SavePartitions(const QString& path, const kestrine::HostFileLock* lock,
                        std::u16string& message, const kestrine::WorkProgress* progress,
                        std::vector<QUndoStack*>& written);

    CUserFeedback* feedback_;
    QUndoGroup* undoGroup_;
    CWorkRunner* runner_ = nullptr;
    bool busy_ = false;
    QUndoStack* undoStack_;
    std::vector<kestrine::ListedPartition> partitions_;
    std::vector<PartitionVolume> volumes_;
    unsigned currentPartition_ = 0;
    // The file the partitions are read from, for those not read yet.
    std::shared_ptr<const kestrine::ImageFile> file_;
    QString pathName_;
    bool readOnly_ = false;
    // What the file was when this document last read or wrote it.
    bool haveDiskIdentity_ = false;
    QString diskIdentityPath_;
    kestrine::HostFileIdentity diskIdentity_;
};
