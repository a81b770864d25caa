/*
 * Undo and redo here work in two ways. Entry commands move whole subtrees between the tree and
 * their own storage, while renames and image-state commands write a saved copy of the values over
 * the live ones. Each state type captures its copy with Of and writes it back with ApplyTo, and
 * the larger states are built from the smaller ones. Placement states and entry commands keep raw
 * entry pointers, so they rely on the undo stack replaying changes strictly in order. Every redo
 * and undo ends by telling the views that the contents changed.
 */
#include "document/DocumentCommands.h"

#include "document/CBrimbleDoc.h"
#include "engine/fat/tree_editing.h"

#include <utility>

using kestrine::DiskEntry;
using kestrine::DiskImage;

CEntriesCommand::CEntriesCommand(CBrimbleDoc& document, Kind kind, std::vector<DiskEntry*> entries,
                                 const QString& text)
    : QUndoCommand(text), document_(document), kind_(kind), entries_(std::move(entries)) {}

// QUndoStack runs redo as soon as a command is pushed. For Added, nothing is held at that point,
// so the first PutBack does nothing and only the views are refreshed.
void CEntriesCommand::redo() {
    if (kind_ == Kind::Added) {
        PutBack();
    } else {
        // Once is enough: before any later redo, undo has put these same objects back.
        if (firstRedo_) {
            // An entry may have gone with one removed before it.
            std::erase_if(entries_, [this](const DiskEntry* entry) {
                return !document_.ContainsEntry(entry);
            });
        }
        TakeOut();
    }
    firstRedo_ = false;
    document_.UpdateAllViews(CBrimbleDoc::kHintContents);
}

void CEntriesCommand::undo() {
    if (kind_ == Kind::Added)
        TakeOut();
    else
        PutBack();
    document_.UpdateAllViews(CBrimbleDoc::kHintContents);
}

// Each index is the position at the moment of removal, not the original one. Taking a and then b
// out of a, b, c records index 0 twice; putting b back at 0 and then a at 0 restores a, b, c.
void CEntriesCommand::TakeOut() {
    for (DiskEntry* entry : entries_) {
        DiskEntry* parent = entry->parent;
        // The list must not go on showing a folder that left the tree.
        if (document_.currentFolder && CBrimbleDoc::Contains(*entry, document_.currentFolder))
            document_.currentFolder = parent ? parent : &document_.image.root;
        size_t index = 0;
        std::unique_ptr<DiskEntry> taken = kestrine::detachEntry(*entry, index);
        // Only an entry that was really detached is recorded, so PutBack never attaches a null
        // one.
        if (taken)
            held_.push_back({parent, index, std::move(taken)});
    }
}

void CEntriesCommand::PutBack() {
    // In reverse, so that every entry finds its siblings as they were when it left.
    while (!held_.empty()) {
        // This refers into held_, so the record may be popped only after its entry has been moved
        // out.
        Held& last = held_.back();
        kestrine::attachEntry(*last.parent, last.index, std::move(last.entry));
        held_.pop_back();
    }
}

CRenameCommand::CRenameCommand(CBrimbleDoc& document, DiskEntry& entry, EntryNameState before,
                               EntryNameState after, const QString& text)
    : QUndoCommand(text), document_(document), entry_(entry), before_(std::move(before)),
      after_(std::move(after)) {}

void CRenameCommand::redo() {
    // The entry reference survives a delete and its undo, because CEntriesCommand keeps and
    // returns the same object.
    after_.ApplyTo(entry_);
    document_.UpdateAllViews(CBrimbleDoc::kHintContents);
}

void CRenameCommand::undo() {
    before_.ApplyTo(entry_);
    document_.UpdateAllViews(CBrimbleDoc::kHintContents);
}

LabelState LabelState::Of(const DiskImage& image) {
    return {image.label, image.labelDate, image.labelTime};
}

void LabelState::ApplyTo(DiskImage& image) const {
    image.label = label;
    image.labelDate = labelDate;
    image.labelTime = labelTime;
}

// The sector is copied along with the fields instead of being rebuilt from them, so a boot program
// that is not ours comes back byte for byte.
BootState BootState::Of(const DiskImage& image) {
    return {image.oemName, image.bootText, image.serial, image.ownBootSector, image.bootSector};
}

void BootState::ApplyTo(DiskImage& image) const {
    image.oemName = oemName;
    image.bootText = bootText;
    image.serial = serial;
    image.ownBootSector = ownBootSector;
    image.bootSector = bootSector;
}

namespace {

// Walks depth first, a folder before its children. The starting folder itself is not recorded,
// which is why the root's runs are stored separately.
void CollectPlacement(kestrine::DiskEntry& folder, std::vector<PlacementState::EntryPlace>& out) {
    for (auto& child : folder.children) {
        out.push_back({child.get(), child->clusters, child->slotsOnDisk, child->entryRuns});
        if (child->isFolder)
            CollectPlacement(*child, out);
    }
}

} // namespace

PlacementState PlacementState::Of(DiskImage& image) {
    PlacementState state;
    CollectPlacement(image.root, state.entries);
    state.rootRuns = image.root.entryRuns;
    state.savedBytes = image.savedBytes;
    state.placedClusters = image.placedClusters;
    state.labelSlots = image.labelSlots;
    state.savedLabel = image.savedLabel;
    state.defragmentAtSave = image.defragmentAtSave;
    return state;
}

void PlacementState::ApplyTo(DiskImage& image) const {
    // Writes straight through the stored pointers without looking the entries up in the tree, so
    // each of them must still be alive.
    for (const EntryPlace& place : entries) {
        place.entry->clusters = place.clusters;
        place.entry->slotsOnDisk = place.slotsOnDisk;
        place.entry->entryRuns = place.runs;
    }
    image.root.entryRuns = rootRuns;
    image.savedBytes = savedBytes;
    image.placedClusters = placedClusters;
    image.labelSlots = labelSlots;
    image.savedLabel = savedLabel;
    image.defragmentAtSave = defragmentAtSave;
}

BootChangeState BootChangeState::Of(DiskImage& image) {
    return {BootState::Of(image), PlacementState::Of(image)};
}

void BootChangeState::ApplyTo(DiskImage& image) const {
    boot.ApplyTo(image);
    placement.ApplyTo(image);
}

// The format is dereferenced, so the image must already have one.
FormatState FormatState::Of(DiskImage& image) {
    return {*image.format,       BootState::Of(image), PlacementState::Of(image),
            image.trailingBytes, image.badClusters,    image.fatHead};
}

void FormatState::ApplyTo(DiskImage& image) const {
    // The layout goes first, so that the fields restored below have the last word whatever
    // setFormat does to them.
    image.setFormat(layout);
    boot.ApplyTo(image);
    placement.ApplyTo(image);
    image.trailingBytes = trailingBytes;
    image.badClusters = badClusters;
    image.fatHead = fatHead;
}

template <typename State> void CImageStateCommand<State>::Apply(const State& state) {
    state.ApplyTo(document_.image);
    document_.UpdateAllViews(CBrimbleDoc::kHintContents);
}

// The body of Apply is visible only in this source file, so each State used by an alias in the
// header needs its instantiation here, or linking fails.
template class CImageStateCommand<LabelState>;
template class CImageStateCommand<BootChangeState>;
template class CImageStateCommand<FormatState>;
template class CImageStateCommand<PlacementState>;
