#include "ui/ExtractionItems.h"

#include "engine/fat/disk_image.h"
#include "engine/fat/entry_names.h"

#include <algorithm>

ExtractionItems::ExtractionItems(std::span<const kestrine::DiskEntry* const> entries,
                                 const kestrine::NamingOptions& naming)
    : naming_(naming) {
    for (const kestrine::DiskEntry* entry : entries)
        Add(*entry);
}

void ExtractionItems::Add(const kestrine::DiskEntry& entry) {
    if (entry.isFolder) {
        for (const auto& child : entry.children)
            Add(*child);
        return;
    }
    const uint64_t size = kestrine::fileSize(entry);
    // An empty file is written at once; nobody would see it named.
    if (size == 0)
        return;
    files_.push_back({(files_.empty() ? 0 : files_.back().end) + size, &entry});
}

QString ExtractionItems::At(uint64_t done) const {
    if (files_.empty())
        return QString();
    // The first file that ends at or after `done`: the one the last piece went to.
    auto found =
        std::lower_bound(files_.begin(), files_.end(), done,
                         [](const File& file, uint64_t bytes) { return file.end < bytes; });
    if (found == files_.end())
        found = files_.end() - 1;
    return QString::fromStdU16String(kestrine::shownPath(*found->entry, naming_));
}

uint64_t ExtractionItems::SizeOfNext(uint64_t done) const {
    // The first file that ends after `done`.
    const auto found =
        std::upper_bound(files_.begin(), files_.end(), done,
                         [](uint64_t bytes, const File& file) { return bytes < file.end; });
    return found == files_.end() ? 0 : kestrine::fileSize(*found->entry);
}
