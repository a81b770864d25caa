// Images that describe more than a floppy can hold must be refused quickly with
// one message, not read until time or memory runs out.
#include <gtest/gtest.h>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "support/hostile_images.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

class HostileImageTest : public ::testing::TestWithParam<HostileImage> {};

// The image gets a label before the load, so a refusal can be checked for side effects: the label
// must survive and the root must stay empty.
TEST_P(HostileImageTest, LoadEndsWithItsMessageAndLeavesTheImageAlone) {
    const HostileImage& hostile = GetParam();
    DiskImage image;
    image.setLabel(u"KEEP");
    std::u16string message;
    const bool loaded = loadFromBytes(image, hostile.bytes, u"hostile.img", message);
    // A row with no expected message describes an image that must load; its contents are not
    // compared here.
    if (hostile.expectedMessage.empty()) {
        EXPECT_TRUE(loaded) << u8(message);
        return;
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(u8(message), hostile.expectedMessage);
    EXPECT_EQ(image.label, u"KEEP");
    EXPECT_TRUE(image.root.children.empty());
}

INSTANTIATE_TEST_SUITE_P(Reader, HostileImageTest, ::testing::ValuesIn(hostileImages()),
                         [](const auto& row) { return row.param.name; });

// Files sharing clusters are not refused for that alone.
TEST(HostileImage, CrossLinkedFilesWithinTheDiskSizeStillLoadWithTheirBytes) {
    const HostileImage hostile = crossLinkedSmallFiles();
    DiskImage image;
    std::u16string message;
    ASSERT_TRUE(loadFromBytes(image, hostile.bytes, u"shared.img", message)) << u8(message);
    ASSERT_EQ(image.root.children.size(), 1u);
    const DiskEntry& folder = *image.root.children[0];
    // One folder holds 90 * 16 = 1440 files. Each must come back with its single byte, although
    // they share space on the disk.
    ASSERT_EQ(folder.children.size(), 90u * 16u);
    for (const auto& file : folder.children)
        EXPECT_EQ(file->data.size(), 1u);
}

} // namespace
} // namespace kestrine::test
