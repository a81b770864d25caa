// Adding host files and folders, creating folders, renaming and removing: the
// checks, their order, the names chosen and the all-or-nothing folder add.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <filesystem>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"
#include "engine/fat/tree_editing.h"
#include "engine/image_opening.h"
#include "support/entry_tree.h"
#include "support/raw_image.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;
using test::addFileEntry;
using test::addFolderEntry;
using test::childNames;
using test::u8;

using Names = std::vector<std::string>;

// Each test gets its own image, temporary folder and message. Tests that do not call useFormat
// rely on the default format, which has 512-byte clusters and 224 root entries; the expected sizes
// and limits below follow from that. The engine calls write their error text to message.
class TreeEditing : public testing::Test {
protected:
    // The key has to be a known one, since the result of the lookup is dereferenced. The reset
    // also empties the tree, so call this before filling: a second call within a test drops the
    // earlier filler.
    void useFormat(const char16_t* key) { image.resetBlank(*findFormat(key), u""); }
    // Leaves exactly `clusters` free clusters on the disk.
    void fillLeaving(uint32_t clusters) {
        // The filler is sized from the data clusters minus those to leave free, less what is
        // already used. Asking for more free clusters than there are would make the unsigned
        // subtraction wrap. FILLER also takes one root entry, which the tests on the root limit
        // have to count.
        const DiskFormat& f = *image.format;
        addFileEntry(image.root, u"FILLER",
                     size_t(f.dataClusters() - clusters) * f.clusterBytes() - image.usedBytes());
        // An ASSERT in a helper returns from the helper only; the calling test goes on, though it
        // is marked as failed.
        ASSERT_EQ(image.freeBytes(), uint64_t(clusters) * f.clusterBytes());
    }
    // This tops the root up to the given total, counting the children already there, rather than
    // adding that many. The files are empty and take no clusters, so the root can be filled
    // without using up disk space.
    void fillRoot(size_t entries) {
        for (size_t i = image.root.children.size(); i < entries; ++i)
            addFileEntry(image.root, u"R" + test::u16(std::to_string(i)), 0);
    }

    test::TempDir dir;
    DiskImage image;
    std::u16string message;
};

// The stamp comes from the host file's modification time, read as local time; tm_isdst = -1 lets
// mktime decide on daylight saving. DOS times count in steps of two seconds, so the even 58 can be
// compared exactly.
TEST_F(TreeEditing, AddsAHostFileWithItsContentsAndStamp) {
    dir.writeFile("readme.txt", "hello");
    struct utimbuf t {};
    std::tm tm{};
    tm.tm_year = 2003 - 1900, tm.tm_mon = 11, tm.tm_mday = 31, tm.tm_hour = 23, tm.tm_min = 59;
    tm.tm_sec = 58, tm.tm_isdst = -1;
    t.actime = t.modtime = std::mktime(&tm);
    ASSERT_EQ(utime((dir / "readme.txt").c_str(), &t), 0);

    DiskEntry* entry = addHostFile(image, image.root, dir.u16("readme.txt"), message);
    ASSERT_NE(entry, nullptr) << u8(message);
    EXPECT_EQ(entry->shortName, u"README.TXT");
    EXPECT_FALSE(entry->isFolder);
    EXPECT_EQ(entry->parent, &image.root);
    EXPECT_EQ(entry->data, std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(entry->date, test::dosDate(2003, 12, 31));
    EXPECT_EQ(entry->time, test::dosTime(23, 59, 58));
}

// The second round collides with names made in the first. "Long Report.docx" becomes LONGREPO.DOC,
// and its tail then cuts the base to LONGRE~1.
TEST_F(TreeEditing, SameHostFileTwiceGetsATail) {
    dir.writeFile("readme.txt", "a");
    dir.writeFile("Long Report.docx", "b");
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(addHostFile(image, image.root, dir.u16("readme.txt"), message), nullptr);
        ASSERT_NE(addHostFile(image, image.root, dir.u16("Long Report.docx"), message), nullptr);
    }
    EXPECT_EQ(childNames(image.root),
              (Names{"README.TXT", "LONGREPO.DOC", "README~1.TXT", "LONGRE~1.DOC"}));
}

