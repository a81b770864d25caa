// The rollback journal of in-place saves: a run killed at any step is rolled
// back by the next open, byte for byte; journals that are damaged or belong to
// another file are refused and leave the image alone; a journal goes to the
// state folder when the image's folder takes no new file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/host/host_files.h"
#include "engine/media/rollback_journal.h"
#include "support/host_faults.h"
#include "support/row_name.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;
using test::folderListing;
using test::u8;

// Old and new contents that differ in scattered blocks, so that a save writes
// several ranges in place.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    // Each byte depends only on the number of its 512-byte block: seven times that number, plus
    // the seed in blocks whose number divides by three. Seeds 1 and 2 thus differ in blocks 0, 3
    // and 6 and agree in the others; block 3 holds 22 with seed 1 and 23 with seed 2.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i / 512) * 7 + seed * ((i / 512) % 3 == 0 ? 1 : 0));
    return bytes;
}

// The name comes from the image's inode, so the image must exist when this is called. An in-place
// save keeps the inode, which is why the name still fits after a killed save.
std::string journalBeside(const fs::path& image) {
    struct stat info {};
    EXPECT_EQ(::stat(image.c_str(), &info), 0);
    return ".kestrine-journal-" + std::to_string(uint64_t(info.st_ino));
}

class RollbackJournal : public testing::Test {
protected:
    void SetUp() override {
        // The old image is 3172 bytes: six full blocks and a last one of 100 bytes, so the saves
        // also meet an end that is not on a block boundary.
        old = pattern(6 * 512 + 100, 1);
        image = dir.writeFile("disk.img", old);
        // A second name makes every save an in-place one.
        fs::create_hard_link(image, dir / "other.img");
    }

    std::u16string path() const { return fromHostPath(image.string()); }

    // Runs a save of `fresh` in a child process that dies at the `step`-th host
    // operation (counting from 1), as a kill would stop it. True when the child
    // finished the save before that step came.
    bool saveKilledAt(const std::vector<uint8_t>& fresh, int step) {
        // The hook is set in the child alone, so the parent's later recovery runs without it. The
        // child leaves by _exit, which skips destructors and exit handlers, so it does not tear
        // down the fixture it inherited from the parent.
        const pid_t child = ::fork();
        if (child == 0) {
            int seen = 0;
            // Returning false lets the operation go ahead, so the steps before the chosen one
            // really happen on disk.
            setHostFaultHook([&seen, step](HostOperation, const std::string&) {
                if (++seen == step)
                    ::_exit(99);
                return false;
            });
            std::u16string ignored;
            const bool saved = replaceHostFile(path(), fresh.data(), fresh.size(), ignored);
            if (!saved)
                std::fprintf(stderr, "%s\n", u8(ignored).c_str());
            ::_exit(saved ? 0 : 1);
        }
        // The exit status tells three ends apart: 99 is the planned kill, 0 a finished save and 1
        // a save that reported an error. The last is recorded as a test failure here, and the
        // function then returns false as for a kill.
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 1) << "the save itself failed";
        return WEXITSTATUS(status) == 0;
    }

    // Leaves a complete journal and a half-written image: killed after the
    // image's first range.
    void leaveHotJournal() {
        const std::vector<uint8_t> fresh = pattern(old.size() + 3000, 2);
        // Each try starts from the old image, since the recovery below undoes the one before it.
        // The loop ends at the first step that leaves the image different from the old bytes. A
        // save that finishes means no such step was found, and the assertion then stops a loop
        // that has no other bound.
        for (int step = 1;; ++step) {
            ASSERT_FALSE(saveKilledAt(fresh, step)) << "never torn";
            if (test::readWholeFile(image) != old)
                return;
            // Not torn yet: clear what this kill left before the next try.
            ASSERT_TRUE(recoverImageFile(path(), notice, message)) << u8(message);
        }
    }

    test::TempDir dir;
    fs::path image;
    std::vector<uint8_t> old;
    // Recovery reports through two strings: notice tells of a rollback that was done and stays
    // empty when there was none, message gives the reason when the call returns false.
    std::u16string notice;
    std::u16string message;
};

struct SizeChange {
    const char* name;
    size_t newSize;
};

class KilledSave : public RollbackJournal, public testing::WithParamInterface<SizeChange> {};

