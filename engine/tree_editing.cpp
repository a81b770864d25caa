/*
 * Edits a disk image's tree of entries in memory: copies host files and folders into it, creates
 * folders, renames entries, and takes them out or puts them back. addHostPath looks at what a host
 * path is and hands it to addHostFile or addHostFolder; addHostFolder calls addHostPath for each
 * item it lists, so a host tree is copied depth first. A folder's children vector owns its
 * entries, and an entry's parent pointer must name that folder. The functions with a message
 * parameter put the reason for a failure there.
 */
#include "engine/tree_editing.h"

#include <algorithm>
#include <memory>

#include "engine/disk_image.h"
#include "engine/host_files.h"
#include "engine/short_names.h"

namespace kestrine {

namespace {

// The root is recognized by its address; a folder below it has no fixed limit here. The 1 stands
// for the entry about to be added: with 112 entries allowed, 111 in use still passes and 112
// fails.
bool rootIsFull(const DiskImage& image, const DiskEntry& folder, std::u16string& message) {
    if (&folder == &image.root && image.rootEntriesInUse() + 1 > image.format->rootEntries) {
        message = formatText(u"The root directory is full (%u entries maximum)",
                             uint32_t(image.format->rootEntries));
        return true;
    }
    return false;
}

// The last component of a host path (after the last "/").
std::u16string lastComponent(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// Sorting key order: A-Z folded onto a-z, then by 16-bit code; a prefix sorts first.
bool lessIgnoringCase(const std::u16string& a, const std::u16string& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](char16_t x, char16_t y) { return foldAscii(x) < foldAscii(y); });
}

// Takes over the entry. The pointer returned stays good while the folder grows, because the vector
// moves its unique_ptrs and not the entries they own.
DiskEntry* append(DiskEntry& folder, std::unique_ptr<DiskEntry> entry) {
    entry->parent = &folder;
    folder.children.push_back(std::move(entry));
    return folder.children.back().get();
}

} // namespace

DiskEntry* addHostFile(DiskImage& image, DiskEntry& folder, const std::u16string& path,
                       std::u16string& message) {
    std::vector<uint8_t> bytes;
    if (!readHostFile(path, bytes, message))
        return nullptr;
    const std::u16string name = lastComponent(path);
    const uint64_t clusterBytes = image.format->clusterBytes();
    // A file takes whole clusters, so its size is rounded up: 1500 bytes in 1024-byte clusters
    // need 2048, and an empty file needs 0.
    const uint64_t needed = (bytes.size() + clusterBytes - 1) / clusterBytes * clusterBytes;
    const uint64_t free = image.freeBytes();
    if (needed > free) {
        message = formatText(u"%s does not fit: %llu bytes needed, %llu free", name, needed, free);
        return nullptr;
    }
    // The checks come before the entry is made, so a refusal leaves the tree untouched.
    if (rootIsFull(image, folder, message))
        return nullptr;
    auto entry = std::make_unique<DiskEntry>();
    entry->shortName = uniqueShortName(folder, name, nullptr);
    entry->isFolder = false;
    entry->data = std::move(bytes);
    hostFileDosDateTime(path, entry->date, entry->time);
    return append(folder, std::move(entry));
}

DiskEntry* createFolder(DiskImage& image, DiskEntry& folder, const std::u16string& name,
                        std::u16string& message) {
    if (rootIsFull(image, folder, message))
        return nullptr;
    // An empty folder still needs a cluster of its own.
    if (image.freeBytes() < image.format->clusterBytes()) {
        message = u"The disk is full";
        return nullptr;
    }
    auto entry = std::make_unique<DiskEntry>();
    entry->shortName = uniqueShortName(folder, name, nullptr);
    entry->isFolder = true;
    currentDosDateTime(entry->date, entry->time);
    return append(folder, std::move(entry));
}

bool listHostFolder(const std::u16string& path, std::vector<std::u16string>& names,
                    std::u16string& message) {
    names.clear();
    std::vector<HostFolderItem> items;
    if (!enumerateHostFolder(path, items)) {
        message = formatText(u"Cannot read folder %s", path);
        return false;
    }
    for (HostFolderItem& item : items) {
        // Links are skipped: following them could add the same tree twice or
        // loop forever.
        if (!item.isLink)
            names.push_back(std::move(item.name));
    }
    // Names that differ only in ASCII case compare as equal, so their order among themselves is
    // not fixed.
    std::sort(names.begin(), names.end(), lessIgnoringCase);
    return true;
}

