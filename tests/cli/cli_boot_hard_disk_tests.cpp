// Hard disks in QEMU. Our own boot code on a disk that `new --size` made: the
// MBR boots the active partition, whose boot sector says that there is
// nothing to boot, and the MBR says what is wrong with a disk it cannot boot.
// And a syslinux hard disk stays bootable after edits with kestrine-cli.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "cli/boot_console.h"
#include "cli/cli_harness.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

namespace fs = std::filesystem;

// Tests here build a disk image in a temporary directory, boot it and compare what the guest
// printed with what is expected. The parameterized cases create a disk with the CLI, optionally
// patch it through a row's callback and look for consecutive lines on the screen. The syslinux
// case assembles its disk from peer tools, takes a byte snapshot, edits through the CLI, checks
// the bytes and the file system, and boots last. Partition positions are kept in sectors and
// multiplied by this sector size wherever a tool or a file offset wants bytes.
constexpr uint64_t kSector = 512;

// Opening with both in and out keeps the existing contents; out alone would truncate the image.
// The file has to exist already, because this mode does not create one.
void overwrite(const fs::path& image, uint64_t offset, const std::string& bytes) {
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(offset));
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

// The boot command on the volume of a disk that new made, which holds our program.
void changeBootText(const fs::path& image) {
    // The newline inside the text yields the two separate screen lines that the boot_text_changed
    // rows expect. The empty error output checks that replacing our own program prints no notice.
    const CommandResult changed =
        runCli({"boot", image.string(), "--text", "This disk holds\nonly data\n"});
    EXPECT_EQ(changed.exitCode, 0) << changed.err;
    EXPECT_EQ(changed.err, "");
    EXPECT_EQ(runCli({"boot", image.string()}).out.substr(0, 4), "oem:");
}