TEST_P(KilledSave, AtEveryStepTheNextOpenRollsBackToTheOldImage) {
    const std::vector<uint8_t> fresh = pattern(GetParam().newSize, 2);
    int rolledBack = 0;
    // The step number rises until the child finishes before reaching it, so the loop needs no
    // knowledge of how many operations a save takes. Every kill is followed by a recovery that
    // must restore the old image, which gives the next pass the same start.
    for (int step = 1;; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        if (saveKilledAt(fresh, step)) {
            EXPECT_EQ(test::readWholeFile(image), fresh) << "a finished save stays";
            // A save of n host operations first survives at step n + 1, so a value above 3 means
            // at least three operations were seen.
            EXPECT_GT(step, 3) << "journal, its magic, the image and the removal are steps";
            break;
        }
        ASSERT_TRUE(recoverImageFile(path(), notice, message)) << u8(message);
        ASSERT_EQ(test::readWholeFile(image), old) << "byte for byte";
        // An empty notice is allowed, as a kill before the journal was complete leaves nothing to
        // roll back. Only real rollbacks are counted.
        if (!notice.empty()) {
            EXPECT_EQ(notice, path() + u": an interrupted save was rolled back");
            ++rolledBack;
        }
        // The listing is compared whole, so a journal still lying beside the image would fail
        // here.
        EXPECT_EQ(folderListing(dir.path()), (std::vector<std::string>{"disk.img", "other.img"}));
    }
    EXPECT_GE(rolledBack, 2) << "some kills came after the journal was complete";
}

// The sizes are 6172, 3172 and 700 bytes. After growth a rollback has to cut the image back to
// 3172 bytes; after shrinking it has to bring back the bytes past 700 as well.
INSTANTIATE_TEST_SUITE_P(Sizes, KilledSave,
                         testing::Values(SizeChange{"grows", 6 * 512 + 100 + 3000},
                                         SizeChange{"keeps_its_size", 6 * 512 + 100},
                                         SizeChange{"shrinks", 700}),
                         test::RowName());

TEST_F(RollbackJournal, AFailedWriteIsPutBackAtOnceAndLeavesNoJournal) {
    const std::vector<uint8_t> fresh = pattern(old.size() + 100000, 2);
    {
        test::ScopedHostFault fault([](HostOperation operation, const std::string& where) {
            // Only writes to the image fail. The journal's name ends in an inode number, so its
            // writes pass and the save gets as far as the image.
            if (operation != HostOperation::Write || !where.ends_with("disk.img"))
                return false;
            // The reason in the expected message is the text for this errno, so it must be set
            // before the hook returns true.
            errno = ENOSPC;
            return true;
        });
        EXPECT_FALSE(replaceHostFile(path(), fresh.data(), fresh.size(), message));
    }
    EXPECT_EQ(message, u"Cannot write " + path() + u": No space left on device");
    EXPECT_EQ(test::readWholeFile(image), old);
    EXPECT_EQ(folderListing(dir.path()), (std::vector<std::string>{"disk.img", "other.img"}));
}

TEST_F(RollbackJournal, OnlyTheChangedBlocksAreWritten) {
    std::vector<uint8_t> fresh = old;
    // Bytes 1000 and 3000 lie in blocks 1 and 5 of 512 bytes. The blocks between them are
    // unchanged, so the two ranges cannot be joined, and the size stays the same.
    fresh[1000] ^= 1;
    fresh[3000] ^= 1;
    std::vector<test::HostCall> calls;
    {
        test::ScopedHostFault recorder(test::recordInto(calls));
        ASSERT_TRUE(replaceHostFile(path(), fresh.data(), fresh.size(), message)) << u8(message);
    }
    int imageWrites = 0;
    for (const test::HostCall& call : calls)
        imageWrites += call.operation == HostOperation::Write && call.path.ends_with("disk.img");
    EXPECT_EQ(imageWrites, 2) << "two blocks apart";
    // Reading through the second name shows that the shared file itself was written.
    EXPECT_EQ(test::readWholeFile(dir / "other.img"), fresh);
}

TEST_F(RollbackJournal, ADamagedJournalIsRefusedAndTheImageLeftAlone) {
    leaveHotJournal();
    const fs::path journal = dir / journalBeside(image);
    std::vector<uint8_t> bytes = test::readWholeFile(journal);
    ASSERT_GT(bytes.size(), 100u);
    bytes[100] ^= 0xFF; // inside the first record's old bytes
    dir.writeFile(journal.filename().string(), bytes);
    // Taken after the journal was damaged and before the recovery, so the comparison below shows
    // that a refused journal put back no part of the old bytes.
    const std::vector<uint8_t> torn = test::readWholeFile(image);

    EXPECT_FALSE(recoverImageFile(path(), notice, message));
    EXPECT_EQ(message, u"The rollback journal " + fromHostPath(journal.string()) + u" of " +
                           path() + u" is damaged; remove it to open the image as it is");
    EXPECT_EQ(test::readWholeFile(image), torn);
    EXPECT_TRUE(fs::exists(journal)) << "kept for the user to look at";
}