DiskEntry* addHostFolder(DiskImage& image, DiskEntry& folder, const std::u16string& path,
                         std::u16string& message) {
    std::u16string trimmed = path;
    // With a "/" left at the end, lastComponent would return an empty name. "/home/docs/" becomes
    // "/home/docs" and gives "docs"; the size test keeps a lone "/".
    while (trimmed.size() > 1 && trimmed.back() == u'/')
        trimmed.pop_back();
    const std::u16string name = trimmed == u"/" ? std::u16string() : lastComponent(trimmed);
    DiskEntry* created = createFolder(image, folder, name, message);
    if (!created)
        return nullptr;
    // Replaces the current time, which createFolder has just set, with the host folder's own.
    hostFileDosDateTime(trimmed, created->date, created->time);
    std::vector<std::u16string> names;
    if (!listHostFolder(trimmed, names, message)) {
        removeEntry(image, *created);
        return nullptr;
    }
    const std::u16string prefix = trimmed == u"/" ? trimmed : trimmed + u'/';
    for (const std::u16string& item : names) {
        // A failure removes the folder made at this level with all it holds so far, and each
        // caller up the recursion does the same, so no half-copied tree remains.
        if (!addHostPath(image, *created, prefix + item, message)) {
            removeEntry(image, *created);
            return nullptr;
        }
    }
    return created;
}

DiskEntry* addHostPath(DiskImage& image, DiskEntry& folder, const std::u16string& path,
                       std::u16string& message) {
    switch (hostItemKind(path)) {
    case HostItemKind::Missing:
        message = formatText(u"Cannot find %s", path);
        return nullptr;
    case HostItemKind::Folder:
        return addHostFolder(image, folder, path, message);
    case HostItemKind::File:
        break;
    }
    return addHostFile(image, folder, path, message);
}

bool changeName(DiskEntry& entry, const std::u16string& newName, std::u16string& message) {
    if (!entry.parent) {
        message = u"The root folder cannot be renamed";
        return false;
    }
    if (newName.empty()) {
        message = u"The name cannot be empty";
        return false;
    }
    const std::u16string wanted = makeShortName(newName);
    // Passing the entry itself leaves it out of the search, so that renaming it to the name it has
    // is no clash.
    std::u16string result = uniqueShortName(*entry.parent, newName, &entry);
    if (result != wanted)
        message = formatText(u"%s is already taken; stored as %s", wanted, result);
    // A message set above does not mean failure: the rename still succeeds, and the text only
    // tells which name was stored.
    entry.shortName = std::move(result);
    return true;
}

void removeEntry(DiskImage& image, DiskEntry& entry) {
    (void)image;
    size_t index = 0;
    // The returned owner is dropped at once, which destroys the entry and everything below it.
    // References to them must not be used afterwards.
    detachEntry(entry, index);
}

// Hands the entry to the caller together with its position, so that attachEntry can put it back in
// the same place. The root has no parent and gives null, with index unchanged. Until it is
// attached again, the entry's parent pointer still names the old folder.
std::unique_ptr<DiskEntry> detachEntry(DiskEntry& entry, size_t& index) {
    DiskEntry* parent = entry.parent;
    if (!parent)
        return nullptr;
    auto& siblings = parent->children;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [&entry](const auto& child) { return child.get() == &entry; });
    if (it == siblings.end())
        return nullptr;
    index = size_t(it - siblings.begin());
    // Ownership is moved out first; erasing the slot while it still held the entry would destroy
    // it.
    std::unique_ptr<DiskEntry> detached = std::move(*it);
    siblings.erase(it);
    return detached;
}

void attachEntry(DiskEntry& folder, size_t index, std::unique_ptr<DiskEntry> entry) {
    if (!entry)
        return;
    entry->parent = &folder;
    auto& children = folder.children;
    // An index beyond the end appends: 5 in a folder of 3 children becomes 3.
    children.insert(children.begin() + std::ptrdiff_t(std::min(index, children.size())),
                    std::move(entry));
}

} // namespace kestrine