// The need is given in whole clusters, which are 1024 bytes in this format. One byte needs 1024;
// 2049 bytes need three clusters, or 3072, when two are free.
TEST_F(TreeEditing, FileThatDoesNotFitNamesItsNeedAndTheFreeSpace) {
    useFormat(u"720");
    fillLeaving(0);
    dir.writeFile("one.bin", "x");
    EXPECT_EQ(addHostFile(image, image.root, dir.u16("one.bin"), message), nullptr);
    EXPECT_EQ(message, u"one.bin does not fit: 1024 bytes needed, 0 free");

    useFormat(u"720");
    fillLeaving(2);
    dir.writeFile("big.bin", std::string(2049, 'x'));
    EXPECT_EQ(addHostFile(image, image.root, dir.u16("big.bin"), message), nullptr);
    EXPECT_EQ(message, u"big.bin does not fit: 3072 bytes needed, 2048 free");
    // The one child is the filler, so the refused file left nothing behind.
    EXPECT_EQ(image.root.children.size(), 1u);
}

// A file without contents gets no cluster, so a full disk does not stop it as long as the folder
// has room for its entry.
TEST_F(TreeEditing, EmptyFileFitsOnAFullDisk) {
    fillLeaving(0);
    dir.writeFile("empty", "");
    DiskEntry* entry = addHostFile(image, image.root, dir.u16("empty"), message);
    ASSERT_NE(entry, nullptr) << u8(message);
    EXPECT_TRUE(entry->data.empty());
}

// The volume label takes a root entry although it is not among the children: 223 files and the
// label make 224. Clearing the label frees that entry, the next file takes it, and the folder
// after that is refused again.
TEST_F(TreeEditing, RootHoldsItsEntriesIncludingTheLabel) {
    dir.writeFile("f.txt", "x");
    fillRoot(223);
    image.setLabel(u"LABEL");
    EXPECT_EQ(addHostFile(image, image.root, dir.u16("f.txt"), message), nullptr);
    EXPECT_EQ(message, u"The root directory is full (224 entries maximum)");
    EXPECT_EQ(createFolder(image, image.root, u"NEW", message), nullptr);
    EXPECT_EQ(message, u"The root directory is full (224 entries maximum)");

    image.setLabel(u"");
    EXPECT_NE(addHostFile(image, image.root, dir.u16("f.txt"), message), nullptr);
    EXPECT_EQ(image.root.children.size(), 224u);
    EXPECT_EQ(createFolder(image, image.root, u"NEW", message), nullptr);
}

// SUB is counted in the 224, so the root is full while both adds go one level down and succeed.
TEST_F(TreeEditing, SubfoldersHaveNoEntryLimit) {
    DiskEntry& sub = addFolderEntry(image.root, u"SUB");
    fillRoot(224);
    dir.writeFile("f.txt", "x");
    EXPECT_NE(addHostFile(image, sub, dir.u16("f.txt"), message), nullptr) << u8(message);
    EXPECT_NE(createFolder(image, sub, u"inner", message), nullptr) << u8(message);
}

// Both limits are hit at once, so the message shows which check comes first. A file reports the
// missing space, a folder the full root. Swapping the checks in either function would change what
// the user is told.
TEST_F(TreeEditing, FileChecksSpaceBeforeRootAndFolderTheReverse) {
    fillRoot(224);
    image.root.children.pop_back();
    fillLeaving(0); // the filler is the 224th root entry
    dir.writeFile("f.txt", "x");
    EXPECT_EQ(addHostFile(image, image.root, dir.u16("f.txt"), message), nullptr);
    EXPECT_EQ(message, u"f.txt does not fit: 512 bytes needed, 0 free");
    EXPECT_EQ(createFolder(image, image.root, u"NEW", message), nullptr);
    EXPECT_EQ(message, u"The root directory is full (224 entries maximum)");
}

// The clock may tick during the test, so the stamps are checked against a reading before and one
// after, both included.
TEST_F(TreeEditing, NewFoldersGetTailsAndTheCurrentTime) {
    uint16_t beforeDate = 0, beforeTime = 0, afterDate = 0, afterTime = 0;
    currentDosDateTime(beforeDate, beforeTime);
    DiskEntry* first = createFolder(image, image.root, u"NEWDIR", message);
    DiskEntry* second = createFolder(image, image.root, u"newdir", message);
    currentDosDateTime(afterDate, afterTime);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(childNames(image.root), (Names{"NEWDIR", "NEWDIR~1"}));
    for (DiskEntry* e : {first, second}) {
        EXPECT_TRUE(e->isFolder);
        EXPECT_EQ(e->parent, &image.root);
        // Date in the high half and time in the low half make one number that grows with time,
        // even across midnight, when the time alone would fall back to zero. Widening the date
        // first keeps the shift out of the sign bit.
        uint32_t stamp = uint32_t(e->date) << 16 | e->time;
        EXPECT_GE(stamp, uint32_t(beforeDate) << 16 | beforeTime);
        EXPECT_LE(stamp, uint32_t(afterDate) << 16 | afterTime);
    }
}

