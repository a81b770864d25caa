// Which file an extraction is at, from the bytes written so far: files in the
// order the extraction writes them (depth first, in directory order), empty
// files passed over, and the size of the next file for one the user skips.
#include "ui/ExtractionItems.h"

#include "engine/fat/disk_image.h"
#include "support/entry_tree.h"
#include "support/row_name.h"

#include <gtest/gtest.h>

#include <vector>

using kestrine::DiskEntry;
using kestrine::test::addFileEntry;
using kestrine::test::addFolderEntry;

namespace {

struct Row {
    const char* name;
    uint64_t done;
    const char* file;  // At(done)
    uint64_t nextSize; // SizeOfNext(done)
};

// A.TXT (100), DIR\EMPTY.TXT (0), DIR\B.TXT (50), C.TXT (10).
class ExtractionItemsTest : public testing::TestWithParam<Row> {
protected:
    ExtractionItemsTest() {
        root.isFolder = true;
        selected.push_back(&addFileEntry(root, u"A.TXT", 100));
        DiskEntry& folder = addFolderEntry(root, u"DIR");
        addFileEntry(folder, u"EMPTY.TXT", 0);
        addFileEntry(folder, u"B.TXT", 50);
        selected.push_back(&folder);
        selected.push_back(&addFileEntry(root, u"C.TXT", 10));
    }

    DiskEntry root;
    std::vector<const DiskEntry*> selected;
    kestrine::NamingOptions naming;
};

TEST_P(ExtractionItemsTest, namesTheFileAtTheBytesDone) {
    const ExtractionItems items(selected, naming);
    EXPECT_EQ(items.At(GetParam().done), QString::fromLatin1(GetParam().file));
    EXPECT_EQ(items.SizeOfNext(GetParam().done), GetParam().nextSize);
}

INSTANTIATE_TEST_SUITE_P(Rows, ExtractionItemsTest,
                         testing::Values(Row{"nothing_written_yet", 0, "\\A.TXT", 100},
                                         Row{"inside_the_first_file", 40, "\\A.TXT", 100},
                                         Row{"first_file_just_complete", 100, "\\A.TXT", 50},
                                         Row{"empty_file_passed_over", 101, "\\DIR\\B.TXT", 50},
                                         Row{"last_file_complete", 160, "\\C.TXT", 0},
                                         Row{"past_the_end_stays_on_the_last", 500, "\\C.TXT", 0}),
                         kestrine::test::RowName());

TEST(ExtractionItems, namesNothingWithoutFiles) {
    DiskEntry folder;
    folder.isFolder = true;
    const std::vector<const DiskEntry*> selected{&folder};
    const ExtractionItems items(selected, kestrine::NamingOptions());
    EXPECT_EQ(items.At(0), QString());
    EXPECT_EQ(items.SizeOfNext(0), 0u);
}

} // namespace
