// Writes the reader fuzzer's starting corpus: small sound images of each
// geometry (blank, and with nested folders, files and a label) and the hostile
// images that the reader's tests use.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_writer.h"
#include "engine/host/host_files.h"
#include "support/hostile_images.h"

namespace {

bool writeSeed(const std::string& folder, const std::string& name,
               const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

void addFile(kestrine::DiskEntry& folder, std::u16string name, size_t size) {
    auto file = std::make_unique<kestrine::DiskEntry>();
    file->shortName = std::move(name);
    file->date = 0x5821;
    file->time = 0x6000;
    for (size_t i = 0; i < size; ++i)
        file->data.push_back(uint8_t(i * 7));
    file->parent = &folder;
    folder.children.push_back(std::move(file));
}

kestrine::DiskEntry& addFolder(kestrine::DiskEntry& folder, std::u16string name) {
    auto sub = std::make_unique<kestrine::DiskEntry>();
    sub->shortName = std::move(name);
    sub->isFolder = true;
    sub->parent = &folder;
    folder.children.push_back(std::move(sub));
    return *folder.children.back();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    std::vector<std::pair<std::string, kestrine::DiskFormat>> layouts;
    for (const kestrine::DiskFormat& format : kestrine::diskFormats())
        layouts.emplace_back(kestrine::toUtf8(format.key), format);
    // Layouts of no row, so that the fuzzer starts from reserved sectors, FAT
    // counts, hidden sectors and 32-bit totals of other values too.
    kestrine::DiskFormat oneFat = *kestrine::findFormat(u"1440");
    oneFat.fatCount = 1;
    oneFat.rootEntries = 512;
    oneFat.reservedSectors = 4;
    oneFat.hiddenSectors = 63;
    layouts.emplace_back("custom-one-fat", oneFat);
    kestrine::DiskFormat bigClusters = *kestrine::findFormat(u"1440");
    bigClusters.sectorsPerCluster = 16;
    bigClusters.sectorsPerFat = 1;
    bigClusters.rootEntries = 512;
    bigClusters.wideTotalSectors = true;
    layouts.emplace_back("custom-8k-clusters", bigClusters);
    for (const auto& [key, format] : layouts) {
        for (bool filled : {false, true}) {
            kestrine::DiskImage image;
            image.resetBlank(format, filled ? u"SEED" : u"");
            if (filled) {
                addFile(image.root, u"README.TXT", 1500);
                addFile(image.root, u"EMPTY.DAT", 0);
                kestrine::DiskEntry& docs = addFolder(image.root, u"DOCS");
                addFile(docs, u"A.TXT", 10);
                addFile(addFolder(docs, u"SUB"), u"B.BIN", 3000);
            }
            std::vector<uint8_t> bytes;
            std::u16string message;
            ok = kestrine::layoutImage(image, bytes, message) &&
                 writeSeed(folder, key + (filled ? "-filled.img" : "-blank.img"), bytes) && ok;
        }
    }
    for (const auto& hostile : kestrine::test::hostileImages())
        ok = writeSeed(folder, hostile.name + ".img", hostile.bytes) && ok;
    return ok ? 0 : 1;
}
