#include "engine/fat/tree_editing.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "engine/fat/code_page.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/entry_names.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/short_names.h"
#include "engine/fat/text_case.h"
#include "engine/host/host_file_source.h"
#include "engine/host/host_files.h"
#include "engine/work_progress.h"

namespace kestrine {

namespace {

// True, with the message, when `slots` more entries do not fit the root. A
// FAT32 root is a cluster chain that grows like any folder, with no fixed
// count (0 in the boot sector).
bool rootIsFull(const DiskImage& image, const DiskEntry& folder, uint32_t slots,
                std::u16string& message) {
    if (&folder == &image.root && image.format->rootEntries != 0 &&
        image.rootEntriesInUse() + slots > image.format->rootEntries) {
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

// Levels below the root: 0 for the root, 1 for a folder in it.
unsigned depthOf(const DiskEntry& folder) {
    unsigned depth = 0;
    for (const DiskEntry* up = folder.parent; up; up = up->parent)
        ++depth;
    return depth;
}

uint32_t slotsFor(const EntryName& name) {
    return 1 + longNameSlots(name.longName.size());
}

void giveName(DiskEntry& entry, EntryName&& name) {
    entry.shortName = std::move(name.shortName);
    entry.longName = std::move(name.longName);
    entry.caseBits = name.caseBits;
}

// A name taken from the host: with long names, characters a long name cannot
// hold become "_" instead of refusing the item.
std::u16string hostGivenName(const DiskImage& image, std::u16string_view hostName) {
    return image.naming.longNames ? hostNameAsLongName(hostName) : std::u16string(hostName);
}

// The notice for an item whose stored name differs from its host name beyond
// letter case; nothing for one stored as the host had it.
void noteStoredName(const DiskImage& image, std::u16string_view hostName, const EntryName& chosen,
                    const DiskEntry& entry, AddNotices* notices) {
    if (!notices)
        return;
    const std::u16string shown = shownName(entry, image.naming);
    if (sameTextIgnoringCase(shown, hostName))
        return;
    if (chosen.taken && sameTextIgnoringCase(chosen.wanted, hostName))
        notices->renamedItems.push_back(
            formatText(u"%s is already taken; stored as %s", hostName, shown));
    else
        notices->renamedItems.push_back(formatText(u"%s stored as %s", hostName, shown));
}

// createFolder without the check of typed names, for names that come from the host.
// `notices`, when given, hears how the folder was named against `hostName`.
DiskEntry* makeFolder(DiskImage& image, DiskEntry& folder, std::u16string_view name,
                      std::u16string& message, std::u16string_view hostName = {},
                      AddNotices* notices = nullptr) {
    // What the reader would refuse must not be made.
    if (depthOf(folder) + 1 > kMaxFolderDepth) {
        message = u"The image nests folders too deeply";
        return nullptr;
    }
    if (!checkStorableName(name, image.naming, message))
        return nullptr;
    EntryName chosen = chooseEntryName(folder, name, nullptr, image.naming);
    if (rootIsFull(image, folder, slotsFor(chosen), message))
        return nullptr;
    if (image.freeBytes() < image.format->clusterBytes()) {
        message = u"The disk is full";
        return nullptr;
    }
    auto entry = std::make_unique<DiskEntry>();
    giveName(*entry, EntryName(chosen));
    entry->isFolder = true;
    currentDosDateTime(entry->date, entry->time);
    noteStoredName(image, hostName, chosen, *entry, notices);
    entry->parent = &folder;
    folder.children.push_back(std::move(entry));
    return folder.children.back().get();
}

bool rename(DiskEntry& entry, const std::u16string& newName, const NamingOptions& naming,
            const DiskImage* image, std::u16string& message) {
    if (!entry.parent) {
        message = u"The root folder cannot be renamed";
        return false;
    }
    if (newName.empty()) {
        message = u"The name cannot be empty";
        return false;
    }
    // The name the entry has, typed again, changes nothing: a new alias would
    // break batch files and configurations that use the old one, and in 8.3
    // mode the long name would be lost.
    if (newName == entry.longName || newName == shownName(entry, naming))
        return true;
    if (!checkTypedName(newName, naming, message) || !checkStorableName(newName, naming, message))
        return false;
    EntryName chosen = chooseEntryName(*entry.parent, newName, &entry, naming);
    if (!naming.longNames && chosen.shortName == entry.shortName)
        return true;
    if (naming.longNames && !chosen.taken && chosen.longName == entry.longName &&
        chosen.caseBits == entry.caseBits && chosen.shortName == entry.shortName)
        return true;
    // Only the letter case of a long name changes: its alias still fits it.
    if (!chosen.taken && !chosen.longName.empty() && !entry.longName.empty() &&
        sameTextIgnoringCase(chosen.longName, entry.longName))
        chosen.shortName = entry.shortName;
    // A longer name takes more slots, which the root may not have.
    if (image && entry.parent == &image->root && image->format->rootEntries != 0 &&
        image->rootEntriesInUse() - directorySlots(entry) + slotsFor(chosen) >
            image->format->rootEntries) {
        message = formatText(u"The root directory is full (%u entries maximum)",
                             uint32_t(image->format->rootEntries));
        return false;
    }
    if (chosen.taken)
        message = formatText(u"%s is already taken; stored as %s", chosen.wanted,
                             naming.oemPage().decode(chosen.shortName));
    giveName(entry, std::move(chosen));
    return true;
}

DiskEntry* append(DiskEntry& folder, std::unique_ptr<DiskEntry> entry) {
    entry->parent = &folder;
    folder.children.push_back(std::move(entry));
    return folder.children.back().get();
}

} // namespace

DiskEntry* addHostFile(DiskImage& image, DiskEntry& folder, const std::u16string& path,
                       std::u16string& message, AddNotices* notices, const WorkProgress* progress) {
    // A volume on its medium takes the file by reference: the save streams it
    // in, so that a file of gigabytes is never held in memory.
    if (!reportProgress(progress, 0, 0, path)) {
        message.clear();
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    HostFileFacts facts;
    if (image.medium) {
        if (!hostFileFacts(path, facts, message))
            return nullptr;
    } else if (!readHostFile(path, bytes, message)) {
        return nullptr;
    } else {
        facts.size = bytes.size();
    }
    const std::u16string name = lastComponent(path);
    const uint64_t clusterBytes = image.format->clusterBytes();
    const uint64_t needed = (facts.size + clusterBytes - 1) / clusterBytes * clusterBytes;
    const uint64_t free = image.freeBytes();
    if (needed > free) {
        message = formatText(u"%s does not fit: %llu bytes needed, %llu free", name, needed, free);
        return nullptr;
    }
    const std::u16string given = hostGivenName(image, name);
    if (!checkStorableName(given, image.naming, message))
        return nullptr;
    EntryName chosen = chooseEntryName(folder, given, nullptr, image.naming);
    if (rootIsFull(image, folder, slotsFor(chosen), message))
        return nullptr;
    auto entry = std::make_unique<DiskEntry>();
    giveName(*entry, EntryName(chosen));
    noteStoredName(image, name, chosen, *entry, notices);
    entry->isFolder = false;
    if (image.medium) {
        entry->hostPath = absoluteHostPath(path);
        entry->sizeOnHost = uint32_t(facts.size);
        entry->hostModified = facts.modified;
    } else {
        entry->data = std::move(bytes);
    }
    hostFileDosDateTime(path, entry->date, entry->time);
    return append(folder, std::move(entry));
}

DiskEntry* createFolder(DiskImage& image, DiskEntry& folder, const std::u16string& name,
                        std::u16string& message) {
    if (!checkTypedName(name, image.naming, message))
        return nullptr;
    return makeFolder(image, folder, name, message);
}

std::u16string skippedItemsNotice(const AddNotices& notices) {
    if (notices.specialFiles == 0)
        return {};
    return formatText(u"%u item(s) skipped: FIFOs, sockets and devices cannot be added",
                      notices.specialFiles);
}

std::vector<std::u16string> addNoticeLines(const AddNotices& notices) {
    std::vector<std::u16string> lines = notices.renamedItems;
    std::u16string skipped = skippedItemsNotice(notices);
    if (!skipped.empty())
        lines.push_back(std::move(skipped));
    return lines;
}

bool listHostFolder(const std::u16string& path, std::vector<std::u16string>& names,
                    std::u16string& message, AddNotices* skipped) {
    names.clear();
    std::vector<HostFolderItem> items;
    if (!enumerateHostFolder(path, items)) {
        message = formatText(u"Cannot read folder %s: %s", path, hostErrorText(errno));
        return false;
    }
    for (HostFolderItem& item : items) {
        switch (item.kind) {
        case HostFolderItem::Kind::File:
        case HostFolderItem::Kind::Folder:
            names.push_back(std::move(item.name));
            break;
        case HostFolderItem::Kind::Link:
            // Following links could add the same tree twice or loop forever.
            break;
        case HostFolderItem::Kind::Special:
            // Reading a FIFO would wait for a writer; sockets and devices have no
            // contents that belong on a disk.
            if (skipped)
                ++skipped->specialFiles;
            break;
        }
    }
    std::sort(names.begin(), names.end(), lessIgnoringCase);
    return true;
}

DiskEntry* addHostFolder(DiskImage& image, DiskEntry& folder, const std::u16string& path,
                         std::u16string& message, AddNotices* notices,
                         const WorkProgress* progress) {
    std::u16string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == u'/')
        trimmed.pop_back();
    std::u16string name = trimmed == u"/" ? std::u16string() : lastComponent(trimmed);
    // "src/." and ".." name a folder whose real name is elsewhere in the path.
    if (name == u"." || name == u"..") {
        const std::u16string real = hostRealPath(trimmed);
        name = real == u"/" ? std::u16string() : lastComponent(real);
    }
    if (name.empty()) {
        message = formatText(u"%s is not a valid name", trimmed);
        return nullptr;
    }
    // Gathered apart, so that a folder that fails adds nothing to the notices.
    AddNotices noticesHere;
    DiskEntry* created =
        makeFolder(image, folder, hostGivenName(image, name), message, name, &noticesHere);
    if (!created)
        return nullptr;
    hostFileDosDateTime(trimmed, created->date, created->time);
    std::vector<std::u16string> names;
    if (!listHostFolder(trimmed, names, message, &noticesHere)) {
        removeEntry(image, *created);
        return nullptr;
    }
    const std::u16string prefix = trimmed == u"/" ? trimmed : trimmed + u'/';
    for (const std::u16string& item : names) {
        if (!addHostPath(image, *created, prefix + item, message, &noticesHere, progress)) {
            removeEntry(image, *created);
            return nullptr;
        }
    }
    if (notices) {
        notices->specialFiles += noticesHere.specialFiles;
        notices->renamedItems.insert(notices->renamedItems.end(), noticesHere.renamedItems.begin(),
                                     noticesHere.renamedItems.end());
    }
    return created;
}

DiskEntry* addHostPath(DiskImage& image, DiskEntry& folder, const std::u16string& path,
                       std::u16string& message, AddNotices* notices, const WorkProgress* progress) {
    switch (hostItemKind(path)) {
    case HostItemKind::Missing:
        message = formatText(u"Cannot find %s", path);
        return nullptr;
    case HostItemKind::Folder:
        return addHostFolder(image, folder, path, message, notices, progress);
    case HostItemKind::File:
        break;
    }
    return addHostFile(image, folder, path, message, notices, progress);
}

bool changeName(DiskEntry& entry, const std::u16string& newName, std::u16string& message,
                const NamingOptions& naming) {
    return rename(entry, newName, naming, nullptr, message);
}

bool changeName(DiskImage& image, DiskEntry& entry, const std::u16string& newName,
                std::u16string& message) {
    return rename(entry, newName, image.naming, &image, message);
}

void removeEntry(DiskImage& image, DiskEntry& entry) {
    (void)image;
    size_t index = 0;
    detachEntry(entry, index);
}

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
    std::unique_ptr<DiskEntry> detached = std::move(*it);
    siblings.erase(it);
    return detached;
}

void attachEntry(DiskEntry& folder, size_t index, std::unique_ptr<DiskEntry> entry) {
    if (!entry)
        return;
    entry->parent = &folder;
    auto& children = folder.children;
    children.insert(children.begin() + std::ptrdiff_t(std::min(index, children.size())),
                    std::move(entry));
}

} // namespace kestrine
