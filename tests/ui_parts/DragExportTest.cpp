// The real files a drag out of the image offers through text/uri-list, and the
// private folder they are written to.
#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/image_opening.h"
#include "support/entry_tree.h"
#include "support/row_name.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "ui/CDragExportRoot.h"
#include "ui/CImgDataSource.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using kestrine::DiskEntry;
using kestrine::test::addFileEntry;
using kestrine::test::addFolderEntry;
using kestrine::test::patternBytes;
using kestrine::test::readWholeFile;
using kestrine::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The FAT date packs the year since 1980 above four bits of month and five bits of day: 44, 3 and
// 5 give 0x5865.
constexpr uint16_t kMarch5th2024 = ((2024 - 1980) << 9) | (3 << 5) | 5;
// The FAT time counts seconds in steps of two, so 10 is stored as 5 and the whole is 0x73C5. An
// odd second could not be expressed, and a test using one would be off by one.
constexpr uint16_t kHalfPast2And10Seconds = (14 << 11) | (30 << 5) | (10 / 2);

// lstat() reports on a link itself instead of its target, so a link in place of a private folder
// would not pass as one. The mask keeps the permission bits with setuid, setgid and sticky. A path
// that cannot be read gives 0, which none of the expected modes equals.
unsigned ModeOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return 0;
    return unsigned(info.st_mode & 07777);
}

time_t ModificationTime(const fs::path& path) {
    struct stat info {};
    // Follows links, unlike ModeOf. A failure gives 0, the start of 1970, which differs from the
    // stamp the test expects.
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mtime;
}

std::vector<fs::path> LocalPaths(const QList<QUrl>& urls) {
    std::vector<fs::path> paths;
    for (const QUrl& url : urls) {
        // EXPECT and not ASSERT, because the fatal form returns without a value and would not
        // compile in a function that returns one.
        EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
        paths.emplace_back(url.toLocalFile().toStdString());
    }
    return paths;
}

std::vector<std::string> FolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    // With the error code, a folder that cannot be opened yields an empty list instead of an
    // exception.
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(folder, ignored))
        names.push_back(item.path().filename().string());
    // Directory order is unspecified, so the names are sorted to make lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// DOCS (A.TXT stamped 2024-03-05 14:30:10, SUB with B.TXT), EMPTY, TOP.BIN.
struct SampleTree {
    // root has to stay the first member: the references below are initialized in order of
    // declaration, and each is bound to an entry added under one that already exists.
    DiskEntry root;
    DiskEntry& docs = addFolderEntry(root, u"DOCS");
    DiskEntry& a =
        addFileEntry(docs, u"A.TXT", patternBytes(1000, 1), kMarch5th2024, kHalfPast2And10Seconds);
    DiskEntry& sub = addFolderEntry(docs, u"SUB");
    DiskEntry& b = addFileEntry(sub, u"B.TXT", patternBytes(5000, 2));
    DiskEntry& empty = addFolderEntry(root, u"EMPTY");
    DiskEntry& top = addFileEntry(root, u"TOP.BIN", std::vector<uint8_t>{});

    // The pointers are valid only while the tree lives. Their order matters too, as the URLs are
    // expected in the order of the selection.
    std::vector<const DiskEntry*> Selection() const { return {&docs, &empty, &top}; }
};

// Takes ownership of the object CreateMimeData returns. The result may be null, so the tests
// assert it before use.
std::unique_ptr<CImgDataSource> MakeSource(const std::vector<const DiskEntry*>& entries) {
    return std::unique_ptr<CImgDataSource>(CImgDataSource::CreateMimeData(entries));
}

} // namespace