// A folder takes a cluster even while it is empty. A uses the last one; the root still has entries
// to spare, so B is refused for lack of space.
TEST_F(TreeEditing, FolderNeedsOneFreeCluster) {
    fillLeaving(1);
    ASSERT_NE(createFolder(image, image.root, u"A", message), nullptr);
    EXPECT_EQ(createFolder(image, image.root, u"B", message), nullptr);
    EXPECT_EQ(message, u"The disk is full");
}

// The C fields count years from 1900 and months from 0; callers pass ordinary calendar numbers.
// The result is for the local time zone, as the DOS stamps are.
std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
    tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second, tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST_F(TreeEditing, HostFolderIsAddedSortedAndStampedWithItsOwnTime) {
    dir.writeFile("Data/c.txt", "c");
    dir.writeFile("Data/B.txt", "bb");
    dir.writeFile("Data/a.txt", "aaa");
    dir.writeFile("Data/Sub/deep.bin", "deep");
    fs::create_directory(dir / "Data/Empty");
    // The folder is stamped only after its contents exist, because creating something inside a
    // folder updates its modification time.
    struct utimbuf t {};
    t.actime = t.modtime = localTime(2011, 4, 5, 6, 7, 8);
    ASSERT_EQ(utime((dir / "Data").c_str(), &t), 0);

    // The trailing slash must not leave the folder without a name; it still becomes DATA.
    DiskEntry* folder = addHostFolder(image, image.root, dir.u16("Data/"), message);
    ASSERT_NE(folder, nullptr) << u8(message);
    EXPECT_EQ(folder->shortName, u"DATA");
    EXPECT_EQ(folder->date, test::dosDate(2011, 4, 5));
    EXPECT_EQ(folder->time, test::dosTime(6, 7, 8));
    // Files and folders share one order, without regard to case: a.txt, B.txt, c.txt, Empty, Sub.
    // The checks by index below depend on it, with 1 being B.TXT and 4 being SUB.
    EXPECT_EQ(childNames(*folder), (Names{"A.TXT", "B.TXT", "C.TXT", "EMPTY", "SUB"}));
    EXPECT_EQ(folder->children[1]->data.size(), 2u);
    EXPECT_EQ(childNames(*folder->children[4]), Names{"DEEP.BIN"});
    EXPECT_EQ(folder->children[4]->children[0]->parent, folder->children[4].get());
}

// The link named loop points at the folder that contains Data, so following it would lead back
// into Data without end. Skipping links avoids that and also keeps outside.txt from being added
// through link.txt.
TEST_F(TreeEditing, HostFolderSkipsLinksAndKeepsDotFiles) {
    dir.writeFile("Data/.hidden", "h");
    dir.writeFile("Data/real.txt", "r");
    dir.writeFile("outside.txt", "o");
    fs::create_symlink(dir / "outside.txt", dir / "Data/link.txt");
    fs::create_directory_symlink(dir.path(), dir / "Data/loop");

    std::vector<std::u16string> names;
    ASSERT_TRUE(listHostFolder(dir.u16("Data"), names, message));
    EXPECT_EQ(names, (std::vector<std::u16string>{u".hidden", u"real.txt"}));

    DiskEntry* folder = addHostPath(image, image.root, dir.u16("Data"), message);
    ASSERT_NE(folder, nullptr) << u8(message);
    EXPECT_EQ(childNames(*folder), (Names{"HIDDEN", "REAL.TXT"}));
}

