// Changing the tree: adding host files and folders, creating folders, renaming
// and removing. Every operation completes or leaves the tree as it was. None of
// them marks anything modified; callers do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrine {

struct DiskEntry;
struct DiskImage;
struct NamingOptions;
struct WorkProgress;

// Naming: every operation here names entries with chooseEntryName under the
// image's NamingOptions (image.naming); with long names on, a name keeps its
// text as a long name where its 8.3 form would lose something. Every check of
// room counts the long-name slots a name takes.

// What adding host items tells the user besides the entries it made.
struct AddNotices {
    // FIFOs, sockets and devices passed over: they hold no contents to copy.
    // Symbolic links are skipped too, as always, without count.
    uint32_t specialFiles = 0;
    // One line for each item stored under a name that differs from its host
    // name beyond letter case (replaced characters, dropped dots and spaces, an
    // 8.3 form, a numeric tail), in the order added: "%s is already taken;
    // stored as %s" when the name a sibling already shows was asked for, else
    // "%s stored as %s" (the host name, then the name as shown).
    std::vector<std::u16string> renamedItems;
};

// Reads the host file and appends it to `folder` under a unique name (characters
// a long name cannot hold become "_"). Messages: those of readHostFile,
// "%s does not fit: %llu bytes needed, %llu free", those of checkStorableName,
// "The root directory is full (%u entries maximum)". The returned entry belongs
// to the tree. A name stored otherwise than the host had it is noted in `notices`.
DiskEntry* addHostFile(DiskImage& image, DiskEntry& folder, const std::u16string& path,
                       std::u16string& message, AddNotices* notices = nullptr,
                       const WorkProgress* progress = nullptr);

// Appends an empty folder stamped with the current time; `name` is typed by the
// user. Messages: those of checkTypedName and checkStorableName, "The image
// nests folders too deeply"
// (the new folder would lie deeper than the reader accepts), "The root directory
// is full (%u entries maximum)", "The disk is full".
DiskEntry* createFolder(DiskImage& image, DiskEntry& folder, const std::u16string& name,
                        std::u16string& message);

// The notice for what was skipped, or the empty text when nothing was:
// "%u item(s) skipped: FIFOs, sockets and devices cannot be added".
std::u16string skippedItemsNotice(const AddNotices& notices);

// Every notice of an addition, one per line: the renamed items, then what was skipped.
std::vector<std::u16string> addNoticeLines(const AddNotices& notices);

// The names in a host folder, sorted with A-Z folded onto a-z; symbolic links,
// FIFOs, sockets and devices are left out, the last three counted in `skipped`.
// Message: "Cannot read folder %s: REASON".
bool listHostFolder(const std::u16string& path, std::vector<std::u16string>& names,
                    std::u16string& message, AddNotices* skipped = nullptr);

// Adds a host folder and everything below it, completely or not at all. A tree
// deeper than the reader accepts fails with "The image nests folders too deeply".
// A path ending in "." or ".." adds the folder it stands for under its real name.
// Notices of everything added go to `notices`, and only once all of it was added.
DiskEntry* addHostFolder(DiskImage& image, DiskEntry& folder, const std::u16string& path,
                         std::u16string& message, AddNotices* notices = nullptr,
                         const WorkProgress* progress = nullptr);

// Each host file is reported to `progress` before it is taken (with its path
// as the item); a progress that asks to stop fails the addition with an empty
// message, the tree as it was.

// addHostFolder or addHostFile by what the path is. Message: "Cannot find %s".
// A FIFO, socket or device named directly fails with readHostFile's message.
DiskEntry* addHostPath(DiskImage& image, DiskEntry& folder, const std::u16string& path,
                       std::u16string& message, AddNotices* notices = nullptr,
                       const WorkProgress* progress = nullptr);

// Gives the entry a new name typed by the user; the new name replaces any long
// name and case bits the entry had. The name the entry already has changes
// nothing: its long name or its shown name typed again, or, 8.3 only, a name
// whose 8.3 form is the entry's own; the alias of a long name stays when only
// the letter case of the long name changes. True with a non-empty `message` is
// a notice ("%s is already taken; stored as %s": the name asked for, the tailed
// 8.3 name stored). Failures: "The root folder cannot be renamed", "The name
// cannot be empty", those of checkTypedName and checkStorableName, and, for an
// entry of the image's root whose new name needs more slots than are left, "The
// root directory is full (%u entries maximum)". A failure leaves the entry as
// it was.
bool changeName(DiskImage& image, DiskEntry& entry, const std::u16string& newName,
                std::u16string& message);
// The same for an entry of any tree under explicit options, without the room check.
bool changeName(DiskEntry& entry, const std::u16string& newName, std::u16string& message,
                const NamingOptions& naming);

// Removes the entry and everything below it; the root is left alone. Invalidates
// every pointer into the removed subtree.
void removeEntry(DiskImage& image, DiskEntry& entry);

// Takes the entry, with everything below it, out of its parent without destroying
// it, so that attachEntry can put it back (undo). `index` receives its position
// among its siblings. Null, with nothing changed, for the root or an entry its
// parent does not hold. Pointers into the subtree stay valid but no longer lie in
// the tree.
std::unique_ptr<DiskEntry> detachEntry(DiskEntry& entry, size_t& index);

// Puts a detached entry back as a child of `folder` at `index` (appended when the
// folder has fewer children). Pointers into its subtree are valid in the tree again.
void attachEntry(DiskEntry& folder, size_t index, std::unique_ptr<DiskEntry> entry);

} // namespace kestrine
