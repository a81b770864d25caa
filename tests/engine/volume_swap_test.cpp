// Exchanging two volumes, as the editor keeps the partitions of a disk aside.
#include <gtest/gtest.h>

#include "engine/fat/disk_image.h"
#include "engine/fat/volume_swap.h"
#include "support/entry_tree.h"

namespace kestrine {
namespace {

using test::addFileEntry;
using test::addFolderEntry;

// An editor keeps one volume of a disk current and the others aside; an
// exchange that left a parent or a layout pointing into the other image would
// corrupt the next save of either.
TEST(SwapVolumes, ExchangesTreesAndLayoutsButNotNaming) {
    DiskImage first;
    DiskFormat layout = *findFormat(u"720");
    layout.rootEntries = 224;
    first.setFormat(layout);
    first.setLabel(u"FIRST");
    DiskEntry& folder = addFolderEntry(first.root, u"DOCS");
    DiskEntry& file = addFileEntry(folder, u"A.TXT", 3);
    first.naming.longNames = false;

    DiskImage second;
    second.resetBlank(*findFormat(u"1440"), u"SECOND");
    DiskEntry& other = addFileEntry(second.root, u"B.TXT", 5);

    swapVolumes(first, second);
    EXPECT_EQ(first.format, findFormat(u"1440"));
    EXPECT_EQ(second.format, &second.customFormat);
    EXPECT_EQ(second.format->rootEntries, 224);
    EXPECT_EQ(first.label, u"SECOND");
    EXPECT_EQ(second.label, u"FIRST");
    ASSERT_EQ(second.root.children.size(), 1u);
    EXPECT_EQ(second.root.children[0].get(), &folder);
    EXPECT_EQ(folder.parent, &second.root);
    EXPECT_EQ(file.parent, &folder);
    EXPECT_EQ(other.parent, &first.root);
    EXPECT_FALSE(first.naming.longNames);
    EXPECT_TRUE(second.naming.longNames);

    swapVolumes(first, second);
    EXPECT_EQ(first.format, &first.customFormat);
    EXPECT_EQ(folder.parent, &first.root);
    EXPECT_EQ(other.parent, &second.root);
}

} // namespace
} // namespace kestrine