// The direction of the folding shows. Folded to upper case, '[' (0x5B) would sort after Z (0x5A)
// and "A_" after "Ab".
TEST_F(TreeEditing, HostFolderListingSortsWithAsciiCaseFolded) {
    for (const char* name : {"b", "A_", "a", "Ab", "[x", "Z"})
        dir.writeFile(std::string("Data/") + name, "");
    std::vector<std::u16string> names;
    ASSERT_TRUE(listHostFolder(dir.u16("Data"), names, message));
    // Letters compare as lower case, so '[' (0x5B) comes before them all and '_'
    // (0x5F) before b.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"[x", u"a", u"A_", u"Ab", u"b", u"Z"}));
    EXPECT_FALSE(listHostFolder(dir.u16("missing"), names, message));
    EXPECT_EQ(message,
              u"Cannot read folder " + dir.u16("missing") + u": No such file or directory");
}

TEST_F(TreeEditing, HostFolderIsAllOrNothing) {
    useFormat(u"720");
    fillLeaving(3); // the folder, a.bin and b.bin take one cluster each
    dir.writeFile("Data/a.bin", "a");
    dir.writeFile("Data/b.bin", "b");
    dir.writeFile("Data/c.bin", "c");
    dir.writeFile("Data/d.bin", "d");
    std::string before = test::dumpTree(image.root);

    EXPECT_EQ(addHostFolder(image, image.root, dir.u16("Data"), message), nullptr);
    EXPECT_EQ(message, u"c.bin does not fit: 1024 bytes needed, 0 free");
    EXPECT_EQ(test::dumpTree(image.root), before);
    EXPECT_EQ(image.freeBytes(), 3u * 1024u);
}

// The two calls fail at different points. addHostPath looks first at what the path is and says
// that it cannot find it; addHostFile tries to open it and passes on the system's reason.
TEST_F(TreeEditing, MissingHostPaths) {
    EXPECT_EQ(addHostPath(image, image.root, dir.u16("nothing"), message), nullptr);
    EXPECT_EQ(message, u"Cannot find " + dir.u16("nothing"));
    EXPECT_EQ(addHostFile(image, image.root, dir.u16("nothing"), message), nullptr);
    EXPECT_EQ(message, u"Cannot open " + dir.u16("nothing") + u": No such file or directory");
    EXPECT_TRUE(image.root.children.empty());
}

// The limit counts folders, so a file inside the deepest one is still accepted. Without the check
// in createFolder, a tree could be built and written that the reader then refuses to load.
TEST_F(TreeEditing, FoldersNestNoDeeperThanTheReaderReads) {
    DiskEntry* folder = &image.root;
    for (unsigned level = 1; level <= kMaxFolderDepth; ++level) {
        folder = createFolder(image, *folder, u"D", message);
        ASSERT_NE(folder, nullptr) << level << ": " << u8(message);
    }
    const std::string before = test::dumpTree(image.root);
    // The result is not assigned to folder, which therefore still points at the deepest folder for
    // the file added below.
    EXPECT_EQ(createFolder(image, *folder, u"DEEPER", message), nullptr);
    EXPECT_EQ(message, u"The image nests folders too deeply");
    EXPECT_EQ(test::dumpTree(image.root), before);
    EXPECT_NE(addHostFile(image, *folder, dir.writeFile("f.txt", "f").u16string(), message),
              nullptr)
        << "files are fine at the deepest level";

    // What was made, the reader reads back.
    ASSERT_TRUE(writeImageFile(image, dir.u16("deep.img"), message)) << u8(message);
    DiskImage reloaded;
    EXPECT_TRUE(load(reloaded, dir.u16("deep.img"), message)) << u8(message);
}

TEST_F(TreeEditing, HostFolderTooDeepAddsNothing) {
    DiskEntry* folder = &image.root;
    // The loop stops one level short of the limit. The error then arises inside the host folder,
    // after Top has been accepted, so Top has to be taken back along with Inner.
    for (unsigned level = 1; level < kMaxFolderDepth; ++level)
        folder = createFolder(image, *folder, u"D", message);
    dir.writeFile("Top/Inner/file.txt", "x"); // Top fits at the deepest level, Inner not
    const std::string before = test::dumpTree(image.root);
    EXPECT_EQ(addHostPath(image, *folder, dir.u16("Top"), message), nullptr);
    EXPECT_EQ(message, u"The image nests folders too deeply");
    EXPECT_EQ(test::dumpTree(image.root), before);
}