// `lines` must not be empty: the test takes its front to find the message on the screen and hands
// its back to bootScreen.
struct OwnBootRow {
    const char* name;
    std::vector<std::string> options;           // after `new IMAGE`
    std::function<void(const fs::path&)> spoil; // nullptr: the disk as made
    std::vector<std::string> lines;             // expected on the screen
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OwnBootRow. Without it a failure would show the row as raw bytes.
void PrintTo(const OwnBootRow& row, std::ostream* out) {
    *out << row.name;
}

const std::vector<std::string> kNothingToBoot = {"Non-system disk", "Press any key to reboot"};

class OwnBootCode : public testing::TestWithParam<OwnBootRow> {};

TEST_P(OwnBootCode, ShowsItsMessage) {
    if (!haveQemu())
        GTEST_SKIP() << "qemu-system-x86 missing";
    TempDir dir;
    const fs::path image = dir / "disk.img";
    std::vector<std::string> args = {"new", image.string()};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const CommandResult made = runCli(args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // An empty std::function tests false, so rows with nullptr boot the disk as made. The patch
    // has to come after `new` and before the boot.
    if (GetParam().spoil)
        GetParam().spoil(image);
    const std::vector<std::string>& expected = GetParam().lines;
    const std::string screen = bootScreen(image, expected.back(), 60);
    const std::vector<std::string> lines = splitLines(screen);
    // The message stands on lines of its own, one after the other.
    auto first = std::find(lines.begin(), lines.end(), expected.front());
    // This has to be fatal: the loop below indexes from `first`, which must point at a real line.
    ASSERT_NE(first, lines.end()) << "not on the screen:\n" << screen;
    // The bound is checked before each access. With the first line found at index 5 and two lines
    // expected, index 6 must exist, so a screen that ends after the first line fails here instead
    // of reading past the vector.
    for (size_t i = 1; i < expected.size(); ++i) {
        ASSERT_LT(size_t(first - lines.begin()) + i, lines.size()) << screen;
        EXPECT_EQ(first[ptrdiff_t(i)], expected[i]) << screen;
    }
}

// Offset 0x1BE (446) is the status byte of the first MBR partition entry, where 0x80 means active.
// Zeroing it leaves no active partition, while the MBR's own signature at offset 510 stays, so the
// MBR code still gets to run and print its message.
INSTANTIATE_TEST_SUITE_P(
    Disks, OwnBootCode,
    testing::Values(
        OwnBootRow{"fat16_through_the_mbr", {"--size", "64M"}, nullptr, kNothingToBoot},
        OwnBootRow{"fat32_at_1m", {"--size", "600M", "--align", "1M"}, nullptr, kNothingToBoot},
        OwnBootRow{"bare_volume", {"--size", "20M", "--no-partition"}, nullptr, kNothingToBoot},
        OwnBootRow{"fat16_boot_text_changed",
                   {"--size", "64M"},
                   [](const fs::path& image) { changeBootText(image); },
                   {"This disk holds", "only data"}},
        OwnBootRow{"fat32_boot_text_changed",
                   {"--size", "600M", "--align", "1M"},
                   [](const fs::path& image) { changeBootText(image); },
                   {"This disk holds", "only data"}},
        OwnBootRow{"no_active_partition",
                   {"--size", "20M"},
                   [](const fs::path& image) { overwrite(image, 0x1BE, std::string(1, '\0')); },
                   {"No active partition to boot", "Press any key to restart"}},
        OwnBootRow{"no_boot_sector_signature",
                   {"--size", "20M"},
                   [](const fs::path& image) {
                       // Without --align this row relies on the volume starting at sector 63. 63 *
                       // 512 + 510 = 32766 is where that boot sector keeps its 55 AA signature, so
                       // the partition is still active but its sector no longer counts as
                       // bootable. If `new` placed the volume elsewhere, the patch would miss it.
                       overwrite(image, 63 * kSector + 510, std::string(2, '\0'));
                   },
                   {"The active partition has no boot sector", "Press any key to restart"}}),
    RowName());

// The line syslinux prints on the serial console when it has read its config.
const std::string kSayLine = "Kestrine hard-disk boot test: the loader ran";

// Failures here are not fatal, so a run of steps reports each one that went wrong. The test calls
// ASSERT_FALSE(HasFailure()) after such a run to stop before it works on a half-built disk.
void expectOk(const CommandResult& result, const std::string& what) {
    EXPECT_EQ(result.exitCode, 0) << what << "\n" << result.out << result.err;
}

// sfdisk's table, mkfs.fat's volume at 1 MiB, syslinux in it and its MBR.
class SyslinuxHardDisk : public testing::Test {
protected:
    // A sector number: 2048 * 512 = 1048576 bytes. sfdisk and mkfs.fat --offset take it as it is,
    // while mtools and syslinux --offset need the byte value.
    static constexpr uint64_t kStart = 2048;
    static constexpr uint64_t kDiskBytes = 64ull << 20;

    void SetUp() override {
        if (!havePeerTools() || !haveProgram("sfdisk") || !haveProgram("syslinux") ||
            !haveProgram("qemu-system-i386") || !haveProgram("timeout") ||
            syslinuxModule("poweroff.c32").empty() || !fs::exists(kMbr))
            GTEST_SKIP() << "syslinux, syslinux-common, qemu-system-x86, sfdisk or dosfstools "
                            "missing";
        // resize_file needs an existing file, so an empty one is created first. The grown part
        // reads as zeros, which gives sfdisk a blank disk.
        std::ofstream(img(), std::ios::binary).close();
        fs::resize_file(img(), kDiskBytes);
        // The second argument is the script sfdisk reads from standard input. Type 6 is FAT16, and
        // `bootable` sets the active flag that the syslinux MBR looks for. No size is given, so
        // the partition runs to the end of the disk.
        ASSERT_EQ(runCommand({"sfdisk", "-q", img()},
                             "label: dos\nstart=" + std::to_string(kStart) + ", type=6, bootable\n")
                      .exitCode,
                  0);
        // 67108864 / 512 - 2048 = 129024 sectors. mkfs.fat counts in blocks of 1024 bytes, hence
        // the halving to 64512 below.
        const uint64_t volumeSectors = kDiskBytes / kSector - kStart;
        ASSERT_EQ(runCommand({"mkfs.fat", "-F", "16", "-n", "SYSLINUX", "--offset",
                              std::to_string(kStart), img(), std::to_string(volumeSectors / 2)})
                      .exitCode,
                  0);
        // SERIAL comes first so that the SAY lines after it reach the serial port, which is what
        // the test reads.
        dir.writeFile("syslinux.cfg", "SERIAL 0 115200\nSAY " + kSayLine + "\nSAY " +
                                          std::string(64, '-') +
                                          "\nDEFAULT off\nPROMPT 0\nTIMEOUT 1\n"
                                          "LABEL off\n  COM32 poweroff.c32\n");
        dir.writeFile("small.txt", "small\n");
        dir.writeFile("big.bin", std::string(5000, 'b'));
        dir.writeFile("added.txt", std::string(9000, 'a'));
    }

    std::string img() const { return (dir / "disk.img").string(); }
    // mtools reads a number after @@ as the byte offset of the volume, here disk.img@@1048576.
    std::string at() const { return img() + "@@" + std::to_string(kStart * kSector); }
    std::string host(std::string_view name) const { return (dir / name).string(); }

    // `timeout` exits with 124 when the limit passes, so exit code 0 means that the VM ended by
    // itself. With -no-reboot a guest reset ends QEMU instead of starting another round.
    CommandResult boot() const {
        return runCommand({"timeout", std::to_string(kBootSeconds), "qemu-system-i386", "-drive",
                           "file=" + img() + ",format=raw", "-nographic", "-serial", "stdio",
                           "-monitor", "none", "-no-reboot"});
    }

    const fs::path kMbr = "/usr/lib/syslinux/mbr/mbr.bin";
    TempDir dir;
};

TEST_F(SyslinuxHardDisk, StillBootsAfterEditsWithKestrine) {
    // Files before the loader, one of them removed again to leave a hole.
    expectOk(runMtools({"mcopy", "-i", at(), host("small.txt"), "::/FIRST.TXT"}), "mcopy");
    expectOk(runMtools({"mcopy", "-i", at(), host("big.bin"), "::/HOLE.BIN"}), "mcopy");
    expectOk(runMtools({"mcopy", "-i", at(), host("small.txt"), "::/SECOND.TXT"}), "mcopy");
    expectOk(runMtools({"mdel", "-i", at(), "::/HOLE.BIN"}), "mdel");
    expectOk(
        runCommand({"syslinux", "--install", "--offset", std::to_string(kStart * kSector), img()}),
        "syslinux");
    expectOk(runMtools({"mcopy", "-i", at(), host("syslinux.cfg"), "::/SYSLINUX.CFG"}), "mcopy");
    expectOk(runMtools(
                 {"mcopy", "-i", at(), syslinuxModule("poweroff.c32").string(), "::/POWEROFF.C32"}),
             "mcopy");
    expectOk(runMtools({"mcopy", "-i", at(), host("small.txt"), "::/AFTER.TXT"}), "mcopy");
    // 440 bytes cover just the MBR's code area; the disk signature follows at 440 and the
    // partition table at 446, and a longer copy would overwrite them. conv=notrunc keeps dd from
    // cutting the image down to 440 bytes.
    expectOk(runCommand({"dd", "if=" + kMbr.string(), "of=" + img(), "bs=440", "count=1",
                         "conv=notrunc", "status=none"}),
             "dd mbr.bin");
    ASSERT_FALSE(HasFailure());
    // Taken after the MBR code is in place, so the comparison below covers that code and the
    // partition table.
    const std::string before = fileText(img());

    expectOk(runCli({"add", img(), host("added.txt"), "--partition", "1"}), "add");
    expectOk(runCli({"label", img(), "BOOTDISK", "--partition", "1"}), "label");
    expectOk(runCli({"rename", img(), "SECOND.TXT", "RENAMED.TXT", "--partition", "1"}), "rename");
    expectOk(runCli({"rm", img(), "FIRST.TXT", "--partition", "1"}), "rm");
    const CommandResult serial =
        runCli({"boot", img(), "--serial", "1234ABCD", "--partition", "1"});
    expectOk(serial, "boot --serial");
    EXPECT_EQ(serial.err, "");
    ASSERT_FALSE(HasFailure());

    const std::string after = fileText(img());
    ASSERT_EQ(after.size(), before.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 1 MiB each.
    EXPECT_TRUE(after.compare(0, kStart * kSector, before, 0, kStart * kSector) == 0)
        << "the MBR and the sectors before the volume changed";
    // mdir leaves out the loader's hidden files; added.txt keeps its long name.
    EXPECT_EQ(mtoolsTree(at()),
              std::vector<std::string>(
                  {"AFTER.TXT", "POWEROFF.C32", "RENAMED.TXT", "SYSLINUX.CFG", "added.txt"}));
    // fsck.fat gets the volume as a file of its own, with the boot sector at byte 0. skip counts
    // in blocks of bs, so 2048 blocks of 512 bytes pass over everything before the partition.
    const std::string volume = host("volume.img");
    expectOk(runCommand({"dd", "if=" + img(), "of=" + volume, "bs=512",
                         "skip=" + std::to_string(kStart), "status=none"}),
             "dd");
    const CommandResult fsck = checkWithFsck(volume);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
    EXPECT_EQ(runCli({"label", img()}).out, "BOOTDISK\n");

    // Booting comes after the byte and fsck checks, so nothing the guest might write can influence
    // them.
    const CommandResult console = boot();
    EXPECT_NE(withoutEscapes(console.out).find(kSayLine), std::string::npos)
        << "the disk did not boot (exit " << console.exitCode << "):\n"
        << console.out << console.err;
    EXPECT_EQ(console.exitCode, 0) << "poweroff.c32 did not end the VM:\n" << console.out;
}

} // namespace
} // namespace kestrine::test
