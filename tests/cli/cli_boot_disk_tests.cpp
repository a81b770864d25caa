// Boot disks stay bootable: syslinux installed by its own tool on floppies that
// mkfs.fat made, edited with kestrine-cli, then booted in QEMU. The loader's
// boot sector and LDLINUX.SYS hold absolute sector numbers, so any file that
// moves breaks the boot. Also what the boot and defrag commands say about a
// boot program that is not ours.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/boot_console.h"
#include "cli/cli_harness.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

namespace fs = std::filesystem;

// The line syslinux prints on the serial console when it has read its config.
const std::string kSayLine = "Kestrine boot test: the loader ran";

// Seconds one boot may take; without KVM a boot takes a few.
const std::string kBootTimeout = std::to_string(kBootSeconds);

bool haveBootTools() {
    return havePeerTools() && haveProgram("syslinux") && haveProgram("qemu-system-i386") &&
           haveProgram("timeout") && !syslinuxModule("poweroff.c32").empty();
}

void expectOk(const CommandResult& result, const std::string& what) {
    EXPECT_EQ(result.exitCode, 0) << what << "\n" << result.out << result.err;
}

// Where syslinux is installed: the root, or a folder below it.
struct BootDiskRow {
    const char* name;
    std::string folder; // "" for the root
};

class SyslinuxFloppy : public testing::TestWithParam<BootDiskRow> {
protected:
    void SetUp() override {
        if (!haveBootTools())
            GTEST_SKIP() << "syslinux, syslinux-common, qemu-system-x86 or dosfstools missing";
        image = dir / "boot.img";
        ASSERT_EQ(makePeerImage(image, peerGeometries().front(), "").exitCode, 0);
        // The line after the one looked for pads the serial port's buffer: powering
        // off can cut what was still in it.
        dir.writeFile("syslinux.cfg", "SERIAL 0 115200\nSAY " + kSayLine + "\nSAY " +
                                          std::string(64, '-') +
                                          "\nDEFAULT off\nPROMPT 0\nTIMEOUT 1\n"
                                          "LABEL off\n  COM32 poweroff.c32\n");
        dir.writeFile("small.txt", "small\n");
        dir.writeFile("big.bin", std::string(3000, 'b'));
        dir.writeFile("added.txt", std::string(2000, 'a'));
    }

    CommandResult mtools(std::vector<std::string> args) { return runMtools(args); }
    std::string img() const { return image.string(); }
    std::string host(std::string_view name) const { return (dir / name).string(); }

    // The serial console of one boot; the VM powers itself off when the
    // loader got as far as running poweroff.c32.
    CommandResult boot() const {
        return runCommand({"timeout", kBootTimeout, "qemu-system-i386", "-drive",
                           "file=" + img() + ",format=raw,if=floppy", "-boot", "a", "-nographic",
                           "-serial", "stdio", "-monitor", "none", "-no-reboot"});
    }

    TempDir dir;
    fs::path image;
};

TEST_P(SyslinuxFloppy, StillBootsAfterEditsWithKestrine) {
    const std::string folder = GetParam().folder;
    const std::string target = folder.empty() ? "::/" : "::/" + folder + "/";
    // Files before the loader, one of them removed again to leave a hole that a
    // fresh layout would close.
    expectOk(mtools({"mcopy", "-i", img(), host("small.txt"), "::/FIRST.TXT"}), "mcopy");
    expectOk(mtools({"mcopy", "-i", img(), host("big.bin"), "::/HOLE.BIN"}), "mcopy");
    expectOk(mtools({"mcopy", "-i", img(), host("small.txt"), "::/SECOND.TXT"}), "mcopy");
    expectOk(mtools({"mdel", "-i", img(), "::/HOLE.BIN"}), "mdel");
    if (folder.empty()) {
        expectOk(runCommand({"syslinux", "--install", img()}), "syslinux");
    } else {
        expectOk(mtools({"mmd", "-i", img(), "::/" + folder}), "mmd");
        expectOk(runCommand({"syslinux", "--install", "--directory", "/" + folder, img()}),
                 "syslinux");
    }
    expectOk(mtools({"mcopy", "-i", img(), host("syslinux.cfg"), target + "SYSLINUX.CFG"}),
             "mcopy");
    expectOk(mtools({"mcopy", "-i", img(), syslinuxModule("poweroff.c32").string(),
                     target + "POWEROFF.C32"}),
             "mcopy");
    // A root file after the folder: laid out afresh it would come before the
    // folder's contents and push LDLINUX.SYS back.
    expectOk(mtools({"mcopy", "-i", img(), host("small.txt"), "::/AFTER.TXT"}), "mcopy");
    ASSERT_FALSE(HasFailure());

    expectOk(runCli({"add", img(), host("added.txt")}), "add");
    expectOk(runCli({"label", img(), "BOOTDISK"}), "label");
    expectOk(runCli({"rename", img(), "SECOND.TXT", "RENAMED.TXT"}), "rename");
    expectOk(runCli({"mkdir", img(), "NEWDIR"}), "mkdir");
    expectOk(runCli({"rm", img(), "FIRST.TXT"}), "rm");
    const CommandResult serial = runCli({"boot", img(), "--serial", "1234ABCD"});
    expectOk(serial, "boot --serial");
    EXPECT_EQ(serial.err, "");
    ASSERT_FALSE(HasFailure());

    const CommandResult fsck = checkWithFsck(image);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
    const CommandResult fields = runCli({"boot", img()});
    EXPECT_EQ(fields.out, "oem: SYSLINUX\nserial: 1234ABCD\ntext:\nBoot error\n");

    const CommandResult console = boot();
    EXPECT_NE(withoutEscapes(console.out).find(kSayLine), std::string::npos)
        << "the disk did not boot (exit " << console.exitCode << "):\n"
        << console.out << console.err;
    EXPECT_EQ(console.exitCode, 0) << "poweroff.c32 did not end the VM:\n" << console.out;
}