TEST_F(TreeEditing, SpecialFilesInAHostFolderAreSkippedAndCounted) {
    dir.writeFile("Data/b.txt", "b");
    dir.writeFile("Data/Sub/c.txt", "c");
    // Opening a FIFO for reading normally blocks until something opens it for writing, so the kind
    // of a file has to be known before it is opened. The second pipe checks that the count carries
    // over from subfolders.
    ASSERT_EQ(::mkfifo((dir / "Data/a-pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "Data/Sub/pipe").c_str(), 0600), 0);
    // Binding creates the socket's node in the host folder, and the node stays there when the
    // descriptor is closed.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "Data/socket").string();
    // The path field is a small fixed array, so a long temporary path has to stop the test before
    // the copy. The strict comparison leaves room for the terminating zero, which the zeroed
    // structure supplies.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_symlink("b.txt", dir / "Data/link");

    AddNotices skipped;
    DiskEntry* added = addHostPath(image, image.root, dir.u16("Data"), message, &skipped);
    ::close(sock);
    ASSERT_NE(added, nullptr) << u8(message);
    EXPECT_EQ(childNames(*added), (Names{"B.TXT", "SUB"}));
    // The three are the two pipes and the socket.
    EXPECT_EQ(skipped.specialFiles, 3u) << "links are skipped without being counted";
    EXPECT_EQ(skippedItemsNotice(skipped),
              u"3 item(s) skipped: FIFOs, sockets and devices cannot be added");
    EXPECT_EQ(skippedItemsNotice(AddNotices{}), u"");

    // Inside a folder a pipe is passed over, but here it is the whole request, so the add fails
    // with a message instead of reporting a success that added nothing.
    EXPECT_EQ(addHostPath(image, image.root, dir.u16("Data/a-pipe"), message), nullptr);
    EXPECT_EQ(message, dir.u16("Data/a-pipe") + u" is not a regular file");
}

// Every item stored under another name than the host gave it is said, in the
// order added; names kept as they were, or changed only in case, are not.
TEST_F(TreeEditing, AddingSaysEveryNameStoredOtherwiseThanTheHostHadIt) {
    dir.writeFile("In/README.TXT", "1");
    dir.writeFile("In/Sub/caf\xC3\xA9:menu.txt", "2");
    dir.writeFile("In/Sub/trailing dot.", "3");
    dir.writeFile("In/Sub/readme.txt", "4");
    dir.writeFile("In/Sub/Long File Name.txt", "5");
    dir.writeFile("In/Sub/NUL.TXT", "6");
    dir.writeFile("README.TXT", "7");
    // This copy goes in without collecting notices. It takes the name, so that In/README.TXT finds
    // it in use and gets a tail.
    ASSERT_NE(addHostPath(image, image.root, dir.u16("README.TXT"), message), nullptr);

    // One object gathers the notices of both adds below; a call appends to what is there.
    AddNotices notices;
    ASSERT_NE(addHostPath(image, image.root, dir.u16("In/README.TXT"), message, &notices), nullptr);
    ASSERT_NE(addHostPath(image, image.root, dir.u16("In/Sub"), message, &notices), nullptr);
    // Three items in Sub go unmentioned. readme.txt has no rival in its own folder, "Long File
    // Name.txt" is kept as a long name, and NUL.TXT keeps its long name although its alias needs a
    // tail. An alias that differs is not worth a notice while the long name is intact.
    EXPECT_EQ(addNoticeLines(notices),
              (std::vector<std::u16string>{u"README.TXT is already taken; stored as README~1.TXT",
                                           u"caf\u00e9:menu.txt stored as caf\u00e9_menu.txt",
                                           u"trailing dot. stored as trailing dot"}));

    // From here only the 8.3 name is stored, so shortening now counts as a change. The new
    // AddNotices object keeps the three earlier lines out of the comparison.
    image.naming.longNames = false;
    AddNotices dos;
    dir.writeFile("Dos/Long File Name.txt", "8");
    dir.writeFile("Dos/\xC3\xA9t\xC3\xA9.txt", "9");
    dir.writeFile("Dos/plain.txt", "10");
    ASSERT_NE(addHostPath(image, image.root, dir.u16("Dos"), message, &dos), nullptr);
    EXPECT_EQ(addNoticeLines(dos),
              (std::vector<std::u16string>{u"Long File Name.txt stored as LONGFILE.TXT"}))
        << "in 8.3 mode a name the code page holds is kept, and upper case is no change";
}

// a:b.txt sorts first and is renamed, which would give a notice; z.txt is then too large for the
// disk and the whole folder is undone. The notices have to go with it, or the user would read
// about a file that is not on the image.
TEST_F(TreeEditing, AFailedFolderAddLeavesNoNotices) {
    dir.writeFile("In/a:b.txt", "1");
    dir.writeFile("In/z.txt", std::string(2000000, 'z'));
    AddNotices notices;
    EXPECT_EQ(addHostPath(image, image.root, dir.u16("In"), message, &notices), nullptr);
    EXPECT_TRUE(notices.renamedItems.empty());
}

// The last part of these paths is "." or "..", which is no usable name, so the name comes from the
// folder the path leads to. Both paths lead to Source. The second copy cannot have the same long
// name in the same folder and is left with the tailed short name alone.
TEST_F(TreeEditing, AFolderNamedByDotIsAddedUnderItsRealName) {
    dir.writeFile("Source/Inner/file.txt", "x");
    DiskEntry* added = addHostPath(image, image.root, dir.u16("Source/."), message);
    ASSERT_NE(added, nullptr) << u8(message);
    EXPECT_EQ(added->shortName, u"SOURCE");
    EXPECT_EQ(added->longName, u"Source");
    added = addHostPath(image, image.root, dir.u16("Source/Inner/.."), message);
    ASSERT_NE(added, nullptr) << u8(message);
    EXPECT_EQ(added->shortName, u"SOURCE~1") << "the name Source is taken by now";
    EXPECT_EQ(added->longName, u"");
}

// With long names on, the entry can keep "nul.txt" and only the alias has to avoid the device. In
// 8.3 mode there is no second name to carry the original, so the add is refused. The message
// quotes the name as it would be stored, so "aux" is reported as AUX.
TEST_F(TreeEditing, DeviceNamesGetATailOrAreRefusedIn8Point3Mode) {
    dir.writeFile("nul.txt", "x");
    dir.writeFile("CON", "y");
    DiskEntry* entry = addHostPath(image, image.root, dir.u16("nul.txt"), message);
    ASSERT_NE(entry, nullptr) << u8(message);
    EXPECT_EQ(entry->shortName, u"NUL~1.TXT");
    EXPECT_EQ(entry->longName, u"nul.txt");

    image.naming.longNames = false;
    const std::string before = test::dumpTree(image.root);
    EXPECT_EQ(addHostPath(image, image.root, dir.u16("CON"), message), nullptr);
    EXPECT_EQ(message, u"CON is the name of a DOS device and cannot be stored as an 8.3 name");
    EXPECT_EQ(createFolder(image, image.root, u"aux", message), nullptr);
    EXPECT_EQ(message, u"AUX is the name of a DOS device and cannot be stored as an 8.3 name");
    EXPECT_EQ(test::dumpTree(image.root), before);
}

// A row gives the typed name and all three parts of the name expected afterwards, because a rename
// could keep one of them and lose another.
struct UnchangedRow {
    const char* name;
    bool longNamesOn;
    std::u16string_view typed;
    // The entry after the rename.
    std::u16string_view shortName;
    std::u16string_view longName;
    // 0x18 is the base and extension bits together, the value the README.TXT entry starts with.
    uint8_t caseBits;
};

// The entry starts as LONGFI~1.TXT with the long name "Long File Name
// Document.txt", beside LONGFILE.TXT which is free again once renamed: a new
// alias would take it.
class RenameToTheSameName : public testing::TestWithParam<UnchangedRow> {};

// The rename has to recognise the current name before it makes a new one. Going straight to
// uniqueShortName would give LONGFILE.TXT in place of the alias, and in 8.3 mode could drop the
// long name.
TEST_P(RenameToTheSameName, KeepsAliasLongNameAndCase) {
    const UnchangedRow& row = GetParam();
    DiskImage image;
    image.naming.longNames = row.longNamesOn;
    DiskEntry& entry = addFileEntry(image.root, u"LONGFI~1.TXT", 1);
    entry.longName = u"Long File Name Document.txt";
    DiskEntry& lower = addFileEntry(image.root, u"README.TXT", 1);
    lower.caseBits = kLowerCaseBase | kLowerCaseExtension;
    // The expected short name also selects the entry to rename: the README.TXT rows use the one
    // whose lower case is kept in case bits, the others the one with a long name.
    DiskEntry& target = row.shortName == u"README.TXT" ? lower : entry;
    std::u16string message;
    ASSERT_TRUE(changeName(image, target, std::u16string(row.typed), message)) << u8(message);
    EXPECT_EQ(message, u"");
    EXPECT_EQ(u8(target.shortName), u8(row.shortName));
    EXPECT_EQ(u8(target.longName), u8(row.longName));
    EXPECT_EQ(target.caseBits, row.caseBits);
}

// An entry answers to its long name and, in 8.3 mode, to its alias in any case. If the long name
// differs only in case, the new spelling is stored and the alias stays. A trailing dot is dropped
// before comparing, so "readme.txt." is still the same name.
INSTANTIATE_TEST_SUITE_P(
    Names, RenameToTheSameName,
    testing::Values(
        UnchangedRow{"long_name_typed_again", true, u"Long File Name Document.txt", u"LONGFI~1.TXT",
                     u"Long File Name Document.txt", 0},
        UnchangedRow{"long_name_typed_in_8_3_mode", false, u"Long File Name Document.txt",
                     u"LONGFI~1.TXT", u"Long File Name Document.txt", 0},
        UnchangedRow{"alias_typed_in_8_3_mode", false, u"LONGFI~1.TXT", u"LONGFI~1.TXT",
                     u"Long File Name Document.txt", 0},
        UnchangedRow{"alias_in_lower_case_in_8_3_mode", false, u"longfi~1.txt", u"LONGFI~1.TXT",
                     u"Long File Name Document.txt", 0},
        UnchangedRow{"only_the_case_of_the_long_name_changes", true, u"long file name document.TXT",
                     u"LONGFI~1.TXT", u"long file name document.TXT", 0},
        UnchangedRow{"case_bits_name_typed_as_shown", true, u"readme.txt", u"README.TXT", u"",
                     0x18},
        UnchangedRow{"case_bits_name_with_trailing_dot", true, u"readme.txt.", u"README.TXT", u"",
                     0x18},
        UnchangedRow{"case_bits_kept_in_8_3_mode", false, u"README.TXT", u"README.TXT", u"", 0x18}),
    test::RowName());

// Spaces alone and dots alone are refused, although makeShortName would turn dots into an
// underscore. The check therefore has to come before any short name is made.
TEST(ChangeName, RefusesNamesThatAreBlankOrOnlyDots) {
    DiskImage image;
    DiskEntry& entry = addFileEntry(image.root, u"KEEP.TXT", 0);
    std::u16string message;
    for (std::u16string_view name : {u"   ", u".", u"..", u"..."}) {
        EXPECT_FALSE(changeName(image, entry, std::u16string(name), message));
        EXPECT_EQ(message, std::u16string(name) + u" is not a valid name");
        EXPECT_EQ(entry.shortName, u"KEEP.TXT");
    }
    // The message quotes the name as typed, with its spaces; the second of the two spaces before
    // "is" belongs to the message.
    EXPECT_EQ(createFolder(image, image.root, u" . ", message), nullptr);
    EXPECT_EQ(message, u" .  is not a valid name");
}

struct RenameRow {
    const char* name;
    std::u16string_view newName;
    std::u16string_view stored;
    std::u16string_view notice;
};

class ChangeName : public testing::TestWithParam<RenameRow> {};

// This overload takes the naming options directly and finds the siblings through the entry's
// parent, so a folder outside any image will do.
TEST_P(ChangeName, StoresAUniqueShortNameInPlace) {
    DiskEntry folder;
    folder.isFolder = true;
    addFileEntry(folder, u"FIRST", 0);
    // The reference stays valid when B.TXT is added, because the folder holds its children through
    // pointers and only those move when the list grows. The stamp values just have to be
    // recognisable after the rename.
    DiskEntry& entry = addFileEntry(folder, u"A.TXT", 10, 0x1111, 0x2222);
    addFileEntry(folder, u"B.TXT", 0);
    std::u16string message;
    NamingOptions dosNames;
    dosNames.longNames = false;
    ASSERT_TRUE(changeName(entry, std::u16string(GetParam().newName), message, dosNames));
    EXPECT_EQ(entry.shortName, GetParam().stored);
    EXPECT_EQ(message, GetParam().notice);
    EXPECT_EQ(folder.children[1].get(), &entry) << "keeps its place";
    EXPECT_EQ(entry.date, 0x1111);
    EXPECT_EQ(entry.data.size(), 10u);
}

// A successful rename can still leave text in message: the call returns true and the text is a
// notice, not an error. It appears when a taken name forces a tail, but not when a long name is
// merely shortened.
INSTANTIATE_TEST_SUITE_P(Names, ChangeName,
                         testing::Values(RenameRow{"own_name", u"A.TXT", u"A.TXT", u""},
                                         RenameRow{"own_name_other_case", u"a.txt", u"A.TXT", u""},
                                         RenameRow{"taken_name_gets_tail_and_notice", u"b.txt",
                                                   u"B~1.TXT",
                                                   u"B.TXT is already taken; stored as B~1.TXT"},
                                         RenameRow{"long_name_shortened_without_notice",
                                                   u"My Long Name.txt", u"MYLONGNA.TXT", u""}),
                         test::RowName());

// The root has no parent folder to be unique in and keeps its empty name. An empty new name has a
// message of its own, apart from the one for blanks and dots.
TEST(ChangeName, RefusesTheRootAndEmptyNames) {
    DiskImage image;
    DiskEntry& entry = addFileEntry(image.root, u"KEEP.TXT", 0);
    std::u16string message;
    EXPECT_FALSE(changeName(image, image.root, u"ROOT", message));
    EXPECT_EQ(message, u"The root folder cannot be renamed");
    EXPECT_TRUE(image.root.shortName.empty());
    EXPECT_FALSE(changeName(image, entry, u"", message));
    EXPECT_EQ(message, u"The name cannot be empty");
    EXPECT_EQ(entry.shortName, u"KEEP.TXT");
}

// The 1024 bytes left are A and C, one byte each in a 512-byte cluster, so the 5000 bytes two
// levels below SUB are gone as well. The reference sub is dead after the call. Removing the root
// does nothing, and its two children stay.
TEST(RemoveEntry, TakesTheWholeSubtreeAndLeavesTheRoot) {
    DiskImage image;
    addFileEntry(image.root, u"A", 1);
    DiskEntry& sub = addFolderEntry(image.root, u"SUB");
    addFileEntry(addFolderEntry(sub, u"DEEP"), u"X", 5000);
    addFileEntry(image.root, u"C", 1);
    removeEntry(image, sub);
    EXPECT_EQ(childNames(image.root), (Names{"A", "C"}));
    EXPECT_EQ(image.usedBytes(), 1024u);
    removeEntry(image, image.root);
    EXPECT_EQ(image.root.children.size(), 2u);
}

// Detaching hands the entry itself to the caller, not a copy, so references into the subtree such
// as deep stay good while it is held. The returned index is what attachEntry needs to restore the
// old place, and attaching links the parent again. The starting value 99 cannot be mistaken for a
// real position here.
TEST(DetachEntry, KeepsTheSubtreeAliveAndAttachPutsItBackInPlace) {
    DiskImage image;
    addFileEntry(image.root, u"A", 1);
    DiskEntry& sub = addFolderEntry(image.root, u"SUB");
    DiskEntry& deep = addFileEntry(addFolderEntry(sub, u"DEEP"), u"X", 5000);
    addFileEntry(image.root, u"C", 1);
    const uint64_t usedBefore = image.usedBytes();

    size_t index = 99;
    std::unique_ptr<DiskEntry> held = detachEntry(sub, index);
    ASSERT_EQ(held.get(), &sub);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(childNames(image.root), (Names{"A", "C"}));
    EXPECT_EQ(deep.data.size(), 5000u);

    attachEntry(image.root, index, std::move(held));
    EXPECT_EQ(childNames(image.root), (Names{"A", "SUB", "C"}));
    EXPECT_EQ(image.root.children[1].get(), &sub);
    EXPECT_EQ(sub.parent, &image.root);
    EXPECT_EQ(image.usedBytes(), usedBefore);
}

// On refusal the result is null and the index keeps its value, so a caller has to test the pointer
// before using the index. When attaching, an index beyond the end, such as 5 with one child, means
// append.
TEST(DetachEntry, RefusesTheRootAndAttachAppendsPastTheEnd) {
    DiskImage image;
    addFileEntry(image.root, u"A", 1);
    size_t index = 7;
    EXPECT_EQ(detachEntry(image.root, index), nullptr);
    EXPECT_EQ(index, 7u);
    auto loose = std::make_unique<DiskEntry>();
    loose->shortName = u"B";
    attachEntry(image.root, 5, std::move(loose));
    EXPECT_EQ(childNames(image.root), (Names{"A", "B"}));
}

} // namespace
} // namespace kestrine