TEST(DragExport, OffersUriListAndTheDescriptorWithoutWritingAnything) {
    SampleTree tree;
    const auto source = MakeSource(tree.Selection());
    ASSERT_NE(source, nullptr);
    const CDragExportRoot* root = CDragExportRoot::Instance();
    ASSERT_NE(root, nullptr);
    // The instance is shared by the tests of this process and may already hold exports of earlier
    // ones. That is why the listing is compared with a former one and not with an empty list.
    const std::vector<std::string> before = FolderNames(root->Path().toStdString());

    EXPECT_TRUE(source->hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_TRUE(source->hasUrls());
    EXPECT_TRUE(source->hasFormat(CImgDataSource::kDescriptorFormat));
    EXPECT_TRUE(source->formats().contains(QStringLiteral("text/uri-list")));
    EXPECT_TRUE(source->formats().contains(CImgDataSource::kDescriptorFormat));
    EXPECT_FALSE(source->hasFormat(QStringLiteral("text/plain")));
    EXPECT_EQ(FolderNames(root->Path().toStdString()), before)
        << "asking which formats exist must not export";
    EXPECT_TRUE(CImgDataSource::IsOwnDrag(source.get()));
    QMimeData foreign;
    EXPECT_FALSE(CImgDataSource::IsOwnDrag(&foreign));
}

TEST(DragExport, WritesTheSelectedItemsIntoAPrivateFolder) {
    SampleTree tree;
    const auto source = MakeSource(tree.Selection());
    ASSERT_NE(source, nullptr);

    // Asking for the URLs is what writes the files; creating the source has not done so yet.
    const std::vector<fs::path> paths = LocalPaths(source->urls());
    ASSERT_EQ(paths.size(), 3u);
    const fs::path folder = paths[0].parent_path();
    for (const fs::path& path : paths)
        EXPECT_EQ(path.parent_path(), folder);
    EXPECT_EQ(paths[0].filename(), "DOCS");
    EXPECT_EQ(paths[1].filename(), "EMPTY");
    EXPECT_EQ(paths[2].filename(), "TOP.BIN");
    // An exact list, so a stray helper file next to the exported items would fail the test.
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"DOCS", "EMPTY", "TOP.BIN"}));

    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(CDragExportRoot::Instance()->Path().toStdString()), 0700u);
    // The path is built in three levels: the process's root, a folder for this drag, then the
    // selected items.
    EXPECT_EQ(folder.parent_path(), fs::path(CDragExportRoot::Instance()->Path().toStdString()));

    EXPECT_EQ(readWholeFile(folder / "DOCS" / "A.TXT"), tree.a.data);
    EXPECT_EQ(readWholeFile(folder / "DOCS" / "SUB" / "B.TXT"), tree.b.data);
    EXPECT_TRUE(fs::is_regular_file(folder / "TOP.BIN"));
    // An entry without data still has to produce a file, and the empty folder below a directory.
    EXPECT_EQ(fs::file_size(folder / "TOP.BIN"), 0u);
    EXPECT_TRUE(fs::is_directory(folder / "EMPTY"));
    EXPECT_TRUE(fs::is_empty(folder / "EMPTY"));
    EXPECT_EQ(FolderNames(folder / "DOCS"), (std::vector<std::string>{"A.TXT", "SUB"}));

    // FAT stamps carry no time zone, so the expected moment is built as local time and the test
    // holds in whatever zone it runs.
    const QDateTime stamped(QDate(2024, 3, 5), QTime(14, 30, 10), Qt::LocalTime);
    EXPECT_EQ(ModificationTime(folder / "DOCS" / "A.TXT"), time_t(stamped.toSecsSinceEpoch()));
}

TEST(DragExport, RendersOnceAndAnswersLaterRequestsWithTheSameUrls) {
    SampleTree tree;
    const auto source = MakeSource(tree.Selection());
    ASSERT_NE(source, nullptr);
    const fs::path exportRoot = CDragExportRoot::Instance()->Path().toStdString();
    // A count taken beforehand, because other tests may have left folders under the shared root.
    const size_t foldersBefore = FolderNames(exportRoot).size();

    const QByteArray first = source->data(QStringLiteral("text/uri-list"));
    ASSERT_FALSE(first.isEmpty());
    const std::vector<fs::path> paths = LocalPaths(source->urls());
    ASSERT_EQ(paths.size(), 3u);
    // The deleted file serves as a probe: a second export to the same place would bring it back,
    // and one to a new place would change the URLs or the folder count.
    fs::remove(paths[2]);

    EXPECT_EQ(source->data(QStringLiteral("text/uri-list")), first);
    // The URLs are answered from the first rendering, even though one of the files they name is
    // gone by now.
    EXPECT_EQ(LocalPaths(source->urls()), paths);
    EXPECT_FALSE(fs::exists(paths[2])) << "a second request must not export again";
    EXPECT_EQ(FolderNames(exportRoot).size(), foldersBefore + 1);
}

