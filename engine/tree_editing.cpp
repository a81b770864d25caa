#include "engine/tree_editing.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "engine/disk_image.h"
#include "engine/host_files.h"
#include "engine/image_reader.h"
#include "engine/short_names.h"

namespace kestrine {

namespace {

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

// Levels below the root: 0 for the root, 1 for a folder in it.
unsigned depthOf(const DiskEntry& folder) {
    unsigned depth = 0;
    for (const DiskEntry* up = folder.parent; up; up = up->parent)
        ++depth;
    return depth;
}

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
    const uint64_t needed = (bytes.size() + clusterBytes - 1) / clusterBytes * clusterBytes;
    const uint64_t free = image.freeBytes();
    if (needed > free) {
        message = formatText(u"%s does not fit: %llu bytes needed, %llu free", name, needed, free);
        return nullptr;
    }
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
    // What the reader would refuse must not be made.
    if (depthOf(folder) + 1 > kMaxFolderDepth) {
        message = u"The image nests folders too deeply";
        return nullptr;
    }
    if (rootIsFull(image, folder, message))
        return nullptr;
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

std::u16string skippedItemsNotice(const SkippedHostItems& skipped) {
    if (skipped.specialFiles == 0)
        return {};
    return formatText(u"%u item(s) skipped: FIFOs, sockets and devices cannot be added",
                      skipped.specialFiles);
}

bool listHostFolder(const std::u16string& path, std::vector<std::u16string>& names,
                    std::u16string& message, SkippedHostItems* skipped) {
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
                         std::u16string& message, SkippedHostItems* skipped) {
    std::u16string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == u'/')
        trimmed.pop_back();
    const std::u16string name = trimmed == u"/" ? std::u16string() : lastComponent(trimmed);
    DiskEntry* created = createFolder(image, folder, name, message);
    if (!created)
        return nullptr;
    hostFileDosDateTime(trimmed, created->date, created->time);
    std::vector<std::u16string> names;
    // Counted apart, so that a folder that fails adds nothing to the count.
    SkippedHostItems skippedHere;
    if (!listHostFolder(trimmed, names, message, &skippedHere)) {
        removeEntry(image, *created);
        return nullptr;
    }
    const std::u16string prefix = trimmed == u"/" ? trimmed : trimmed + u'/';
    for (const std::u16string& item : names) {
        if (!addHostPath(image, *created, prefix + item, message, &skippedHere)) {
            removeEntry(image, *created);
            return nullptr;
        }
    }
    if (skipped)
        skipped->specialFiles += skippedHere.specialFiles;
    return created;
}

DiskEntry* addHostPath(DiskImage& image, DiskEntry& folder, const std::u16string& path,
                       std::u16string& message, SkippedHostItems* skipped) {
    switch (hostItemKind(path)) {
    case HostItemKind::Missing:
        message = formatText(u"Cannot find %s", path);
        return nullptr;
    case HostItemKind::Folder:
        return addHostFolder(image, folder, path, message, skipped);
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
    std::u16string result = uniqueShortName(*entry.parent, newName, &entry);
    if (result != wanted)
        message = formatText(u"%s is already taken; stored as %s", wanted, result);
    entry.shortName = std::move(result);
    return true;
}

void removeEntry(DiskImage& image, DiskEntry& entry) {
    (void)image;
    DiskEntry* parent = entry.parent;
    if (!parent)
        return;
    auto& siblings = parent->children;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [&entry](const auto& child) { return child.get() == &entry; });
    if (it != siblings.end())
        siblings.erase(it);
}

} // namespace kestrine
