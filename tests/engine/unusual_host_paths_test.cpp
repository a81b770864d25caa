// Paths that name no ordinary file (folders, FIFOs, devices, unreadable files)
// must give a message at once: opening an image must never block or crash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/host/host_files.h"
#include "engine/image_opening.h"
#include "support/host_faults.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

// One path and the exact message it must give, with placeholders that SetUp fills in because the
// temporary folder is known only at run time.
struct UnusualPath {
    std::string name;
    std::string path;    // "{tmp}" stands for the test's temporary folder
    std::string message; // readHostFile's and load's message, with {path}
};

class UnusualHostPathTest : public ::testing::TestWithParam<UnusualPath> {
protected:
    void SetUp() override {
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so
        // code that simply opened it would hang the test.
        ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
        path = GetParam().path;
        // A path without the placeholder, such as /dev/null, stays as it is.
        if (auto at = path.find("{tmp}"); at != std::string::npos)
            path.replace(at, 5, dir.path().string());
        expected = GetParam().message;
        // Needs the finished path from above. A row's message must contain {path}: otherwise find
        // returns npos and replace throws.
        expected.replace(expected.find("{path}"), 6, path);
    }
    TempDir dir;
    std::string path;
    std::string expected;
};

TEST_P(UnusualHostPathTest, ReadingAndLoadingGiveOneMessageWithoutBlocking) {
    std::vector<uint8_t> bytes;
    std::u16string message;
    EXPECT_FALSE(readHostFile(u16(path), bytes, message));
    EXPECT_EQ(u8(message), expected);

    DiskImage image;
    // Cleared so that the next comparison sees load's own message and not the one readHostFile
    // left.
    message.clear();
    EXPECT_FALSE(load(image, u16(path), message));
    EXPECT_EQ(u8(message), expected);
    // The probe has no message to give, so it just has to say no, again without blocking on the
    // pipe.
    EXPECT_FALSE(probeImageFile(u16(path)));
}

INSTANTIATE_TEST_SUITE_P(
    HostFiles, UnusualHostPathTest,
    ::testing::Values(UnusualPath{"folder", "{tmp}", "{path} is a folder"},
                      UnusualPath{"fifo_without_writer", "{tmp}/pipe",
                                  "{path} is not a regular file"},
                      UnusualPath{"character_device", "/dev/null", "{path} is not a regular file"},
                      UnusualPath{"missing", "{tmp}/missing.img",
                                  "Cannot open {path}: No such file or directory"}),
    [](const auto& row) { return row.param.name; });

TEST(UnusualHostPath, AFileThatCannotBeOpenedOrReadIsNamedInTheMessage) {
    TempDir dir;
    const auto file = dir.writeFile("disk.img", std::string(20000, 'x'));
    // The file exists and can be read, so the failure comes from the injected fault alone: first
    // when opening, then when reading.
    for (auto [operation, text] : {std::pair{HostOperation::OpenRead, "Cannot open "},
                                   std::pair{HostOperation::Read, "Cannot read "}}) {
        // The fault lives for one pass, so the two operations are tested separately.
        ScopedHostFault fault(failOn(operation));
        std::u16string message;
        DiskImage image;
        EXPECT_FALSE(load(image, u16(file.string()), message));
        EXPECT_EQ(u8(message), text + file.string() + ": Input/output error");
    }
}

} // namespace
} // namespace kestrine::test
