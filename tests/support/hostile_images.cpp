#include "support/hostile_images.h"

#include "support/raw_image.h"

namespace kestrine::test {

namespace {

std::string letterName(size_t i) {
    return std::string(1, char('A' + i % 26)) + std::to_string(i);
}

constexpr uint32_t kEntriesPerCluster = 16; // 512-byte clusters of the 1440 layout

// A root folder DIR whose directory spans `clusters` clusters from cluster 2 and
// is filled with entries made by `entry`.
RawImage imageWithBigDirectory(uint32_t clusters, RawEntry (*entry)(size_t index)) {
    RawImage image("1440");
    std::vector<uint32_t> chain;
    for (uint32_t c = 0; c < clusters; ++c)
        chain.push_back(2 + c);
    image.chain(chain);
    image.rootEntry(0, rawFolder("DIR", 2));
    for (size_t i = 0; i < size_t(clusters) * kEntriesPerCluster; ++i)
        image.clusterEntry(2, i, entry(i));
    return image;
}

constexpr uint32_t kSharedFileFirstCluster = 200;
constexpr uint32_t kSharedFileClusters = 2000;

void addSharedFileChain(RawImage& image) {
    std::vector<uint32_t> chain;
    for (uint32_t c = 0; c < kSharedFileClusters; ++c)
        chain.push_back(kSharedFileFirstCluster + c);
    image.chain(chain);
}

} // namespace

HostileImage fanOutDirectory() {
    RawImage image("1440");
    image.chain({2});
    image.rootEntry(0, rawFolder("DIR", 2));
    for (size_t i = 0; i < kEntriesPerCluster; ++i)
        image.clusterEntry(2, i, rawFolder(letterName(i), 2));
    return {"fan_out_directory", image.bytes(),
            "The image is damaged: cluster 2 belongs to more than one folder"};
}

HostileImage sharedDirectoryChain() {
    constexpr uint32_t kLevels = 32;
    RawImage image("1440");
    image.rootEntry(0, rawFolder("DIR", 2));
    for (uint32_t level = 0; level < kLevels; ++level) {
        const uint32_t cluster = 2 + level;
        image.chain({cluster});
        if (level + 1 < kLevels) {
            image.clusterEntry(cluster, 0, rawFolder("LEFT", uint16_t(cluster + 1)));
            image.clusterEntry(cluster, 1, rawFolder("RIGHT", uint16_t(cluster + 1)));
        }
    }
    // Depth first: the left path is read to the bottom, then the bottom
    // folder's right-hand twin names the deepest cluster a second time.
    return {"shared_directory_chain", image.bytes(),
            "The image is damaged: cluster 33 belongs to more than one folder"};
}

HostileImage manyTimesReferencedFile() {
    RawImage image = imageWithBigDirectory(90, [](size_t i) {
        return rawFile(letterName(i), kSharedFileFirstCluster, kSharedFileClusters * 512);
    });
    addSharedFileChain(image);
    return {"many_times_referenced_file", image.bytes(),
            "The image is damaged: its files claim more data than the disk holds"};
}

HostileImage crossLinkedSmallFiles() {
    RawImage image = imageWithBigDirectory(
        90, [](size_t i) { return rawFile(letterName(i), kSharedFileFirstCluster, 1); });
    addSharedFileChain(image);
    return {"cross_linked_small_files", image.bytes(), ""};
}

HostileImage slotsOnlyDirectory() {
    RawImage image("1440");
    std::vector<uint32_t> chain;
    for (uint32_t c = 0; c < 90; ++c)
        chain.push_back(2 + c);
    image.chain(chain);
    image.rootEntry(0, rawFolder("DIR", 2));
    // Runs of every length that start and never reach a short entry, then the
    // root filled up with the same.
    const std::u16string name(255, u'x');
    const auto slots = rawLongNameSlots(name, "NEVERTHEREX");
    for (size_t i = 0; i < 90 * kEntriesPerCluster; ++i)
        image.clusterBytes(2, i, slots[i % slots.size()]);
    for (size_t i = 1; i < 224; ++i)
        image.rootBytes(i, slots[i % slots.size()]);
    return {"slots_only_directory", image.bytes(), ""};
}

HostileImage longestRunsEverywhere() {
    RawImage image("1440");
    // 10 entries of 21 directory entries each fill the root up to its 224.
    for (size_t n = 0; n < 10; ++n) {
        const std::string name11 = "LONG~" + std::to_string(n) + "  TXT";
        const std::u16string longName =
            std::u16string(254, char16_t(u'a' + n)) + char16_t(u'0' + n);
        const auto slots = rawLongNameSlots(longName, name11);
        for (size_t i = 0; i < slots.size(); ++i)
            image.rootBytes(n * 21 + i, slots[i]);
        image.rootEntry(n * 21 + 20, rawFile(name11, 0, 0));
    }
    return {"longest_runs_everywhere", image.bytes(), ""};
}

std::vector<HostileImage> hostileLayouts() {
    const std::string notFat = "hostile.img is not a FAT floppy image";
    // A file named by the root, so that a reader that got past the boot sector
    // would follow a chain.
    auto withFile = [](RawImage image) {
        image.rootEntry(0, rawFile("FILE    BIN", 2, 5000));
        return image.bytes();
    };
    std::vector<HostileImage> images = {
        {"zero_sectors_per_cluster", withFile(RawImage("1440").put8(13, 0)), notFat},
        {"zero_fats", withFile(RawImage("1440").put8(16, 0)), notFat},
        {"fat_size_zero", withFile(RawImage("1440").put16(22, 0)), notFat},
        {"fat_size_beyond_the_file", withFile(RawImage("1440").put16(22, 0xFFFF)), notFat},
        {"wide_total_beyond_the_file",
         withFile(RawImage("1440").put16(19, 0).put32(32, 0xFFFFFFFF)),
         "hostile.img is truncated: the boot sector describes 4294967295 sectors but the file "
         "holds 2880"},
        {"fat_too_small_for_its_clusters", withFile(RawImage("1440").put16(22, 1)),
         "hostile.img uses an unsupported disk layout (1 sector(s) per FAT, too few for 2863 "
         "clusters)"},
    };
    // 4,200 sectors of 512-byte clusters: 4,159 clusters, past what 12 bits
    // address, make FAT16, whose 2-byte entries need 17 sectors.
    images.push_back({"fat16_cluster_count_with_a_fat12_sized_fat",
                      withFile(RawImage(RawGeometry{"big", 4200, 1, 224, 0xF0, 13, 18, 2})),
                      "hostile.img uses an unsupported disk layout (13 sector(s) per FAT, too few "
                      "for 4159 clusters)"});
    return images;
}

std::vector<HostileImage> hostileImages() {
    std::vector<HostileImage> images = {fanOutDirectory(),         sharedDirectoryChain(),
                                        manyTimesReferencedFile(), crossLinkedSmallFiles(),
                                        slotsOnlyDirectory(),      longestRunsEverywhere()};
    for (HostileImage& image : hostileLayouts())
        images.push_back(std::move(image));
    return images;
}

} // namespace kestrine::test
