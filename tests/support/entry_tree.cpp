/*
 * Builds DiskEntry trees in memory and turns them into text that tests can compare. A builder
 * links the new entry to its folder, moves it into the folder's children and returns a reference,
 * which a later call can take as the parent. The dump walks the tree depth first in child order,
 * so two trees with the same entries in a different order compare as different.
 */
#include "support/entry_tree.h"

#include <cstdio>
#include <memory>

#include "support/temp_dir.h"

namespace kestrine::test {

DiskEntry& addFileEntry(DiskEntry& folder, std::u16string_view name, std::vector<uint8_t> data,
                        uint16_t date, uint16_t time) {
    auto entry = std::make_unique<DiskEntry>();
    entry->shortName = std::u16string(name);
    entry->isFolder = false;
    entry->date = date;
    entry->time = time;
    entry->parent = &folder;
    entry->data = std::move(data);
    folder.children.push_back(std::move(entry));
    // The move left entry empty, so the reference is taken from the vector. It names the heap
    // object and stays valid when more siblings are added.
    return *folder.children.back();
}

DiskEntry& addFileEntry(DiskEntry& folder, std::u16string_view name, size_t size, uint16_t date,
                        uint16_t time) {
    // The seed is the number of children before this one, so siblings of equal size differ: a
    // third child of 3 bytes holds 2, 9, 16.
    return addFileEntry(folder, name, patternBytes(size, unsigned(folder.children.size())), date,
                        time);
}

DiskEntry& addFolderEntry(DiskEntry& folder, std::u16string_view name, uint16_t date,
                          uint16_t time) {
    auto entry = std::make_unique<DiskEntry>();
    entry->shortName = std::u16string(name);
    entry->isFolder = true;
    entry->date = date;
    entry->time = time;
    entry->parent = &folder;
    folder.children.push_back(std::move(entry));
    return *folder.children.back();
}

std::vector<uint8_t> patternBytes(size_t size, unsigned seed) {
    std::vector<uint8_t> out(size);
    // The pattern repeats every 251 bytes, out of step with 512-byte sectors: with seed 0 the
    // first sector starts with 0 and the second with 70.
    for (size_t i = 0; i < size; ++i)
        out[i] = uint8_t((i * 7 + seed) % 251);
    return out;
}

std::vector<std::string> childNames(const DiskEntry& folder) {
    std::vector<std::string> out;
    for (const auto& child : folder.children)
        out.push_back(u8(child->shortName));
    return out;
}

namespace {

void dumpInto(const DiskEntry& folder, const std::string& prefix, std::string& out) {
    for (const auto& child : folder.children) {
        // The order of the bytes counts: 1, 2 gives 33 but 2, 1 gives 63. Overflow wraps modulo
        // 2^32.
        uint32_t sum = 0;
        for (uint8_t b : child->data)
            sum = sum * 31 + b;
        char line[160];
        std::snprintf(line, sizeof line, " %s date=%04x time=%04x size=%zu sum=%08x\n",
                      child->isFolder ? "dir " : "file", unsigned(child->date),
                      unsigned(child->time), child->data.size(), unsigned(sum));
        std::string path = prefix + "\\" + u8(child->shortName);
        out += path + line;
        // What an entry keeps beyond the 8.3 model, only where there is something.
        if (!child->longName.empty() || child->caseBits != 0 || child->attributes != 0) {
            std::snprintf(line, sizeof line, " case=%02x attributes=%02x\n",
                          unsigned(child->caseBits), unsigned(child->attributes));
            out += "  long=\"" + u8(child->longName) + "\"" + line;
        }
        if (child->isFolder)
            dumpInto(*child, path, out);
    }
}

} // namespace

std::string dumpTree(const DiskEntry& folder) {
    std::string out;
    dumpInto(folder, "", out);
    return out;
}

const DiskEntry* findChild(const DiskEntry& folder, std::u16string_view name) {
    // Names must match exactly, case included, and the first match wins.
    for (const auto& child : folder.children)
        if (child->shortName == name)
            return child.get();
    return nullptr;
}

} // namespace kestrine::test