TEST(DragExport, WritesWhatWasSelectedEvenAfterTheTreeIsGone) {
    // On the heap, so the tree can be destroyed before the export happens.
    auto tree = std::make_unique<SampleTree>();
    const std::vector<uint8_t> original = tree->a.data;
    const auto source = MakeSource(tree->Selection());
    ASSERT_NE(source, nullptr);

    // The entries are changed before they are freed, because freed memory might still show the old
    // bytes. Only a source that took its own copy of names and data at creation can deliver the
    // original.
    tree->a.data.assign(3, 0xEE);
    tree->docs.shortName = u"RENAMED";
    tree.reset();

    const std::vector<fs::path> paths = LocalPaths(source->urls());
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0].filename(), "DOCS");
    EXPECT_EQ(readWholeFile(paths[0] / "A.TXT"), original);
}

TEST(DragExport, EachDragGetsItsOwnFolder) {
    SampleTree tree;
    // The same entry twice gives the same file name, so in a common folder the second drag would
    // overwrite or clash with the first.
    const auto first = MakeSource({&tree.top});
    const auto second = MakeSource({&tree.top});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::vector<fs::path> one = LocalPaths(first->urls());
    const std::vector<fs::path> two = LocalPaths(second->urls());
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_NE(one[0].parent_path(), two[0].parent_path());
}

TEST(DragExport, NamesThatWouldLeaveTheFolderStayInside) {
    DiskEntry root;
    // Used unchanged, this name would resolve to the export root, one level above the folder of
    // the drag.
    DiskEntry& dots = addFileEntry(root, u"..", patternBytes(4));
    const auto source = MakeSource({&dots});
    ASSERT_NE(source, nullptr);
    const std::vector<fs::path> paths = LocalPaths(source->urls());
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].filename(), "_");
    EXPECT_EQ(readWholeFile(paths[0]), dots.data);
    // Two levels up from the file must be the root: one for the drag's folder, one for the root
    // itself.
    EXPECT_EQ(paths[0].parent_path().parent_path(),
              fs::path(CDragExportRoot::Instance()->Path().toStdString()));
}

