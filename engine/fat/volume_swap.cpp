/*
 * Exchanges the contents of two images field by field while both objects stay at their addresses.
 * The naming options are not exchanged: each image keeps its own. Pointers that lead into an image
 * itself, the format and the parent of each top-level entry, are corrected after the swaps, since
 * a plain exchange would leave them aimed at the other image.
 */
#include "engine/fat/volume_swap.h"

#include <utility>

#include "engine/fat/disk_image.h"

namespace kestrine {

void swapVolumes(DiskImage& first, DiskImage& second) {
    // Binding every field by count fails to compile when DiskImage gains one,
    // so that a new field cannot be left out of the exchange unnoticed.
    auto& [format1, root1, label1, labelDate1, labelTime1, oemName1, bootText1, serial1,
           ownBootSector1, bootSector1, customFormat1, naming1, trailingBytes1, reservedBytes1,
           badClusters1, origin1, savedBytes1, placedClusters1, labelSlots1, savedLabel1, fatHead1,
           hardDiskVolume1, medium1, defragmentAtSave1] = first;
    auto& [format2, root2, label2, labelDate2, labelTime2, oemName2, bootText2, serial2,
           ownBootSector2, bootSector2, customFormat2, naming2, trailingBytes2, reservedBytes2,
           badClusters2, origin2, savedBytes2, placedClusters2, labelSlots2, savedLabel2, fatHead2,
           hardDiskVolume2, medium2, defragmentAtSave2] = second;
    (void)naming1;
    (void)naming2;
    using std::swap;
    // Entries below the root move with their tree, so pointers to them stay valid, but a pointer
    // to a root itself now sees the other tree.
    swap(root1, root2);
    swap(label1, label2);
    swap(labelDate1, labelDate2);
    swap(labelTime1, labelTime2);
    swap(oemName1, oemName2);
    swap(bootText1, bootText2);
    swap(serial1, serial2);
    swap(ownBootSector1, ownBootSector2);
    swap(bootSector1, bootSector2);
    swap(customFormat1, customFormat2);
    swap(trailingBytes1, trailingBytes2);
    swap(reservedBytes1, reservedBytes2);
    swap(badClusters1, badClusters2);
    swap(origin1, origin2);
    swap(savedBytes1, savedBytes2);
    swap(placedClusters1, placedClusters2);
    swap(labelSlots1, labelSlots2);
    swap(savedLabel1, savedLabel2);
    swap(fatHead1, fatHead2);
    swap(hardDiskVolume1, hardDiskVolume2);
    swap(medium1, medium2);
    swap(defragmentAtSave1, defragmentAtSave2);
    // A custom layout is pointed at inside its own image.
    const DiskFormat* const formerFirst = format1;
    // The custom layouts have already changed places. If the second image used its own, that
    // layout now lies in customFormat1, so the first image must point there; any other format
    // pointer is simply handed over.
    format1 = format2 == &customFormat2 ? &customFormat1 : format2;
    format2 = formerFirst == &customFormat1 ? &customFormat2 : formerFirst;
    // Only direct children need a new parent, because the roots are members of the images and did
    // not move. Deeper entries have parents that moved along with them.
    for (DiskImage* image : {&first, &second}) {
        for (auto& child : image->root.children)
            child->parent = &image->root;
    }
}

} // namespace kestrine
