// What a save keeps of the file it replaces (owner, mode, attributes, ACLs, hard
// links, bytes after the layout), when it refuses, what it leaves behind, and the
// lock and identity that keep two writers from losing each other's changes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "engine/fat/tree_editing.h"
#include "engine/host/host_file_lock.h"
#include "engine/host/host_files.h"
#include "engine/image_opening.h"
#include "support/entry_tree.h"
#include "support/host_faults.h"
#include "support/raw_image.h"
#include "support/row_name.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;
using test::folderListing;
using test::u8;

struct stat statOf(const fs::path& path) {
    // A failed stat is recorded and the zeroed struct is returned, so the caller goes on. Links
    // are followed: for a symbolic link this describes its target.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

std::string attribute(const fs::path& path, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string("<none>") : std::string(value, size_t(size));
}

// A POSIX access ACL in the kernel's attribute form: version 2, then entries of
// tag, permissions and id.
std::string aclValue(std::initializer_list<std::tuple<uint16_t, uint16_t, uint32_t>> entries) {
    std::string value;
    // Numbers go in lowest byte first. The entry {kUser, 4, 1234} becomes 02 00 04 00 D2 04 00 00,
    // so each entry takes 8 bytes and an ACL of five entries takes 44 with its version.
    auto put = [&value](uint64_t number, int bytes) {
        for (int i = 0; i < bytes; ++i)
            value += char((number >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (auto [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return value;
}

// The id of entries that name no particular user or group.
constexpr uint32_t kNoId = 0xFFFFFFFF;
// The kernel's tag values. It expects the entries in rising tag order, which is the order the test
// lists them in.
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;

class SafeSave : public testing::Test {
protected:
    void SetUp() override { old = dir.writeFile("disk.img", std::string(3000, 'o')); }

    // The bytes stay in fresh so that a test can compare the file with what was last saved. The
    // default of 4000 bytes differs from the old 3000 in both length and content.
    bool replace(const fs::path& path, size_t size = 4000, char fill = 'n') {
        fresh.assign(size, uint8_t(fill));
        return replaceHostFile(fromHostPath(path.string()), fresh.data(), fresh.size(), message);
    }

    test::TempDir dir;
    fs::path old;
    std::vector<uint8_t> fresh;
    std::u16string message;
};

TEST_F(SafeSave, RenameKeepsModeAttributesAndAcl) {
    ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
    if (::setxattr(old.c_str(), "user.origin", "scanner", 7, 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system";
    // The entries agree with mode 0640: the owner has 6, the mask 4 and others 0. Once an ACL is
    // set the group bits of the mode show its mask, so setting this one leaves the mode as the
    // check below expects it.
    const std::string acl = aclValue({{kUserObj, 6, kNoId},
                                      {kUser, 4, 1234},
                                      {kGroupObj, 4, kNoId},
                                      {kMask, 4, kNoId},
                                      {kOther, 0, kNoId}});
    // A file system may take user attributes but no ACLs. The rest of the test still runs then,
    // and only the ACL check is left out.
    const bool haveAcl =
        ::setxattr(old.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const ino_t inode = statOf(old).st_ino;

    ASSERT_TRUE(replace(old)) << u8(message);

    EXPECT_EQ(test::readWholeFile(old), fresh);
    // The new file is made while the old one still exists, so the two cannot share an inode number
    // and a changed number proves the replacement.
    EXPECT_NE(statOf(old).st_ino, inode) << "a plain file is replaced by a rename";
    EXPECT_EQ(statOf(old).st_mode & 07777, 0640u);
    EXPECT_EQ(attribute(old, "user.origin"), "scanner");
    if (haveAcl) {
        EXPECT_EQ(attribute(old, "system.posix_acl_access"), acl);
    }
    EXPECT_EQ(folderListing(dir.path()), std::vector<std::string>{"disk.img"});
}

TEST_F(SafeSave, RootKeepsAnotherUsersOwnerAndSetIdBits) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    ASSERT_EQ(::chown(old.c_str(), 1234, 5678), 0);
    // The mode is set after the owner because chown clears the set-user-id bit of an executable
    // file.
    ASSERT_EQ(::chmod(old.c_str(), 04755), 0);
    ASSERT_TRUE(replace(old)) << u8(message);
    const struct stat info = statOf(old);
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
    EXPECT_EQ(info.st_mode & 07777, 04755u) << "set-user-id stays the owner's, not root's";

    // With 0600 only the owner has access, so a save that left the file to root would lock user
    // 1234 out. The second save is also shorter than the first, 10 bytes after 4000.
    ASSERT_EQ(::chmod(old.c_str(), 0600), 0);
    ASSERT_TRUE(replace(old, 10, 'x')) << u8(message);
    EXPECT_EQ(statOf(old).st_mode & 07777, 0600u);
    EXPECT_EQ(statOf(old).st_uid, 1234u) << "the owner can still read it";
}

TEST_F(SafeSave, HardLinkedFileIsWrittenInPlace) {
    fs::create_hard_link(old, dir / "other-name.img");
    const ino_t inode = statOf(old).st_ino;
    ASSERT_TRUE(replace(old)) << u8(message);
    EXPECT_EQ(statOf(old).st_ino, inode);
    EXPECT_EQ(statOf(old).st_nlink, 2u);
    EXPECT_EQ(test::readWholeFile(dir / "other-name.img"), fresh) << "every name sees the save";

    // A shorter save in place must also cut the file, or 3900 bytes of the previous save would
    // follow the new 100.
    ASSERT_TRUE(replace(old, 100, 's')) << u8(message);
    EXPECT_EQ(fs::file_size(dir / "other-name.img"), 100u) << "cut to the new length";
    EXPECT_EQ(folderListing(dir.path()), (std::vector<std::string>{"disk.img", "other-name.img"}));
}

TEST_F(SafeSave, FailedInPlaceWritePutsTheOldBytesBack) {
    fs::create_hard_link(old, dir / "other-name.img");
    {
        test::ScopedHostFault fault([](HostOperation operation, const std::string& path) {
            // The fault is tied to the image's name, so the journal can still be written and the
            // failure comes at the image itself.
            if (operation != HostOperation::Write || !path.ends_with("disk.img"))
                return false;
            errno = ENOSPC;
            return true;
        });
        EXPECT_FALSE(replace(old, 5000));
    }
    EXPECT_EQ(message,
              u"Cannot write " + fromHostPath(old.string()) + u": No space left on device");
    EXPECT_EQ(test::readWholeFile(old), std::vector<uint8_t>(3000, 'o'));
    EXPECT_EQ(folderListing(dir.path()), (std::vector<std::string>{"disk.img", "other-name.img"}))
        << "no journal left";
}

#ifdef FS_IOC_GETFLAGS
TEST_F(SafeSave, ARenameKeepsTheFlagsAUserMaySet) {
    const int fd = ::open(old.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool supported = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_NODUMP_FL | FS_NOATIME_FL;
    // The flags are written only if they could be read first, as the value written back is built
    // from the one read. Either failure skips the test.
    const bool set = supported && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    if (!set)
        GTEST_SKIP() << "the file system here has no chattr flags";
    const ino_t inode = statOf(old).st_ino;
    ASSERT_TRUE(replace(old)) << u8(message);
    EXPECT_NE(statOf(old).st_ino, inode) << "saved by a rename";
    // The file is opened again by name: the first descriptor belonged to the old inode, which the
    // rename replaced.
    const int saved = ::open(old.c_str(), O_RDONLY | O_CLOEXEC);
    int after = 0;
    ASSERT_EQ(::ioctl(saved, FS_IOC_GETFLAGS, &after), 0);
    ::close(saved);
    // Only the two flags set above are compared, since a file system may report others of its own.
    EXPECT_EQ(after & (FS_NODUMP_FL | FS_NOATIME_FL), FS_NODUMP_FL | FS_NOATIME_FL);
}
#endif

struct SwapRow {
    const char* name;
    bool hardLinked; // saved in place rather than by a rename
};

class SwappedName : public SafeSave, public testing::WithParamInterface<SwapRow> {};

// Another user renames a link to a file of root's over the image after the
// writer locked and read it: the save must neither follow the link nor write the
// file it leads to. The test stands between the read and the save itself.
TEST_P(SwappedName, AfterTheLockNothingIsSaved) {
    if (GetParam().hardLinked)
        fs::create_hard_link(old, dir / "second.img");
    const fs::path secret = dir.writeFile("secret", "root's own");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    // The lock and the read come before the swap, so the save holds a file that its name no longer
    // leads to.
    HostFileLock lock;
    ASSERT_EQ(lock.acquire(fromHostPath(old.string()), std::chrono::milliseconds(0), message),
              HostFileLock::Result::Locked);
    ImageBuffer bytes;
    ASSERT_TRUE(readLockedFile(lock, bytes, message)) << u8(message);
    EXPECT_EQ(bytes.size(), 3000u);

    // A symbolic link cannot be created over an existing name, so it is made under another one and
    // renamed into place. The rename moves the link itself and leaves the secret where it is.
    fs::create_symlink(secret, dir / "planted");
    fs::rename(dir / "planted", old);

    fresh.assign(4000, 'n');
    // replaceLockedFile takes the new contents as a list of pieces; here the list has one piece
    // with all 4000 bytes.
    const std::span<const uint8_t> piece(fresh);
    EXPECT_FALSE(replaceLockedFile(lock, std::span(&piece, 1), message));
    EXPECT_EQ(message, fromHostPath(old.string()) + u" was replaced by another program; not saved");
    const std::vector<uint8_t> secretBytes = test::readWholeFile(secret);
    EXPECT_EQ(std::string(secretBytes.begin(), secretBytes.end()), "root's own");
    // The planted link is still there, so the save did not rename a new file over it either.
    EXPECT_TRUE(fs::is_symlink(old));
    // With a second name the old file can still be reached, so a write in place to the locked file
    // would show here.
    if (GetParam().hardLinked) {
        EXPECT_EQ(test::readWholeFile(dir / "second.img"), std::vector<uint8_t>(3000, 'o'));
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, SwappedName,
                         testing::Values(SwapRow{"by_rename", false}, SwapRow{"in_place", true}),
                         test::RowName());

TEST_F(SafeSave, ALockedFileIsSavedThroughTheLinkTheUserNamed) {
    // The target is a relative name, which is resolved from the folder that holds the link.
    fs::create_symlink("disk.img", dir / "link.img");
    HostFileLock lock;
    ASSERT_EQ(lock.acquire(dir.u16("link.img"), std::chrono::milliseconds(0), message),
              HostFileLock::Result::Locked);
    fresh.assign(4000, 'n');
    const std::span<const uint8_t> piece(fresh);
    ASSERT_TRUE(replaceLockedFile(lock, std::span(&piece, 1), message)) << u8(message);
    // The link survives and its target has the new bytes: the save replaced the file behind the
    // link, not the link.
    EXPECT_TRUE(fs::is_symlink(dir / "link.img"));
    EXPECT_EQ(test::readWholeFile(old), fresh);
}

TEST_F(SafeSave, FileWithoutWriteBitsIsNeverReplaced) {
    // Root may write a file whatever its mode, so when the test runs as root the refusal has to
    // come from looking at the write bits, not from a failed open.
    ASSERT_EQ(::chmod(old.c_str(), 0444), 0);
    EXPECT_TRUE(hostFileIsReadOnly(fromHostPath(old.string())));
    EXPECT_FALSE(replace(old));
    EXPECT_EQ(message, fromHostPath(old.string()) + u" is read-only");
    EXPECT_EQ(test::readWholeFile(old), std::vector<uint8_t>(3000, 'o'));
    EXPECT_EQ(statOf(old).st_mode & 07777, 0444u);
}

TEST_F(SafeSave, FullDiskSaysWhyAndKeepsTheOldFile) {
    {
        test::ScopedHostFault fault([](HostOperation operation, const std::string&) {
            // The path is ignored here because a save by rename writes to a temporary file with
            // another name. A check for disk.img would let that write pass.
            if (operation != HostOperation::Write)
                return false;
            errno = ENOSPC;
            return true;
        });
        EXPECT_FALSE(replace(old));
    }
    EXPECT_EQ(message,
              u"Cannot write " + fromHostPath(old.string()) + u": No space left on device");
    EXPECT_EQ(test::readWholeFile(old), std::vector<uint8_t>(3000, 'o'));
    EXPECT_EQ(folderListing(dir.path()), std::vector<std::string>{"disk.img"});
}

TEST_F(SafeSave, NamesOfTheLongestLengthSave) {
    // 251 letters and the four of ".img" make 255 bytes, the usual limit for one name on Linux. A
    // temporary name made by adding to this one would be too long to create.
    const std::string name = std::string(251, 'n') + ".img";
    ASSERT_EQ(name.size(), 255u);
    const fs::path image = dir.writeFile(name, "old");
    ASSERT_TRUE(replace(image)) << u8(message);
    EXPECT_EQ(test::readWholeFile(image), fresh);
    EXPECT_EQ(folderListing(dir.path()), (std::vector<std::string>{"disk.img", name}));
}

TEST_F(SafeSave, LeftOversOfKilledSavesAreRemovedOnceStale) {
    const std::time_t anHourAgo = std::time(nullptr) - 3600;
    auto leftOver = [this](const std::string& name, std::time_t when) {
        const fs::path path = dir.writeFile(name, "partial");
        // Both times, of access and of modification, are set, so a left-over looks as old as the
        // test wants although it was written just now.
        const timespec times[2] = {{when, 0}, {when, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    leftOver(".kestrine-save-999999999-Ab12Cd", anHourAgo); // its process is gone
    leftOver(".disk.img.kestrine-x9Y8z7", anHourAgo);       // an earlier version's name
    // Its process is as dead as the first one's, but the file is new, so age alone keeps it.
    leftOver(".kestrine-save-999999999-Fresh1", std::time(nullptr));
    // This one is old, but the process in its name is the running test, so it may still be in use
    // and must stay.
    leftOver(".kestrine-save-" + std::to_string(::getpid()) + "-Alive1", anHourAgo);
    // It shares the beginning of the name but not the form of a save's temporary file, so it must
    // survive at any age.
    leftOver(".kestrine-notes.txt", anHourAgo);

    // The clean-up is part of an ordinary save in the same folder; the test makes no separate call
    // for it.
    ASSERT_TRUE(replace(old)) << u8(message);
    EXPECT_EQ(folderListing(dir.path()),
              (std::vector<std::string>{".kestrine-notes.txt",
                                        ".kestrine-save-" + std::to_string(::getpid()) + "-Alive1",
                                        ".kestrine-save-999999999-Fresh1", "disk.img"}));
}

// Permissions that root would ignore, tried as an unprivileged user.
class UnprivilegedSave : public SafeSave {
protected:
    void SetUp() override {
        // The base class writes disk.img first, as the tests copy it into their own folders. A
        // skip in SetUp also keeps the test body from running.
        SafeSave::SetUp();
        if (!test::canRunUnprivileged())
            GTEST_SKIP() << "needs root to switch to an unprivileged user";
        fs::permissions(dir.path(), fs::perms(0755));
    }
    fs::path makeFolder(const char* name, unsigned mode) {
        fs::create_directory(dir / name);
        // The mode is set in a step of its own because the process's umask would take bits away
        // from one given at creation.
        fs::permissions(dir / name, fs::perms(mode));
        return dir / name;
    }
    // The save as the unprivileged user: 0 on success, 1 on failure (message
    // on standard error).
    int replaceUnprivileged(const fs::path& path) {
        // The save runs in another process, so its changes to fresh and message do not come back.
        // That is why the message is printed there and the tests compare with 4000 'n' bytes
        // spelled out.
        return test::runUnprivileged([&] {
            if (replace(path))
                return 0;
            std::fprintf(stderr, "%s\n", u8(message).c_str());
            return 1;
        });
    }
};

TEST_F(UnprivilegedSave, WritableFileInAFolderTheUserCannotWriteIsWrittenInPlace) {
    const fs::path folder = makeFolder("locked", 0755);
    const fs::path image = folder / "disk.img";
    fs::copy_file(old, image);
    ASSERT_EQ(::chown(image.c_str(), test::kUnprivilegedId, test::kUnprivilegedId), 0);
    // The rollback journal cannot go beside the image: it goes to the user's state folder.
    const fs::path state = makeFolder("state", 0755);
    ASSERT_EQ(::chown(state.c_str(), test::kUnprivilegedId, test::kUnprivilegedId), 0);
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    const ino_t inode = statOf(image).st_ino;
    const int saved = replaceUnprivileged(image);
    ::unsetenv("XDG_STATE_HOME");
    // Checked only after the variable is unset, so a failed save does not leave it set for later
    // tests.
    ASSERT_EQ(saved, 0);
    EXPECT_EQ(test::readWholeFile(image), std::vector<uint8_t>(4000, 'n'));
    EXPECT_EQ(statOf(image).st_ino, inode);
    EXPECT_EQ(statOf(image).st_uid, test::kUnprivilegedId);
    EXPECT_EQ(folderListing(folder), std::vector<std::string>{"disk.img"});
    // The folder exists and is empty, so the save did set up its journal place here and left no
    // journal in it. A missing folder would make is_empty throw.
    EXPECT_TRUE(fs::is_empty(state / "kestrine/journals")) << "removed once the save was done";
}

TEST_F(UnprivilegedSave, SomeoneElsesWritableFileKeepsItsOwner) {
    // A shared folder (sticky, as /tmp) and a file of root's that anyone may write.
    const fs::path folder = makeFolder("shared", 01777);
    const fs::path image = folder / "disk.img";
    fs::copy_file(old, image);
    ASSERT_EQ(::chmod(image.c_str(), 0666), 0);
    const ino_t inode = statOf(image).st_ino;
    ASSERT_EQ(replaceUnprivileged(image), 0);
    EXPECT_EQ(test::readWholeFile(image), std::vector<uint8_t>(4000, 'n'));
    // A rename would have shown as a new inode owned by the unprivileged user, so the same inode
    // and owner prove the write in place.
    EXPECT_EQ(statOf(image).st_ino, inode);
    EXPECT_EQ(statOf(image).st_uid, 0u) << "still root's";
    EXPECT_EQ(statOf(image).st_mode & 07777, 0666u);
    EXPECT_EQ(folderListing(folder), std::vector<std::string>{"disk.img"});
}

TEST_F(UnprivilegedSave, FileTheUserMayNotWriteIsRefused) {
    // The folder is open to all and not sticky, so the user could put a new file over the image.
    // The refusal must therefore come from the image's own mode, 0644 and owned by root.
    const fs::path folder = makeFolder("open", 0777);
    const fs::path image = folder / "disk.img";
    fs::copy_file(old, image);
    ASSERT_EQ(::chmod(image.c_str(), 0644), 0);
    EXPECT_EQ(test::runUnprivileged(
                  [&] { return hostFileIsReadOnly(fromHostPath(image.string())) ? 0 : 1; }),
              0);
    EXPECT_EQ(replaceUnprivileged(image), 1);
    EXPECT_EQ(test::readWholeFile(image), std::vector<uint8_t>(3000, 'o'));
    EXPECT_EQ(folderListing(folder), std::vector<std::string>{"disk.img"});
}

TEST(TrailingBytes, AreWrittenBackAfterTheLayout) {
    test::TempDir dir;
    std::u16string message;
    DiskImage blank;
    ASSERT_TRUE(writeImageFile(blank, dir.u16("disk.img"), message)) << u8(message);
    // The odd seven bytes keep the tail from ending on a sector boundary, so a save that rounded
    // its length to whole sectors would fail the comparison.
    const auto tail = test::patternBytes(1024 * 1024 + 7, 5);
    {
        auto bytes = test::readWholeFile(dir / "disk.img");
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        dir.writeFile("disk.img", bytes);
    }
    DiskImage image;
    ASSERT_TRUE(load(image, dir.u16("disk.img"), message)) << u8(message);
    EXPECT_EQ(image.trailingBytes, tail);
    // A new file changes the tree, so the second save has to write a changed layout and still
    // carry the tail along.
    test::addFileEntry(image.root, u"NEW.TXT", 700);
    ASSERT_TRUE(writeImageFile(image, dir.u16("disk.img"), message)) << u8(message);

    const auto saved = test::readWholeFile(dir / "disk.img");
    // A 1.44 MB layout is 2880 sectors of 512 bytes, 1474560 in all. With the tail of 1048583
    // bytes the file must be 2523143 bytes long.
    ASSERT_EQ(saved.size(), 1474560u + tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), saved.begin() + 1474560));
    DiskImage reloaded;
    ASSERT_TRUE(load(reloaded, dir.u16("disk.img"), message)) << u8(message);
    EXPECT_EQ(reloaded.root.children.size(), 1u);

    // The tail belongs to the loaded file, so resetting the same object must drop it; otherwise
    // the next save would append it to a new disk.
    reloaded.resetBlank(defaultFormat(), u"");
    EXPECT_TRUE(reloaded.trailingBytes.empty()) << "a new image has nothing after its layout";
}

class HostLock : public testing::Test {
protected:
    void SetUp() override { dir.writeFile("disk.img", "image"); }
    std::u16string path() const { return dir.u16("disk.img"); }
    test::TempDir dir;
    std::u16string message;
};

TEST_F(HostLock, IsExclusiveUntilReleased) {
    // Both locks live in one process and still exclude each other, so the lock goes with the
    // HostFileLock object rather than with the process.
    HostFileLock first, second;
    ASSERT_EQ(first.acquire(path(), std::chrono::milliseconds(0), message),
              HostFileLock::Result::Locked);
    // A wait of 0 is a single try. With 50 ms the second lock has time to wait and must still end
    // as Busy, because the first is not released meanwhile.
    EXPECT_EQ(second.acquire(path(), std::chrono::milliseconds(50), message),
              HostFileLock::Result::Busy);
    EXPECT_EQ(message, path() + u" is in use by another program");
    first.release();
    EXPECT_EQ(second.acquire(path(), std::chrono::milliseconds(0), message),
              HostFileLock::Result::Locked);
    EXPECT_TRUE(second.held());
}

TEST_F(HostLock, AMissingFileIsNotLocked) {
    HostFileLock lock;
    // Set beforehand to show that a missing file is an outcome of its own and not an error with a
    // text: the message must come back as it was.
    message = u"untouched";
    EXPECT_EQ(lock.acquire(dir.u16("none.img"), std::chrono::milliseconds(0), message),
              HostFileLock::Result::Missing);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(message, u"untouched");
}

TEST_F(HostLock, AWaitingWriterLocksTheFileThatReplacedTheOldOne) {
    HostFileLock first;
    ASSERT_EQ(first.acquire(path(), std::chrono::milliseconds(0), message),
              HostFileLock::Result::Locked);
    HostFileLock second;
    // The waiting thread gets a message of its own, because the main thread writes to the
    // fixture's one at the same time.
    std::u16string secondMessage;
    // The future is declared after the lock and the string its thread uses. If an assertion leaves
    // the test early, the future is destroyed first and waits for the thread, so both outlive it.
    auto waiting = std::async(std::launch::async, [&] {
        return second.acquire(path(), std::chrono::seconds(30), secondMessage);
    });
    // The first writer saves (a new file under the name) and lets go.
    const uint8_t saved[] = {'s', 'a', 'v', 'e', 'd'};
    // The save happens while the first lock is still held, so the name leads to a new file before
    // the waiting writer can get the lock.
    ASSERT_TRUE(replaceHostFile(path(), saved, sizeof saved, message)) << u8(message);
    first.release();
    ASSERT_EQ(waiting.get(), HostFileLock::Result::Locked) << u8(secondMessage);

    // A lock left on the replaced file would not keep a third writer from the new one. Busy shows
    // that the second writer's lock is on the file now under the name.
    HostFileLock third;
    EXPECT_EQ(third.acquire(path(), std::chrono::milliseconds(0), message),
              HostFileLock::Result::Busy)
        << "the second writer holds the file the name now names";
}

TEST_F(HostLock, IdentityTellsAReplacedOrRewrittenFile) {
    HostFileIdentity before, after;
    ASSERT_TRUE(hostFileIdentity(path(), before));
    ASSERT_TRUE(hostFileIdentity(path(), after));
    EXPECT_EQ(before, after);
    const uint8_t data[] = {1, 2, 3};
    ASSERT_TRUE(replaceHostFile(path(), data, sizeof data, message));
    ASSERT_TRUE(hostFileIdentity(path(), after));
    // The rename gave the name another file, so both comparisons must tell: sameFile as well as
    // the equality of the whole identity.
    EXPECT_FALSE(before.sameFile(after));
    EXPECT_NE(before, after);
    EXPECT_FALSE(hostFileIdentity(dir.u16("none"), after));
}

TEST_F(HostLock, ReadOnlyMeansNoWriteBitOrNoRight) {
    EXPECT_FALSE(hostFileIsReadOnly(path()));
    // A missing file does not count as read-only, so the answer false does not prove that the file
    // exists.
    EXPECT_FALSE(hostFileIsReadOnly(dir.u16("none")));
    ASSERT_EQ(::chmod((dir / "disk.img").c_str(), 0444), 0);
    EXPECT_TRUE(hostFileIsReadOnly(path())) << "even for root";
}

} // namespace
} // namespace kestrine
