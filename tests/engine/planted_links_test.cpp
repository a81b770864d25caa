// Extraction into a folder where someone planted links (or hard links) in the
// way: nothing outside the target folder may change, whatever the link points at.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "engine/fat/disk_image.h"
#include "engine/host/extraction.h"
#include "support/entry_tree.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;
using test::addFileEntry;
using test::addFolderEntry;
using test::u8;

// Everything below `root` except the folder `skip`: relative path to contents
// ("<dir>" for folders, "-> target" for links).
std::map<std::string, std::string> snapshot(const fs::path& root, const fs::path& skip) {
    // The map sorts by path, so two snapshots compare equal whatever order the directory is listed
    // in.
    std::map<std::string, std::string> items;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& path = it->path();
        if (path == skip) {
            // The continue leaves out only the folder itself; without this call the iterator would
            // still go down into it.
            it.disable_recursion_pending();
            continue;
        }
        const std::string name = fs::relative(path, root).string();
        // Has to come before the folder test, because is_directory() follows links and would
        // record a link to a folder as a plain folder.
        if (it->is_symlink())
            items[name] = "-> " + fs::read_symlink(path).string();
        else if (it->is_directory())
            items[name] = "<dir>";
        else {
            auto bytes = test::readWholeFile(path);
            items[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return items;
}

struct PlantedLink {
    const char* name;
    std::function<void(const fs::path& top)> plant; // top holds out/ and outside/
    const char* refused; // the item named in "%s is a link; not followed", or "" for success
};

// gtest finds this function through the argument's namespace and prints the row's name instead of
// its raw bytes.
void PrintTo(const PlantedLink& row, std::ostream* out) {
    *out << row.name;
}

class PlantedLinks : public testing::TestWithParam<PlantedLink> {
protected:
    void SetUp() override {
        fs::create_directories(dir / "out");
        dir.writeFile("outside/victim.txt", "victim");
        // Bears the name of a folder in the image, so extraction through a link to it would add
        // A.TXT beside keep.txt and change the snapshot.
        dir.writeFile("outside/DOCS/keep.txt", "keep");
        DiskEntry& docs = addFolderEntry(image.root, u"DOCS");
        addFileEntry(docs, u"A.TXT", 10);
        DiskEntry& sub = addFolderEntry(docs, u"SUB");
        addFileEntry(sub, u"B.TXT", 20);
        addFileEntry(image.root, u"README.TXT", 30);
    }
    test::TempDir dir;
    DiskImage image;
    std::u16string message;
};

TEST_P(PlantedLinks, NothingOutsideTheTargetChanges) {
    const PlantedLink& row = GetParam();
    row.plant(dir.path());
    // Taken after planting, so the links' own setup does not count as a change. The target folder
    // is left out because extraction may write there.
    const auto before = snapshot(dir.path(), dir / "out");

    bool ok = true;
    for (const auto& entry : image.root.children) {
        ok = extractEntry(*entry, dir.u16("out"), message);
        // Stops at the first failure, so that message still speaks of the refused item.
        if (!ok)
            break;
    }

    // Checked for refused and successful rows alike: a refusal that comes after something was
    // written through the link still fails.
    EXPECT_EQ(snapshot(dir.path(), dir / "out"), before);
    if (*row.refused) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(message, dir.u16(row.refused) + u" is a link; not followed");
        // is_symlink() looks at the link itself, so this holds for dangling links too.
        EXPECT_TRUE(fs::is_symlink(dir / row.refused)) << "the link itself stays";
    } else {
        EXPECT_TRUE(ok) << u8(message);
    }
}

// The target is stored as given, and a relative one counts from the folder that holds the link:
// from out/, "../outside" reaches the folder beside it.
void link(const char* target, const fs::path& at) {
    fs::create_symlink(target, at);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedLinks,
    testing::Values(
        PlantedLink{
            "file_link",
            [](const fs::path& top) { link("../outside/victim.txt", top / "out/README.TXT"); },
            "out/README.TXT"},
        PlantedLink{"absolute_file_link",
                    [](const fs::path& top) {
                        // The joined path is a temporary that lives until the call ends, so its
                        // c_str() stays valid for as long as link() needs it.
                        link((top / "outside/victim.txt").c_str(), top / "out/README.TXT");
                    },
                    "out/README.TXT"},
        PlantedLink{"folder_link",
                    [](const fs::path& top) { link("../outside/DOCS", top / "out/DOCS"); },
                    "out/DOCS"},
        PlantedLink{
            "dangling_link",
            [](const fs::path& top) { link("../outside/created.txt", top / "out/README.TXT"); },
            "out/README.TXT"},
        PlantedLink{"dangling_folder_link",
                    [](const fs::path& top) { link("../outside/NEWDIR", top / "out/DOCS"); },
                    "out/DOCS"},
        PlantedLink{"link_to_an_ancestor",
                    [](const fs::path& top) { link("..", top / "out/DOCS"); }, "out/DOCS"},
        PlantedLink{"link_to_itself", [](const fs::path& top) { link(".", top / "out/DOCS"); },
                    "out/DOCS"},
        PlantedLink{"link_deeper_down",
                    [](const fs::path& top) {
                        // DOCS is a real folder here and may be entered. The link waits one level
                        // below, so checking only the top of the path would miss it.
                        fs::create_directories(top / "out/DOCS");
                        link("../../outside", top / "out/DOCS/SUB");
                    },
                    "out/DOCS/SUB"},
        PlantedLink{"hard_link_is_replaced_not_written_into",
                    [](const fs::path& top) {
                        // Both names stand for the same file, so writing into README.TXT would
                        // change victim.txt. Success with an unchanged snapshot means the name was
                        // given to a new file.
                        fs::create_hard_link(top / "outside/victim.txt", top / "out/README.TXT");
                    },
                    ""}),
    test::RowName());

TEST(ExtractionTarget, TheChosenFolderMayItselfBeALink) {
    test::TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directory_symlink("real", dir / "chosen");
    DiskImage image;
    DiskEntry& docs = addFolderEntry(image.root, u"DOCS");
    DiskEntry& a = addFileEntry(docs, u"A.TXT", 10);
    std::u16string message;
    ASSERT_TRUE(extractEntry(docs, dir.u16("chosen"), message)) << u8(message);
    // Read by way of real/, which shows that the file arrived in the folder behind the link and
    // that the link was not replaced by a new folder.
    EXPECT_EQ(test::readWholeFile(dir / "real/DOCS/A.TXT"), a.data);
}

// Opening a FIFO for writing normally blocks until a reader opens it, so a careless open would
// hang the test instead of failing it.
TEST(ExtractionTarget, AFifoInTheWayFailsWithoutWaiting) {
    test::TempDir dir;
    // Mode 0600 lets the owner read and write, so the refusal has to come from the file's kind and
    // not from its permissions.
    ASSERT_EQ(::mkfifo((dir / "A.TXT").c_str(), 0600), 0);
    DiskImage image;
    DiskEntry& a = addFileEntry(image.root, u"A.TXT", 10);
    std::u16string message;
    EXPECT_FALSE(extractEntry(a, dir.u16(), message));
    EXPECT_EQ(message, dir.u16("A.TXT") + u" is not a regular file; not replaced");
}

} // namespace
} // namespace kestrine