TEST(DragExportRoot, IsAPrivateFolderNamedAfterTheProcessAndGoesWithItsOwner) {
    const TempDir parent;
    QString path;
    {
        // Lives only to the end of the inner block, where its destructor has to remove the folder.
        // The path is kept outside to look for it afterwards.
        const CDragExportRoot root(QString::fromStdString(parent.path().string()));
        path = root.Path();
        ASSERT_FALSE(path.isEmpty());
        const fs::path folder = path.toStdString();
        EXPECT_EQ(folder.parent_path(), parent.path());
        // rfind() with position 0 can match only at the start, so 0 means the name begins with
        // this prefix. What follows the last dash is left open.
        EXPECT_EQ(
            folder.filename().string().rfind("kestrine-drag-" + std::to_string(getpid()) + "-", 0),
            0u)
            << folder;
        EXPECT_EQ(ModeOf(folder), 0700u);

        const QString exportFolder = root.NewExportFolder();
        ASSERT_FALSE(exportFolder.isEmpty());
        EXPECT_EQ(fs::path(exportFolder.toStdString()).parent_path(), folder);
        EXPECT_EQ(ModeOf(exportFolder.toStdString()), 0700u);
        // A file left behind makes the removal prove itself on a folder with content. It is
        // declared after the root and so is closed before the root's destructor runs.
        QFile file(QDir(exportFolder).filePath(QStringLiteral("X.TXT")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(fs::exists(path.toStdString()));
}

struct StaleFolderRow {
    const char* name;
    const char* folderName; // PID stands for this process's id
    bool isLink;
    bool removed;
};

void PrintTo(const StaleFolderRow& row, std::ostream* out) {
    *out << row.name;
}

class StaleExportFolders : public testing::TestWithParam<StaleFolderRow> {};

// Removal needs all of it: the program's prefix, a number, a dash behind the number, no process
// with that id, and a real folder. A name that misses one of these is left alone, since it may
// belong to somebody else or to a drag still in use. Process 1 stands for another process that is
// running.
TEST_P(StaleExportFolders, AreRemovedOnlyWhenTheirProcessIsGone) {
    const StaleFolderRow& row = GetParam();
    const TempDir parent;
    std::string name = row.folderName;
    // Replaces the three letters with the id known only at run time; rows without them keep their
    // name.
    if (const size_t at = name.find("PID"); at != std::string::npos)
        name.replace(at, 3, std::to_string(getpid()));
    const fs::path candidate = parent.path() / name;
    const fs::path elsewhere = parent.path() / "elsewhere";
    if (row.isLink) {
        parent.writeFile("elsewhere/KEEP.TXT", "keep");
        fs::create_directory_symlink(elsewhere, candidate);
    } else {
        // Nested content, so a removal that handles just empty folders would not be enough.
        parent.writeFile(name + "/INSIDE/FILE.TXT", "data");
    }

    CDragExportRoot::RemoveStaleFolders(QString::fromStdString(parent.path().string()));

    // symlink_status() looks at the link itself. exists() on the path would follow it and report
    // on the target instead.
    EXPECT_EQ(!fs::exists(fs::symlink_status(candidate)), row.removed);
    if (row.isLink) {
        // The target must keep its content; a recursive delete that went through the link would
        // empty it.
        EXPECT_TRUE(fs::exists(elsewhere / "KEEP.TXT"));
    }
}

// Process ids never exceed 2^22 on Linux, so 2000000000 names no process.
INSTANTIATE_TEST_SUITE_P(
    Folders, StaleExportFolders,
    testing::Values(
        StaleFolderRow{"dead_process", "kestrine-drag-2000000000-aB3dE9", false, true},
        StaleFolderRow{"this_process", "kestrine-drag-PID-aB3dE9", false, false},
        StaleFolderRow{"running_process", "kestrine-drag-1-aB3dE9", false, false},
        StaleFolderRow{"no_process_id", "kestrine-drag-abc-aB3dE9", false, false},
        StaleFolderRow{"no_dash_after_the_id", "kestrine-drag-2000000000", false, false},
        StaleFolderRow{"another_program", "other-drag-2000000000-aB3dE9", false, false},
        StaleFolderRow{"link_in_place_of_a_folder", "kestrine-drag-2000000000-link", true, false}),
    kestrine::test::RowName());

// Long names and case bits name the exported files and the descriptor items,
// down into folders; in 8.3-only mode the 8.3 names do.
TEST(DragExport, NamesFilesAsTheyAreShown) {
    DiskEntry root;
    DiskEntry& folder = addFolderEntry(root, u"MYDOCU~1");
    folder.longName = u"My Documents";
    DiskEntry& notes = addFileEntry(folder, u"NOTES~1.TXT", patternBytes(7, 3));
    notes.longName = u"Notes on the draft.txt";
    DiskEntry& lower = addFileEntry(root, u"README.TXT", patternBytes(5, 4));
    // Both bits are set, so base and extension of README.TXT are shown in lower case without any
    // long name being stored.
    lower.caseBits = kestrine::kLowerCaseBase | kestrine::kLowerCaseExtension;

    const auto shown = MakeSource({&folder, &lower});
    ASSERT_NE(shown, nullptr);
    // Two items for a folder and a file: the folder has none of its own here and appears only as
    // the front part of the path of the file within it. Item paths use a backslash, while the
    // exported files lie in real subfolders.
    ASSERT_EQ(shown->Items().size(), 2u);
    EXPECT_TRUE(shown->Items()[0].path == u"My Documents\\Notes on the draft.txt");
    EXPECT_TRUE(shown->Items()[1].path == u"readme.txt");
    const std::vector<fs::path> paths = LocalPaths(shown->urls());
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].filename(), "My Documents");
    EXPECT_EQ(paths[1].filename(), "readme.txt");
    EXPECT_EQ(readWholeFile(paths[0] / "Notes on the draft.txt"), notes.data);

    kestrine::NamingOptions shortOnly;
    // Turning long names off also turns off the case bits, which is why the second file is
    // expected as README.TXT again.
    shortOnly.longNames = false;
    const auto dos = std::unique_ptr<CImgDataSource>(
        CImgDataSource::CreateMimeData(std::vector<const DiskEntry*>{&folder, &lower}, shortOnly));
    ASSERT_NE(dos, nullptr);
    const std::vector<fs::path> dosPaths = LocalPaths(dos->urls());
    ASSERT_EQ(dosPaths.size(), 2u);
    EXPECT_EQ(dosPaths[0].filename(), "MYDOCU~1");
    EXPECT_EQ(dosPaths[1].filename(), "README.TXT");
    EXPECT_EQ(readWholeFile(dosPaths[0] / "NOTES~1.TXT"), notes.data);
}

// A file of a FAT16 volume stays on its medium; a drag reads it from there,
// even after the image it came from is gone.
TEST(DragExport, ReadsFilesThatStayOnTheMedium) {
    if (!kestrine::test::haveProgram("mkfs.fat") || !kestrine::test::haveProgram("mcopy"))
        GTEST_SKIP() << "mkfs.fat or mcopy is not installed";
    TempDir dir;
    const fs::path image = dir / "disk.img";
    { std::ofstream(image).close(); }
    // resize_file() needs an existing file, hence the empty one created first. The result is 16
    // MiB of zeros for mkfs.fat to format.
    fs::resize_file(image, 16 << 20);
    ASSERT_EQ(kestrine::test::runCommand({"mkfs.fat", "-F", "16", image.string()}).exitCode, 0);
    // FAT16 clusters hold at most 64 KiB, so 200000 bytes need at least four of them and the read
    // has to follow a chain of clusters.
    const std::vector<uint8_t> bytes = patternBytes(200000, 3);
    const fs::path host = dir.writeFile("BIG.BIN", bytes);
    // The "::" names the root folder of the image. The variable makes mtools skip its sanity
    // checks on the disk's geometry.
    ASSERT_EQ(kestrine::test::runCommand({"mcopy", "-i", image.string(), host.string(), "::"}, {},
                                         {"MTOOLS_SKIP_CHECK=1"})
                  .exitCode,
              0);
    // Declared outside the block so that it outlives the disk image, and after the temporary
    // folder so that the image file exists for as long as the source does.
    std::unique_ptr<CImgDataSource> source;
    {
        kestrine::DiskImage disk;
        std::u16string message;
        ASSERT_TRUE(kestrine::load(disk, dir.u16("disk.img"), message));
        ASSERT_EQ(disk.root.children.size(), 1u);
        // Guards the purpose of the test: with the data already loaded into the entry, the export
        // would not need the medium at all.
        ASSERT_TRUE(disk.root.children[0]->dataOnMedium);
        // The entry itself holds no data to copy, so the source also gets the means to read the
        // file from fileSourceOf(disk). The empty braces leave the naming options at their
        // defaults.
        source.reset(CImgDataSource::CreateMimeData(
            std::vector<const DiskEntry*>{disk.root.children[0].get()}, {},
            kestrine::fileSourceOf(disk)));
    }
    ASSERT_NE(source, nullptr);
    // By now the disk and its entries are destroyed, and the bytes are read from the image file
    // during this call.
    const std::vector<fs::path> paths = LocalPaths(source->urls());
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(readWholeFile(paths[0]), bytes);
}
