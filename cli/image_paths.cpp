/*
 * Cuts an image path into components and walks them down the tree of entries from the root.
 * requireImageFolder rests on requireImageEntry, that on findImageEntry, and that on
 * splitImagePath, so they agree on what a separator is. What they return points into the tree
 * itself, so it is valid only while that entry exists.
 */
#include "cli/image_paths.h"

#include "cli/cli_errors.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/entry_names.h"
#include "engine/host/host_files.h"

namespace kestrine::cli {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}
bool isSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

} // namespace

std::vector<std::u16string> splitImagePath(std::u16string_view path) {
    std::vector<std::u16string> components;
    size_t start = 0;
    // Empty runs between separators add nothing: "\A\\B" gives "A" and "B". A path that ends in a
    // separator gets one last empty pass.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !isSeparator(path[end]))
            ++end;
        if (end > start)
            components.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

DiskEntry* findImageEntry(DiskEntry& root, std::u16string_view path, const NamingOptions& naming) {
    // A path without components never enters the loop, so the root itself is returned.
    DiskEntry* current = &root;
    for (const std::u16string& component : splitImagePath(path)) {
        DiskEntry* next = nullptr;
        for (const auto& child : current->children) {
            if (nameMatches(*child, component, naming)) {
                next = child.get();
                break;
            }
        }
        if (!next)
            return nullptr;
        current = next;
    }
    return current;
}

DiskEntry& requireImageEntry(DiskImage& image, const std::string& path) {
    std::u16string text = fromUtf8(path);
    DiskEntry* entry = findImageEntry(image.root, text, image.naming);
    if (!entry)
        throw CommandFailure(formatText(u"%s is not in the image", text));
    return *entry;
}

DiskEntry& requireImageFolder(DiskImage& image, const std::string& path) {
    DiskEntry& entry = requireImageEntry(image, path);
    if (!entry.isFolder)
        throw CommandFailure(formatText(u"%s is not a folder", fromUtf8(path)));
    return entry;
}

// Trailing separators are dropped first, so "\A\NEW\" gives "\A" and "NEW", while "\NEW" gives "\"
// and "NEW".
LastComponent splitLastComponent(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && isSeparator(path[end - 1]))
        --end;
    size_t start = end;
    while (start > 0 && !isSeparator(path[start - 1]))
        --start;
    size_t parentEnd = start;
    // "\A\NEW" names its parent "\A", not "\A\"; a lone leading separator stays.
    while (parentEnd > 1 && isSeparator(path[parentEnd - 1]))
        --parentEnd;
    return {path.substr(0, parentEnd), path.substr(start, end - start)};
}

} // namespace kestrine::cli
