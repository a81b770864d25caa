// The command line with the user's files at stake: read-only and locked images,
// parallel writers, output that cannot be written, what a save keeps, planted
// links in an extraction folder, folder depth and special files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "cli/cli_harness.h"
#include "engine/host/host_files.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace kestrine::test {
namespace {

namespace fs = std::filesystem;

// Follows symbolic links, as stat does. A failed call is recorded as a non-fatal failure and the
// caller goes on with a zeroed struct, so a comparison against it may fail a second time.
struct stat statOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// Each test starts with its own temporary folder and a fresh image that the program itself made
// with `new`. If that command fails, the ASSERT in SetUp keeps the test body from running on a
// missing image.
class CliSafety : public testing::Test {
protected:
    void SetUp() override {
        CommandResult made = runCli({"new", img()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    std::string img() const { return (dir / "disk.img").string(); }
    std::string host(std::string_view relative) const { return (dir / relative).string(); }
    TempDir dir;
};

// Root may write a file whose mode is 0444, so when the tests run as root the refusal has to come
// from the program looking at the mode and not from a failed open.
TEST_F(CliSafety, AReadOnlyImageIsReadButNeverChanged) {
    ASSERT_EQ(::chmod(img().c_str(), 0444), 0);
    const std::string before = fileText(img());
    // The host file must exist, or `add` could fail for a missing source and never get to the
    // read-only image.
    dir.writeFile("x.txt", "x");
    // Every row would change the image. `new --force` belongs here because --force lifts the
    // refusal to overwrite, but not the one for a read-only file.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"add", img(), host("x.txt")},
                                               {"mkdir", img(), "NEW"},
                                               {"label", img(), "NEW"},
                                               {"boot", img(), "--serial", "1234"},
                                               {"new", img(), "--force"}}) {
        CommandResult result = runCli(args);
        EXPECT_EQ(result.exitCode, 1) << args[0];
        // The whole of standard error is compared, so a second line, such as a notice about
        // waiting for a lock, fails the test too.
        EXPECT_EQ(result.err, "kestrine-cli: " + img() + " is read-only\n") << args[0];
        EXPECT_EQ(result.out, "") << args[0];
    }
    EXPECT_EQ(fileText(img()), before);
    EXPECT_EQ(runCli({"list", img()}).exitCode, 0) << "reading it is fine";
    // Without a text, `label` asks for the label instead of setting it, so it has to work on a
    // read-only image.
    EXPECT_EQ(runCli({"label", img()}).exitCode, 0);
}

TEST_F(CliSafety, AnImageOfAnotherUserIsReadOnlyForAnUnprivilegedUser) {
    std::vector<std::string> command =
        unprivilegedCommand({KESTRINE_CLI_PATH, "mkdir", img(), "X"});
    if (command.empty())
        GTEST_SKIP() << "needs root and setpriv or runuser";
    // Anyone may now create and rename files in the folder. That leaves the image's own owner and
    // mode as the reason for the refusal, and a save that replaced the file through the folder
    // would be caught.
    fs::permissions(dir.path(), fs::perms(0777));
    const std::string before = fileText(img());
    CommandResult result = runCommand(command);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "kestrine-cli: " + img() + " is read-only\n");
    EXPECT_EQ(fileText(img()), before);
    EXPECT_EQ(runCommand(unprivilegedCommand({KESTRINE_CLI_PATH, "check", img()})).exitCode, 0);
}

TEST_F(CliSafety, AnImageInAFolderTheUserCannotWriteIsChangedInPlace) {
    // The rollback journal goes to the user's state folder: it cannot go beside.
    const fs::path state = dir / "state";
    fs::create_directory(state);
    ASSERT_EQ(::chown(state.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    // The variable is set through `env`, inside the command that runs as the other user, so the
    // journal lands in a folder the test can look into afterwards.
    std::vector<std::string> command = unprivilegedCommand(
        {"env", "XDG_STATE_HOME=" + state.string(), KESTRINE_CLI_PATH, "mkdir", img(), "X"});
    if (command.empty())
        GTEST_SKIP() << "needs root and setpriv or runuser";
    // With 0755 the other user can enter the folder but create nothing in it, so neither a
    // temporary file nor a journal can be put beside the image. The image itself is handed over on
    // the next line and stays writable.
    fs::permissions(dir.path(), fs::perms(0755));
    ASSERT_EQ(::chown(img().c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    // The inode number tells the two ways of saving apart: a new file renamed over the image would
    // have another number, while writing in place keeps it.
    const ino_t inode = statOf(img()).st_ino;
    CommandResult result = runCommand(command);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "\\X\n");
    EXPECT_EQ(statOf(img()).st_ino, inode);
    EXPECT_EQ(statOf(img()).st_uid, kUnprivilegedId);
    // The first column of a `list` line is the kind of entry, and "d" marks the new folder.
    EXPECT_EQ(runCli({"list", img()}).out.substr(0, 2), "d\t");
    // is_empty throws when the path does not exist, so this line also proves that the journal
    // folder was created under XDG_STATE_HOME.
    EXPECT_TRUE(fs::is_empty(state / "kestrine/journals")) << "removed once the save was done";

    // A new file is another matter: the folder takes none.
    CommandResult fresh =
        runCommand(unprivilegedCommand({KESTRINE_CLI_PATH, "new", host("other.img")}));
    EXPECT_EQ(fresh.exitCode, 1);
    EXPECT_EQ(fresh.err,
              "kestrine-cli: Cannot create " + host("other.img") + ": Permission denied\n");
}

TEST_F(CliSafety, ASaveKeepsOwnerModeAndHardLinks) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give the image to another user";
    // The ids need no account behind them. They differ from root's, so a save that wrote a new
    // file and did not restore its owner would show up as 0.
    ASSERT_EQ(::chown(img().c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod(img().c_str(), 0600), 0);
    ASSERT_EQ(runCli({"mkdir", img(), "ONE"}).exitCode, 0);
    EXPECT_EQ(statOf(img()).st_uid, 1234u);
    EXPECT_EQ(statOf(img()).st_gid, 5678u);
    // The mask 07777 drops the file type bits of st_mode and keeps the permission, setuid, setgid
    // and sticky bits, so extra bits would be noticed as well.
    EXPECT_EQ(statOf(img()).st_mode & 07777, 0600u);

    // With a second name, replacing the file by a rename would leave this name on the old bytes
    // and bring the link count down to 1. The save has to write into the shared file.
    fs::create_hard_link(img(), dir / "second-name.img");
    ASSERT_EQ(runCli({"mkdir", img(), "TWO"}).exitCode, 0);
    EXPECT_EQ(statOf(img()).st_nlink, 2u);
    EXPECT_EQ(fileText(dir / "second-name.img"), fileText(img()));
}

TEST_F(CliSafety, AWriterWaitsForTheLockAndThenGivesUp) {
    // An open-file-description lock of this process stands for another program.
    const int fd = ::open(img().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The zeroed struct matters: l_start and l_len of 0 lock the whole file whatever its size, and
    // the kernel demands an l_pid of 0 for this kind of lock.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The lock belongs to the open descriptor and not to the process. An ordinary POSIX lock would
    // be dropped as soon as fileText below closed its own descriptor of the same file. O_CLOEXEC
    // keeps the command under test from inheriting the lock.
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    const std::string before = fileText(img());
    CommandResult result = runCli({"mkdir", img(), "NEW"});
    ::close(fd);
    EXPECT_EQ(result.exitCode, 1);
    // Both lines are required in this order: first the notice that it waits, then the refusal once
    // it has given up.
    EXPECT_EQ(result.err, "kestrine-cli: Waiting for " + img() +
                              " (in use by another program)...\nkestrine-cli: " + img() +
                              " is in use by another program\n");
    EXPECT_EQ(fileText(img()), before);
    // The lock is gone by now, and the empty listing shows that the folder was not added late.
    EXPECT_EQ(runCli({"list", img()}).out, "");
}

// All runs race for one path that does not exist yet. One may win, and each of the others has to
// find the finished claim and report it as an existing file, not as a lock or a damaged image.
TEST_F(CliSafety, OfParallelNewsExactlyOneMakesTheImage) {
    constexpr int kCreators = 10;
    const std::string path = host("n.img");
    std::vector<std::future<CommandResult>> runs;
    for (int i = 0; i < kCreators; ++i)
        runs.push_back(std::async(std::launch::async, [path, i] {
            // Each run asks for another label, so the contents would differ if two runs both wrote
            // the file.
            return runCli({"new", path, "--label", "L" + std::to_string(i)});
        }));
    int made = 0;
    for (auto& run : runs) {
        CommandResult result = run.get();
        if (result.exitCode == 0) {
            ++made;
            continue;
        }
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "kestrine-cli: " + path + " already exists\n");
    }
    // The count is taken after get() has returned for each run, so no creator is still writing
    // when `check` reads the image.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(runCli({"check", path}).exitCode, 0);
}

// The name becomes the last part of the test's name; the redirections are shell text put at the
// end of the command.
struct ClosedStreamRow {
    const char* name;
    const char* redirections;
};

// Deriving from CliSafety brings the fresh image and its helpers; the interface adds GetParam.
class CliClosedStreams : public CliSafety, public testing::WithParamInterface<ClosedStreamRow> {};

// A stream that is closed when the command starts must not lend its number to
// the image: what is printed would land in it. A save that fails shows it most.
TEST_P(CliClosedStreams, NeverReachTheImage) {
    if (!haveProgram("sh"))
        GTEST_SKIP() << "needs sh";
    // 1500 * 1024 is 1536000 bytes, more than the 1474560 of the whole image, so adding this file
    // has to fail and print an error while the stream is closed.
    dir.writeFile("big.bin", std::string(1500 * 1024, 'b'));
    dir.writeFile("x.txt", "x");
    const std::string before = fileText(img());
    // The program and the paths are passed as $0, $1 and $2 and stay quoted, so the shell does not
    // split or expand them. Just the redirections become part of the script.
    const std::string script = std::string("\"$0\" add \"$1\" \"$2\" ") + GetParam().redirections;
    CommandResult failed =
        runCommand({"sh", "-c", script, KESTRINE_CLI_PATH, img(), host("big.bin")});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(fileText(img()), before);

    // The same closed streams with a file that fits: here the save goes through, and stray output
    // would damage an image that was really written.
    CommandResult added = runCommand({"sh", "-c", script, KESTRINE_CLI_PATH, img(), host("x.txt")});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(runCli({"check", img()}).exitCode, 0);
    const std::vector<std::string> lines = splitLines(runCli({"list", img()}).out);
    ASSERT_EQ(lines.size(), 1u);
    // The path is the last column, after a tab, so the kind and the other columns need not be
    // known here.
    EXPECT_TRUE(lines[0].ends_with("\t\\x.txt")) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Streams, CliClosedStreams,
                         testing::Values(ClosedStreamRow{"input", "<&-"},
                                         ClosedStreamRow{"output", ">&-"},
                                         ClosedStreamRow{"error", "2>&-"},
                                         ClosedStreamRow{"all_three", "<&- >&- 2>&-"}),
                         [](const auto& row) { return std::string(row.param.name); });

// A run killed in the middle of an in-place save leaves a journal; the next
// command rolls the image back before it reads it, and says so.
TEST_F(CliSafety, TheNextCommandRollsBackASaveThatWasKilled) {
    fs::create_hard_link(img(), dir / "second.img"); // saved in place from now on
    // The copy is a separate file without a second name. Letting the program change it yields the
    // bytes of a valid later image, while the real image stays as it was.
    fs::copy_file(img(), dir / "changed.img");
    ASSERT_EQ(runCli({"mkdir", host("changed.img"), "NEW"}).exitCode, 0);
    const std::string before = fileText(img());
    const std::string after = fileText(dir / "changed.img");

    // The fault hook is set in the child alone, so the parent's own file calls are not affected.
    // The child leaves with _exit, which runs no destructors or exit handlers, much like a kill.
    const pid_t child = ::fork();
    if (child == 0) {
        int imageWrites = 0;
        setHostFaultHook([&imageWrites](HostOperation operation, const std::string& path) {
            // Counting by path leaves out writes to the journal. The child ends at the second
            // write to the image, when one has been done, so the file holds part of the new bytes
            // and part of the old.
            if (operation == HostOperation::Write && path.ends_with("disk.img") &&
                ++imageWrites == 2)
                ::_exit(42);
            return false;
        });
        std::u16string message;
        replaceHostFile(fromHostPath(img()), reinterpret_cast<const uint8_t*>(after.data()),
                        after.size(), message);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Status 42 comes from the hook. A 1 would mean that replaceHostFile returned before a second
    // write to the image, and then there would be no torn file to test.
    ASSERT_EQ(WEXITSTATUS(status), 42);
    ASSERT_NE(fileText(img()), before) << "torn";
    ASSERT_NE(fileText(img()), after) << "torn";

    // Even a command that just reads has to do the rollback first. The listing is empty because
    // the image from before the save had no entries.
    CommandResult listed = runCli({"list", img()});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "kestrine-cli: " + img() + ": an interrupted save was rolled back\n");
    EXPECT_EQ(fileText(img()), before);
    EXPECT_EQ(runCli({"list", img()}).err, "") << "once";
    // The rollback must write in place too, or the second name would be left with the torn bytes.
    EXPECT_EQ(fs::directory_entry(dir / "second.img").hard_link_count(), 2u);
}

// A small file system of its own, mounted for the test (root only).
class SmallMount {
public:
    // mounted_ stays false when there is no mount program or the mount is refused, and the caller
    // then skips its test.
    explicit SmallMount(const fs::path& where) : where_(where) {
        fs::create_directories(where);
        mounted_ = haveProgram("mount") &&
                   runCommand({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", where.string()})
                           .exitCode == 0;
    }
    // An object local to a test is destroyed before the fixture's members, so the file system is
    // unmounted before the temporary folder goes.
    ~SmallMount() {
        if (mounted_)
            runCommand({"umount", where_.string()});
    }
    bool mounted() const { return mounted_; }

private:
    fs::path where_;
    bool mounted_ = false;
};

TEST_F(CliSafety, ExtractionOntoAFullDiskLeavesNoPartOfAFile) {
    // 150000 bytes fit in the image but not on the 64k mount, which holds 65536, so the write
    // fails part of the way through.
    dir.writeFile("in/BIG.BIN", std::string(150000, 'b'));
    ASSERT_EQ(runCli({"add", img(), host("in/BIG.BIN")}).exitCode, 0);
    SmallMount small(dir / "small");
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    // The empty string stands for no option. The second round needs the first to leave nothing
    // behind: with --skip-existing a partial BIG.BIN would be taken for a finished file and passed
    // over.
    for (const char* skip : {"", "--skip-existing"}) {
        std::vector<std::string> args = {"extract", img(), "--to", host("small")};
        if (*skip)
            args.push_back(skip);
        CommandResult result = runCli(args);
        EXPECT_EQ(result.exitCode, 1) << skip;
        EXPECT_EQ(result.err, "kestrine-cli: Cannot write " + host("small/BIG.BIN") +
                                  ": No space left on device\n")
            << skip;
        EXPECT_TRUE(fs::is_empty(dir / "small")) << skip;
    }
}

TEST_F(CliSafety, ExtractionRefusesAFifoInTheWay) {
    dir.writeFile("in/A.TXT", "from the image");
    ASSERT_EQ(runCli({"add", img(), host("in/A.TXT")}).exitCode, 0);
    fs::create_directories(dir / "out");
    // Opening a FIFO for writing waits until someone reads it, and nobody does here. The program
    // has to look at the kind of file first, or the test would hang.
    ASSERT_EQ(::mkfifo((dir / "out/A.TXT").c_str(), 0600), 0);
    // With --skip-existing the FIFO must not count as a file that is already there: both rounds
    // end in the same error.
    for (const char* skip : {"", "--skip-existing"}) {
        std::vector<std::string> args = {"extract", img(), "--to", host("out")};
        if (*skip)
            args.push_back(skip);
        CommandResult result = runCli(args);
        EXPECT_EQ(result.exitCode, 1) << skip;
        EXPECT_EQ(result.err,
                  "kestrine-cli: " + host("out/A.TXT") + " is not a regular file; not replaced\n")
            << skip;
    }
}

TEST_F(CliSafety, ParallelAddsLoseNothing) {
    constexpr int kWriters = 20;
    std::vector<std::future<CommandResult>> runs;
    for (int i = 0; i < kWriters; ++i) {
        // The host files are written here, one after another, before their tasks start. Sizes run
        // from 100 to 119 bytes and the fill letters from 'a' to 't', so no two files are alike.
        const std::string file =
            dir.writeFile("in/F" + std::to_string(i) + ".TXT", std::string(100 + i, char('a' + i)))
                .string();
        runs.push_back(std::async(std::launch::async, [this, file] {
            return runCli({"add", img(), file});
        }));
    }
    // An add may fail with status 1, for instance when it gives up waiting for the lock. Just the
    // names whose command reported success are expected in the image.
    std::set<std::string> expected;
    for (int i = 0; i < kWriters; ++i) {
        CommandResult result = runs[size_t(i)].get();
        if (result.exitCode == 0)
            expected.insert("\\F" + std::to_string(i) + ".TXT");
        else
            EXPECT_EQ(result.exitCode, 1) << result.err;
    }
    // Without this, a run in which every add failed would pass by comparing two empty sets.
    EXPECT_FALSE(expected.empty());
    std::set<std::string> present;
    for (const std::string& line : splitLines(runCli({"list", img()}).out))
        present.insert(line.substr(line.rfind('\t') + 1));
    EXPECT_EQ(present, expected) << "every add that said it succeeded is in the image";
    EXPECT_EQ(runCli({"check", img()}).exitCode, 0);
}

TEST_F(CliSafety, OutputThatCannotBeWrittenCancelsTheSave) {
    if (!haveProgram("sh") || !fs::exists("/dev/full"))
        GTEST_SKIP() << "needs sh and /dev/full";
    dir.writeFile("x.txt", "x");
    const std::string before = fileText(img());
    // Writes to /dev/full fail with "No space left on device". Since the image must stay
    // unchanged, the program has to find out that its output was lost before it commits the save.
    CommandResult result = runCommand({"sh", "-c", "\"$0\" add \"$1\" \"$2\" >/dev/full",
                                       KESTRINE_CLI_PATH, img(), host("x.txt")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "kestrine-cli: Cannot write to standard output: No space left on device\n");
    EXPECT_EQ(fileText(img()), before);
    CommandResult retry = runCli({"add", img(), host("x.txt")});
    EXPECT_EQ(retry.out, "\\x.txt\n") << "no X~1.TXT alias: the first try added nothing";
}

TEST_F(CliSafety, BytesAfterTheLayoutAreKept) {
    const std::string tail(1024 * 1024, '\x5a');
    {
        // The stream lives in a block of its own so that it is flushed and closed before the
        // command opens the image.
        std::ofstream out(img(), std::ios::binary | std::ios::app);
        out << tail;
    }
    ASSERT_EQ(runCli({"mkdir", img(), "NEW"}).exitCode, 0);
    const std::string saved = fileText(img());
    // 1474560 is 1440 * 1024, the size of the layout; with the tail of 1048576 the file has
    // 2523136 bytes. A save that wrote just the layout would cut it short.
    ASSERT_EQ(saved.size(), 1474560u + tail.size());
    EXPECT_EQ(saved.substr(1474560), tail);
    EXPECT_EQ(runCli({"check", img()}).out, "ok: 1440, 0 file(s), 1 folder(s)\n");
}

TEST_F(CliSafety, FoldersNestNoDeeperThanTheReaderAccepts) {
    std::string path;
    // Each step adds one part, /D1, then /D1/D2, and so on, so level 32 is the deepest that is
    // accepted and D33 below is the first refused.
    for (int level = 1; level <= 32; ++level) {
        path += "/D" + std::to_string(level);
        CommandResult made = runCli({"mkdir", img(), path});
        ASSERT_EQ(made.exitCode, 0) << level << ": " << made.err;
    }
    const std::string before = fileText(img());
    CommandResult deeper = runCli({"mkdir", img(), path + "/D33"});
    EXPECT_EQ(deeper.exitCode, 1);
    EXPECT_EQ(deeper.err, "kestrine-cli: The image nests folders too deeply\n");
    EXPECT_EQ(fileText(img()), before);
    EXPECT_EQ(runCli({"check", img()}).exitCode, 0);

    // A host tree that would go one level too deep adds nothing at all.
    fs::path hostTree = dir / "tree";
    fs::create_directories(hostTree / "A/B");
    dir.writeFile("tree/A/B/FILE.TXT", "f");
    // Cutting the path at "/D31" leaves a target at level 30. There `tree` would be level 31, `A`
    // 32 and `B` 33, one too many. The first two would fit, so the unchanged image shows that the
    // depth is checked before anything is saved.
    CommandResult added =
        runCli({"add", img(), hostTree.string(), "--to", path.substr(0, path.rfind("/D31"))});
    EXPECT_EQ(added.exitCode, 1);
    EXPECT_EQ(added.err, "kestrine-cli: The image nests folders too deeply\n");
    EXPECT_EQ(fileText(img()), before);
}

TEST_F(CliSafety, SpecialFilesInAFolderAreSkippedWithANotice) {
    dir.writeFile("in/KEEP.TXT", "keep");
    ASSERT_EQ(::mkfifo((dir / "in/pipe").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = host("in/sock");
    // sun_path is a short fixed array. Being strictly smaller leaves room for the closing zero,
    // which the zeroed struct supplies, since the copy below writes none.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding is what creates the socket file in the folder.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink("KEEP.TXT", dir / "in/link");

    CommandResult result = runCli({"add", img(), host("in")});
    ::close(sock);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "\\in\n");
    EXPECT_EQ(result.err,
              "kestrine-cli: 2 item(s) skipped: FIFOs, sockets and devices cannot be added\n");
    // The two lines are the folder and KEEP.TXT. The symbolic link is thus not added, and the
    // notice above counts just the FIFO and the socket.
    EXPECT_EQ(splitLines(runCli({"list", img(), "-R"}).out).size(), 2u);

    // Inside a folder a FIFO is skipped and the command succeeds, but one named by the user is an
    // error.
    CommandResult direct = runCli({"add", img(), host("in/pipe")});
    EXPECT_EQ(direct.exitCode, 1);
    EXPECT_EQ(direct.err, "kestrine-cli: " + host("in/pipe") + " is not a regular file\n");
}

TEST_F(CliSafety, ExtractionRefusesALinkInTheWayAndTouchesNothingOutside) {
    dir.writeFile("in/A.TXT", "from the image");
    ASSERT_EQ(runCli({"add", img(), host("in/A.TXT")}).exitCode, 0);
    dir.writeFile("victim.txt", "victim");
    fs::create_directories(dir / "out");
    fs::create_symlink("../victim.txt", dir / "out/A.TXT");

    CommandResult result = runCli({"extract", img(), "--to", host("out")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "kestrine-cli: " + host("out/A.TXT") + " is a link; not followed\n");
    EXPECT_EQ(fileText(dir / "victim.txt"), "victim");

    // The folder named with --to may be a link: the user chose it.
    fs::create_directories(dir / "real");
    fs::create_directory_symlink("real", dir / "chosen");
    ASSERT_EQ(runCli({"extract", img(), "--to", host("chosen")}).exitCode, 0);
    EXPECT_EQ(fileText(dir / "real/A.TXT"), "from the image");
}

} // namespace
} // namespace kestrine::test