TEST_F(RollbackJournal, AJournalOfAnotherFileIsRefusedAndTheImageLeftAlone) {
    leaveHotJournal();
    // The stranger is as long as the old image, so its length does not set it apart from the file
    // the journal was made for.
    const std::vector<uint8_t> strangerBytes = pattern(old.size(), 5);
    const fs::path stranger = dir.writeFile("stranger.img", strangerBytes);
    const fs::path journal = dir / journalBeside(stranger);
    // Under the stranger's inode number the journal is found when the stranger is opened, while
    // its contents still belong to disk.img.
    fs::rename(dir / journalBeside(image), journal);

    EXPECT_FALSE(recoverImageFile(fromHostPath(stranger.string()), notice, message));
    EXPECT_EQ(message, u"The rollback journal " + fromHostPath(journal.string()) +
                           u" is not that of " + fromHostPath(stranger.string()) +
                           u"; remove it to open the image");
    EXPECT_EQ(test::readWholeFile(stranger), strangerBytes);
    EXPECT_TRUE(fs::exists(journal));
}

TEST_F(RollbackJournal, AJournalLeftBeforeItWasCompleteIsDroppedQuietly) {
    // Killed at the first step: the journal's body may be there, its magic not.
    const fs::path journal = dir / journalBeside(image);
    // Two hundred zero bytes stand for a body whose magic was not yet written. The image is still
    // the old one, so the journal can go without a rollback or a notice.
    dir.writeFile(journal.filename().string(), std::string(200, '\0'));
    ASSERT_TRUE(recoverImageFile(path(), notice, message)) << u8(message);
    EXPECT_EQ(notice, u"");
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(test::readWholeFile(image), old);
}

TEST(RollbackJournalUnprivileged, InAFolderTheUserCannotWriteTheJournalGoesToTheStateFolder) {
    if (!test::canRunUnprivileged())
        GTEST_SKIP() << "needs root to act as another user";
    test::TempDir dir;
    // The other user must be able to pass through the temporary folder to reach the image and the
    // state folder.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const fs::path folder = dir / "locked";
    fs::create_directory(folder);
    const fs::path state = dir / "state";
    fs::create_directory(state);
    ASSERT_EQ(::chown(state.c_str(), test::kUnprivilegedId, test::kUnprivilegedId), 0);
    const std::vector<uint8_t> old = pattern(4000, 1);
    const fs::path image = folder / "disk.img";
    dir.writeFile("locked/disk.img", old);
    // The user owns the image but not its folder: the image can be written, yet no new file can be
    // made beside it.
    ASSERT_EQ(::chown(image.c_str(), test::kUnprivilegedId, test::kUnprivilegedId), 0);
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::u16string path = fromHostPath(image.string());

    // Killed by its first write to the image: the journal is complete by then.
    const int result = test::runUnprivileged([&] {
        setHostFaultHook([](HostOperation operation, const std::string& where) {
            if (operation == HostOperation::Write && where.ends_with("disk.img"))
                ::_exit(42);
            return false;
        });
        const std::vector<uint8_t> fresh = pattern(5000, 2);
        std::u16string message;
        replaceHostFile(path, fresh.data(), fresh.size(), message);
        // Reached only if the save returns at all, so 42 proves that the hook stopped it at a
        // write to the image.
        return 1;
    });
    ASSERT_EQ(result, 42);
    struct stat info {};
    ASSERT_EQ(::stat(image.c_str(), &info), 0);
    // Here the name has the device number before the inode, because inode numbers are unique only
    // within one file system and this folder is not tied to the image's own.
    const fs::path journal = state / "kestrine" / "journals" /
                             (std::to_string(uint64_t(info.st_dev)) + "-" +
                              std::to_string(uint64_t(info.st_ino)) + ".journal");
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_EQ(folderListing(folder), std::vector<std::string>{"disk.img"});
    EXPECT_TRUE(hasRollbackJournal(path));

    std::u16string notice, message;
    // The recovery runs in the test process with XDG_STATE_HOME still set, so it looks in the same
    // state folder as the killed save.
    EXPECT_TRUE(recoverImageFile(path, notice, message)) << u8(message);
    EXPECT_EQ(notice, path + u": an interrupted save was rolled back");
    EXPECT_EQ(test::readWholeFile(image), old);
    EXPECT_FALSE(fs::exists(journal));
    ::unsetenv("XDG_STATE_HOME");
}

} // namespace
} // namespace kestrine
