// The undoable changes of the document, one command per kind of change. Each is
// pushed after (or, for Delete, instead of) the change itself; redo and undo
// then move the image between the two states and tell the views.
//
// Entries taken out of the tree (a deleted subtree, an undone addition) are held
// by their command, not freed: redo and undo put the very same objects back, so
// every entry pointer a view keeps is valid again once its entry is back in the
// tree, and is found stale (ContainsEntry) while it is out.
#pragma once

#include "document/EntryNameState.h"
#include "engine/fat/disk_image.h"

#include <QString>
#include <QUndoCommand>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CBrimbleDoc;

// Entries that are in the tree in one state and out of it in the other: added
// files and folders, a new folder, deleted items.
class CEntriesCommand : public QUndoCommand {
public:
    enum class Kind {
        Added,   // already in the tree when pushed; undo takes them out
        Removed, // taken out by the first redo; undo puts them back
    };

    // `entries` in the order the user acted on them.
    CEntriesCommand(CBrimbleDoc& document, Kind kind, std::vector<kestrine::DiskEntry*> entries,
                    const QString& text);

    void redo() override;
    void undo() override;

    // The entries the command acts on; for Removed, those the first redo found
    // still in the tree.
    const std::vector<kestrine::DiskEntry*>& Entries() const { return entries_; }

private:
    struct Held {
        kestrine::DiskEntry* parent;
        size_t index;
        std::unique_ptr<kestrine::DiskEntry> entry;
    };

    void TakeOut();
    void PutBack();

    CBrimbleDoc& document_;
    Kind kind_;
    std::vector<kestrine::DiskEntry*> entries_;
    std::vector<Held> held_; // in the order taken out; empty while in the tree
    bool firstRedo_ = true;
};

// A rename: the entry's whole name before and after.
class CRenameCommand : public QUndoCommand {
public:
    CRenameCommand(CBrimbleDoc& document, kestrine::DiskEntry& entry, EntryNameState before,
                   EntryNameState after, const QString& text);

    void redo() override;
    void undo() override;

private:
    CBrimbleDoc& document_;
    kestrine::DiskEntry& entry_;
    EntryNameState before_;
    EntryNameState after_;
};

// The volume label with its stamp.
struct LabelState {
    std::u16string label;
    uint16_t labelDate = 0;
    uint16_t labelTime = 0;

    bool operator==(const LabelState&) const = default;
    static LabelState Of(const kestrine::DiskImage& image);
    void ApplyTo(kestrine::DiskImage& image) const;
};

// The boot fields and the boot sector built from them.
struct BootState {
    std::u16string oemName;
    std::u16string bootText;
    uint32_t serial = 0;
    bool ownBootSector = true;
    std::array<uint8_t, kestrine::kSectorBytes> bootSector{};

    bool operator==(const BootState&) const = default;
    static BootState Of(const kestrine::DiskImage& image);
    void ApplyTo(kestrine::DiskImage& image) const;
};

// Where each entry lies on the disk, which Defragment forgets.
struct PlacementState {
    // Where an entry lay: its clusters, its directory slots and, for a folder,
    // the slot runs of its children, as read or last saved.
    struct EntryPlace {
        kestrine::DiskEntry* entry;
        std::vector<uint32_t> clusters;
        kestrine::DirectorySlots slotsOnDisk;
        std::vector<std::pair<uint32_t, uint32_t>> runs;
    };
    std::vector<EntryPlace> entries;
    // The bytes those places refer to: the next save of a disk whose boot
    // program is not ours edits them, so they go back with the places.
    std::vector<std::pair<uint32_t, uint32_t>> rootRuns;
    kestrine::SavedBytes savedBytes;
    std::vector<bool> placedClusters;
    kestrine::DirectorySlots labelSlots;
    std::u16string savedLabel;
    // A volume on its medium moves fragmented files at its next save.
    bool defragmentAtSave = false;

    static PlacementState Of(kestrine::DiskImage& image);
    // The tree must be the one the state was taken from: commands undo in order.
    void ApplyTo(kestrine::DiskImage& image) const;
};

// The boot fields with where each entry lay: a new boot text makes the next
// save lay the image out afresh, so undoing it must also put every file back
// on the clusters a foreign boot loader expects, wherever saves moved it since.
struct BootChangeState {
    BootState boot;
    PlacementState placement;

    static BootChangeState Of(kestrine::DiskImage& image);
    void ApplyTo(kestrine::DiskImage& image) const;
};

// The layout with what a format change replaces: the boot sector (ours after
// the change), where each entry lay on the old disk and what only the old
// layout's bytes meant.
struct FormatState {
    kestrine::DiskFormat layout{};
    BootState boot;
    PlacementState placement;
    // What belongs to the old layout alone: bytes after it, bad clusters, FAT head.
    std::vector<uint8_t> trailingBytes;
    std::vector<uint32_t> badClusters;
    std::vector<uint8_t> fatHead;

    static FormatState Of(kestrine::DiskImage& image);
    void ApplyTo(kestrine::DiskImage& image) const;
};

// Swaps a part of the image between two states (the label, the boot fields,
// the format, the placement).
template <typename State> class CImageStateCommand : public QUndoCommand {
public:
    CImageStateCommand(CBrimbleDoc& document, State before, State after, const QString& text)
        : QUndoCommand(text), document_(document), before_(std::move(before)),
          after_(std::move(after)) {}

    void redo() override { Apply(after_); }
    void undo() override { Apply(before_); }

private:
    void Apply(const State& state);

    CBrimbleDoc& document_;
    State before_;
    State after_;
};

using CLabelCommand = CImageStateCommand<LabelState>;
using CBootFieldsCommand = CImageStateCommand<BootChangeState>;
using CFormatCommand = CImageStateCommand<FormatState>;
using CPlacementCommand = CImageStateCommand<PlacementState>;
