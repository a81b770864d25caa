// Which file an extraction is at. The engine reports an extraction's progress
// in bytes only; the files are written one after another in the order they
// lie in the tree, so the bytes done point at the file being written.
#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace kestrine {
struct DiskEntry;
struct NamingOptions;
} // namespace kestrine

class ExtractionItems {
public:
    // The files of `entries` and below them in the order an extraction writes
    // them, named by their paths in the image as `naming` shows them.
    ExtractionItems(std::span<const kestrine::DiskEntry* const> entries,
                    const kestrine::NamingOptions& naming);

    // The file being written, or just written, once `done` bytes are: the
    // first one not yet begun when none is under way; the empty text when
    // there are no files.
    QString At(uint64_t done) const;
    // The size of the file that begins once `done` bytes are written (0 when
    // none does): a file the user chose to skip is never written, so its
    // bytes count as done.
    uint64_t SizeOfNext(uint64_t done) const;

private:
    struct File {
        uint64_t end; // bytes of every file up to and including this one
        const kestrine::DiskEntry* entry;
    };
    void Add(const kestrine::DiskEntry& entry);

    const kestrine::NamingOptions& naming_;
    std::vector<File> files_;
};