INSTANTIATE_TEST_SUITE_P(Installs, SyslinuxFloppy,
                         testing::Values(BootDiskRow{"in_the_root", ""},
                                         BootDiskRow{"in_a_folder", "BOOT"}),
                         [](const auto& row) { return std::string(row.param.name); });

// A floppy that mkfs.fat made carries mkfs.fat's boot program, not ours.
class ForeignBootSector : public testing::Test {
protected:
    void SetUp() override {
        if (!havePeerTools())
            GTEST_SKIP() << "mkfs.fat, fsck.fat, mcopy or mdir missing";
        ASSERT_EQ(makePeerImage(dir / "disk.img", peerGeometries().front(), "").exitCode, 0);
        dir.writeFile("a.txt", std::string(1500, 'a'));
        dir.writeFile("b.txt", std::string(700, 'b'));
        dir.writeFile("c.txt", "c");
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            EXPECT_EQ(
                runMtools({"mcopy", "-i", img(), (dir / name).string(), std::string("::/") + name})
                    .exitCode,
                0);
        // A.TXT leaves a hole of three clusters before B.TXT.
        EXPECT_EQ(runMtools({"mdel", "-i", img(), "::/a.txt"}).exitCode, 0);
    }
    std::string img() const { return (dir / "disk.img").string(); }
    std::string sector0() const { return fileText(dir / "disk.img").substr(0, 512); }

    TempDir dir;
};

TEST_F(ForeignBootSector, ShowsItsMessageAsTheBootText) {
    const CommandResult fields = runCli({"boot", img(), "--json"});
    EXPECT_EQ(fields.exitCode, 0) << fields.err;
    EXPECT_NE(fields.out.find("\"text\": \"This is not a bootable disk."), std::string::npos)
        << fields.out;
}

TEST_F(ForeignBootSector, SerialAndOemChangesKeepTheBootProgram) {
    const std::string before = sector0();
    const CommandResult changed =
        runCli({"boot", img(), "--serial", "CAFE0001", "--oem", "MYDISK"});
    EXPECT_EQ(changed.exitCode, 0) << changed.err;
    EXPECT_EQ(changed.err, "");
    const std::string after = sector0();
    EXPECT_EQ(after.substr(3, 8), "MYDISK  ");
    EXPECT_EQ(after.substr(39, 4), std::string("\x01\x00\xFE\xCA", 4));
    EXPECT_EQ(after.substr(62, 448), before.substr(62, 448)) << "the boot program stays";
}

TEST_F(ForeignBootSector, NewBootTextSaysItReplacesTheBootProgram) {
    const CommandResult changed = runCli({"boot", img(), "--text", "Hello there"});
    EXPECT_EQ(changed.exitCode, 0) << changed.err;
    EXPECT_EQ(changed.err, "kestrine-cli: Changing the boot text replaced the foreign boot "
                           "program of " +
                               img() + " with ours\n");
    const CommandResult fields = runCli({"boot", img()});
    EXPECT_EQ(fields.out.substr(fields.out.find("text:")), "text:\nHello there\n");

    // Our own program now: a second change says nothing.
    const CommandResult again = runCli({"boot", img(), "--text", "Hello again"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.err, "");
}

TEST_F(ForeignBootSector, EditsKeepFilesWhereTheyLie) {
    const std::string before = fileText(dir / "disk.img");
    dir.writeFile("new.txt", std::string(600, 'n'));
    EXPECT_EQ(runCli({"add", img(), (dir / "new.txt").string()}).exitCode, 0);
    const std::string after = fileText(dir / "disk.img");
    // B.TXT and C.TXT have not moved: the data area after the hole is the same.
    const size_t dataStart = 33 * 512;
    const size_t hole = 3 * 512;
    EXPECT_EQ(after.substr(dataStart + hole, 2 * 512), before.substr(dataStart + hole, 2 * 512));
    // NEW.TXT went into the hole.
    EXPECT_EQ(after.substr(dataStart, 600), std::string(600, 'n'));
    EXPECT_EQ(checkWithFsck(dir / "disk.img").exitCode, 0);
}

TEST_F(ForeignBootSector, DefragNeedsForce) {
    const std::string before = fileText(dir / "disk.img");
    const CommandResult refused = runCli({"defrag", img()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "kestrine-cli: " + img() +
                               " has a boot program that is not ours; defragmenting moves its "
                               "files, so a boot loader on it may stop working (use --force to "
                               "defragment anyway)\n");
    EXPECT_EQ(fileText(dir / "disk.img"), before);

    const CommandResult forced = runCli({"defrag", img(), "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    const std::string after = fileText(dir / "disk.img");
    const size_t dataStart = 33 * 512;
    EXPECT_EQ(after.substr(dataStart, 700), std::string(700, 'b')) << "B.TXT moved to cluster 2";
    EXPECT_EQ(after.substr(dataStart + 2 * 512, 1), "c") << "C.TXT right after it";
    EXPECT_EQ(after.substr(62, 448), before.substr(62, 448)) << "the boot program stays";
    EXPECT_EQ(checkWithFsck(dir / "disk.img").exitCode, 0);
}

TEST(Defrag, ImageWithOurBootProgramNeedsNoForce) {
    TempDir dir;
    const std::string img = (dir / "ours.img").string();
    ASSERT_EQ(runCli({"new", img}).exitCode, 0);
    const CommandResult result = runCli({"defrag", img});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

} // namespace
} // namespace kestrine::test
