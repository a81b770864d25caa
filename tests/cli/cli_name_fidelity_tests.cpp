// Names and texts kept as they are, or said when they are not: 8.3 names with
// a space inside, our own boot text, names the host gives that a disk cannot
// hold as they are, DOS device names, code-page letters in 8.3 names, and
// renames to the name an entry already has. Checked against fsck.fat and mtools.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "cli/cli_harness.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

namespace fs = std::filesystem;

// Runs kestrine-cli and the peer tools in turn on one image in a temporary folder and compares
// what each says of the names, the notices and the raw bytes. SetUp formats the image with the
// peers, so a test starts from a disk that kestrine-cli did not make; tests of our own boot
// program replace it first with `new --force`. The helpers read the image file afresh at each
// call, so a copy of its bytes taken before a command can be held against the bytes after it. The
// two table suites derive from the fixture and take a command or a list of host files from their
// rows.
class CliNameFidelity : public testing::Test {
protected:
    // A skip or a failed ASSERT here keeps the test body from running, so no test works on an
    // image that was not made.
    void SetUp() override {
        if (!havePeerTools())
            GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
        ASSERT_EQ(makePeerImage(image(), peerGeometries().front(), "").exitCode, 0);
    }

    fs::path image() const { return dir / "disk.img"; }
    std::string img() const { return image().string(); }
    std::string host(const std::string& relative) const { return (dir / relative).string(); }

    // Copies host files, given relative to the temporary folder, into the root of the image; `::/`
    // must come last because mcopy takes its last argument as the target. The ASSERT leaves only
    // this helper: after a failed copy the calling test is marked failed but goes on.
    void mcopy(const std::vector<std::string>& relativePaths) const {
        std::vector<std::string> args{"mcopy", "-i", img()};
        for (const std::string& path : relativePaths)
            args.push_back(host(path));
        args.push_back("::/");
        CommandResult copied = runMtools(args);
        ASSERT_EQ(copied.exitCode, 0) << copied.err;
    }

    // Compares the list of problems with an empty one instead of testing for emptiness, so a
    // failure prints the problems themselves. The exit code is not looked at here.
    void expectFsckClean() const {
        CommandResult fsck = checkWithFsck(image());
        EXPECT_EQ(fsckProblems(fsck), std::vector<std::string>{}) << fsck.out << fsck.err;
    }

    // The 8.3 name columns of plain mdir ("SP ACE   TXT"), which show inner
    // spaces as they are, one per entry of the root in directory order.
    std::vector<std::string> mdirNames() const {
        CommandResult mdir = runMtools({"mdir", "-i", img(), "::/"});
        EXPECT_EQ(mdir.exitCode, 0) << mdir.err;
        std::vector<std::string> names;
        for (const std::string& line : splitLines(mdir.out)) {
            // Headings and totals start with a blank or with "Directory for"; what is left is
            // entries. The 12 columns are eight for the name, one blank and three for the
            // extension, so "SP ACE" gets two blanks of padding and one between before "TXT".
            if (line.size() > 12 && line[0] != ' ' && line.rfind("Directory for", 0) != 0)
                names.push_back(line.substr(0, 12));
        }
        return names;
    }

    std::string imageBytes() const { return fileText(image()); }

    TempDir dir;
};

TEST_F(CliNameFidelity, AnEightThreeNameWithASpaceInsideIsOneName) {
    dir.writeFile("SPQACE.TXT", "first\n");
    dir.writeFile("SPQBCD.TXT", "second\n");
    mcopy({"SPQACE.TXT", "SPQBCD.TXT"});
    // mtools makes no such name; the bytes are legal and fsck.fat takes them.
    std::string bytes = imageBytes();
    // Both spellings are the 11 bytes of a directory entry, eight for the name and three for the
    // extension without a dot. The Q holds the place of the space, so the replacement has the same
    // length and nothing after it in the image moves. Were a name not found, replace would throw
    // on npos and the test would fail.
    for (auto [from, to] :
         {std::pair{"SPQACE  TXT", "SP ACE  TXT"}, {"SPQBCD  TXT", "SP BCD  TXT"}})
        bytes.replace(bytes.find(from), 11, to);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before fsck.fat opens it.
    std::ofstream(image(), std::ios::binary) << bytes;
    expectFsckClean();

    CommandResult list = runCli({"list", img()});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::string> lines = splitLines(list.out);
    ASSERT_EQ(lines.size(), 2u) << list.out;
    // The path is the last tab-separated column, so the text after the last tab is the whole name
    // even with a space in it.
    EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1), "\\SP ACE.TXT");
    EXPECT_EQ(lines[1].substr(lines[1].rfind('\t') + 1), "\\SP BCD.TXT");

    // Adding a further file makes our code rewrite the directory that holds the two odd names;
    // both must come through it unchanged and in their places.
    dir.writeFile("other.txt", "other\n");
    ASSERT_EQ(runCli({"add", img(), host("other.txt")}).exitCode, 0);
    expectFsckClean();
    EXPECT_EQ(mdirNames(),
              (std::vector<std::string>{"SP ACE   TXT", "SP BCD   TXT", "other    txt"}));
    // The second name is asked for in lower case and must still match; the file on the host gets
    // the name as the disk has it.
    CommandResult extract =
        runCli({"extract", img(), "SP ACE.TXT", "sp bcd.txt", "--to", host("out")});
    ASSERT_EQ(extract.exitCode, 0) << extract.err;
    EXPECT_EQ(fileText(dir / "out/SP ACE.TXT"), "first\n");
    EXPECT_EQ(fileText(dir / "out/SP BCD.TXT"), "second\n");
}

TEST_F(CliNameFidelity, OurBootTextReadsBackAndSurvivesConvert) {
    // SetUp already left a file at this path, so `new` needs --force to put our own image there.
    ASSERT_EQ(runCli({"new", img(), "--force"}).exitCode, 0);
    CommandResult set = runCli({"boot", img(), "--text", "Disk 2 of 3\n\nOK\nPress any key"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.err, "");
    // The text is given without a final line break; the one at the end here comes from the
    // printing. The blank line in the middle must survive.
    const std::string shown = "text:\nDisk 2 of 3\n\nOK\nPress any key\n";
    CommandResult boot = runCli({"boot", img()});
    EXPECT_NE(boot.out.find(shown), std::string::npos) << boot.out;

    const std::string converted = host("720.img");
    ASSERT_EQ(runCli({"convert", img(), "--format", "720", "-o", converted}).exitCode, 0);
    EXPECT_NE(runCli({"boot", converted}).out.find(shown), std::string::npos);
    // The range starts after the fields that describe the disk, which differ between the two
    // formats, and ends at byte 88 + 422 = 510, just before the two signature bytes of the sector.
    EXPECT_EQ(fileText(converted).substr(88, 422), imageBytes().substr(88, 422))
        << "the boot message bytes are the same";
    CommandResult fsck = checkWithFsck(converted);
    EXPECT_EQ(fsckProblems(fsck), std::vector<std::string>{}) << fsck.out;

    const std::string before = imageBytes();
    // Setting the text that is already there must leave every byte of the image as it was.
    CommandResult same = runCli({"boot", img(), "--text", "Disk 2 of 3\n\nOK\nPress any key"});
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_EQ(imageBytes(), before) << "the same text is no change";
}

struct TextNoticeRow {
    const char* name;
    std::vector<std::string> args; // after the image
    // Without the program's prefix and the line break, which the test adds.
    std::string notice;
};

// The fixture already is a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class CliTextNotices : public CliNameFidelity, public testing::WithParamInterface<TextNoticeRow> {};

TEST_P(CliTextNotices, SayWhatWasCutOrReplaced) {
    // Our own boot program: a new boot text replaces nothing foreign.
    ASSERT_EQ(runCli({"new", img(), "--force"}).exitCode, 0);
    std::vector<std::string> args = GetParam().args;
    // The command word stays first and the image goes right after it: {"label", "abcdefghijklm"}
    // becomes label IMAGE abcdefghijklm.
    args.insert(args.begin() + 1, img());
    CommandResult result = runCli(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Compares the whole of stderr, so a second notice or a missing one fails too. The exit code
    // stays 0 because a text that was cut is still stored.
    EXPECT_EQ(result.err, "kestrine-cli: " + GetParam().notice + "\n");
    expectFsckClean();
}

// The label of 13 letters loses its last two and is stored in capitals. In the OEM row the two
// UTF-8 bytes of one letter become a single underscore, not two; its literal is split because B
// and C are hex digits and would be read as part of \x84.
INSTANTIATE_TEST_SUITE_P(
    Table, CliTextNotices,
    testing::Values(
        TextNoticeRow{"label_cut",
                      {"label", "abcdefghijklm"},
                      "The label holds at most 11 characters; stored as ABCDEFGHIJK"},
        TextNoticeRow{
            "oem_accent",
            {"boot", "--oem",
             "\xC3\x84"
             "BC"},
            "The OEM string holds at most 8 characters of printable ASCII; stored as _BC"},
        TextNoticeRow{"boot_text_accent",
                      {"boot", "--text", "Caf\xC3\xA9"},
                      "The boot text holds only printable ASCII characters; \xC3\xA9 stored as ?"},
        TextNoticeRow{"boot_text_too_long",
                      {"boot", "--text", std::string(430, 'x')},
                      "The boot text holds at most 421 bytes; it was cut to 421"}),
    RowName());

struct AddRow {
    const char* name;
    std::vector<std::string> hostFiles; // created under in/ and added in this order
    // Adds --dos-names to the command, so that just an 8.3 name is stored.
    bool dosNames;
    // In the order they are printed; an empty list means that stderr must be empty.
    std::vector<std::string> notices;
    std::vector<std::string> mtools; // mdir -/ -b, sorted
};

// Lets GoogleTest show the row by its name in messages instead of dumping its bytes.
void PrintTo(const AddRow& row, std::ostream* out) {
    *out << row.name;
}

class CliAddNotices : public CliNameFidelity, public testing::WithParamInterface<AddRow> {};

TEST_P(CliAddNotices, SayEveryNameStoredOtherwiseThanTheHostHadIt) {
    const AddRow& row = GetParam();
    // Comes from another host folder and goes in first, so the root already holds README.TXT when
    // the row's files arrive. That is why this name stands in the expected tree of each row.
    dir.writeFile("first/README.TXT", "first");
    ASSERT_EQ(runCli({"add", img(), host("first/README.TXT")}).exitCode, 0);
    std::vector<std::string> args{"add", img()};
    // Each file holds its own name as its content.
    for (const std::string& name : row.hostFiles)
        args.push_back(dir.writeFile("in/" + name, name).string());
    if (row.dosNames)
        args.push_back("--dos-names");
    CommandResult added = runCli(args);
    ASSERT_EQ(added.exitCode, 0) << added.err;
    std::string notices;
    for (const std::string& notice : row.notices)
        notices += "kestrine-cli: " + notice + "\n";
    EXPECT_EQ(added.err, notices);
    expectFsckClean();
    EXPECT_EQ(mtoolsTree(img()), row.mtools);
}

// A notice is due when the stored name differs by more than case: "Mixed.Txt" gives none, and
// neither does "été.txt" stored as "ÉTÉ.TXT". With --dos-names the spaces go and eight letters
// stay, so "Long File Name.txt" becomes LONGFILE.TXT without a tail. The expected trees are in
// byte order, capitals before small letters and accented letters last.
INSTANTIATE_TEST_SUITE_P(
    Table, CliAddNotices,
    testing::Values(AddRow{"taken_name",
                           {"README.TXT"},
                           false,
                           {"README.TXT is already taken; stored as README~1.TXT"},
                           {"README.TXT", "README~1.TXT"}},
                    AddRow{"replaced_character",
                           {"caf\xC3\xA9:menu.txt"},
                           false,
                           {"caf\xC3\xA9:menu.txt stored as caf\xC3\xA9_menu.txt"},
                           {"README.TXT", "caf\xC3\xA9_menu.txt"}},
                    AddRow{"trailing_dot_and_space",
                           {"trailing dot. "},
                           false,
                           {"trailing dot.  stored as trailing dot"},
                           {"README.TXT", "trailing dot"}},
                    AddRow{"case_only_is_no_change",
                           {"readme2.txt", "Mixed.Txt"},
                           false,
                           {},
                           {"Mixed.Txt", "README.TXT", "readme2.txt"}},
                    AddRow{"device_name_keeps_its_text",
                           {"NUL.TXT", "con"},
                           false,
                           {},
                           {"NUL.TXT", "README.TXT", "con"}},
                    AddRow{"dos_names_shortened",
                           {"Long File Name.txt"},
                           true,
                           {"Long File Name.txt stored as LONGFILE.TXT"},
                           {"LONGFILE.TXT", "README.TXT"}},
                    AddRow{"dos_names_keep_code_page_letters",
                           {"\xC3\xA9t\xC3\xA9.txt"},
                           true,
                           {},
                           {"README.TXT", "\xC3\x89T\xC3\x89.TXT"}}),
    RowName());

// DOS takes NUL.TXT for the device whatever its extension, so the 8.3 alias gets a tail while the
// long name keeps the text. With --dos-names there is no long name to keep it, and the command is
// refused.
TEST_F(CliNameFidelity, DeviceNamesHaveATailedAliasOrAreRefused) {
    dir.writeFile("NUL.TXT", "nul");
    CommandResult added = runCli({"add", img(), host("NUL.TXT")});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    auto rows = nlohmann::json::parse(runCli({"list", img(), "--json"}).out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("name"), "NUL.TXT");
    EXPECT_EQ(rows[0].at("shortName"), "NUL~1.TXT");
    CommandResult typed = runMtools({"mtype", "-i", img(), "::NUL~1.TXT"});
    EXPECT_EQ(typed.out, "nul");

    // Taken after the successful add; the one comparison at the end covers both refused commands.
    const std::string before = imageBytes();
    dir.writeFile("aux", "aux");
    CommandResult refused = runCli({"add", img(), host("aux"), "--dos-names"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(
        refused.err,
        "kestrine-cli: AUX is the name of a DOS device and cannot be stored as an 8.3 name\n");
    CommandResult mkdir = runCli({"mkdir", img(), "COM1", "--dos-names"});
    EXPECT_EQ(mkdir.exitCode, 1);
    EXPECT_EQ(imageBytes(), before);
}

TEST_F(CliNameFidelity, CodePageLettersAreStoredAsTheirBytesInBothModes) {
    dir.writeFile("\xC3\x89T\xC3\x89.TXT", "summer");
    ASSERT_EQ(runCli({"add", img(), host("\xC3\x89T\xC3\x89.TXT"), "--dos-names"}).exitCode, 0);
    // The 11 bytes of the entry: three for the name, five blanks of padding and the extension.
    EXPECT_NE(imageBytes().find("\x90T\x90     TXT"), std::string::npos)
        << "\xC3\x89 is 0x90 in code page 437";
    dir.writeFile("sub/\xC3\xA9t\xC3\xA9.txt", "lower");
    // The folder must exist before the add names it with --to. It also keeps the two files apart,
    // as both have the alias ÉTÉ.TXT and in one folder the second would find it taken.
    ASSERT_EQ(runCli({"mkdir", img(), "Sub"}).exitCode, 0);
    ASSERT_EQ(runCli({"add", img(), host("sub/\xC3\xA9t\xC3\xA9.txt"), "--to", "Sub"}).exitCode, 0);
    auto rows = nlohmann::json::parse(runCli({"list", img(), "Sub", "--json"}).out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("name"), "\xC3\xA9t\xC3\xA9.txt");
    EXPECT_EQ(rows[0].at("shortName"), "\xC3\x89T\xC3\x89.TXT") << "the alias keeps the letters";
    expectFsckClean();
    EXPECT_EQ(mtoolsTree(img()), (std::vector<std::string>{"Sub/", "Sub/\xC3\xA9t\xC3\xA9.txt",
                                                           "\xC3\x89T\xC3\x89.TXT"}));
}

TEST_F(CliNameFidelity, RenamingToTheSameNameWritesNothing) {
    dir.writeFile("Long File Name Document.txt", "doc");
    mcopy({"Long File Name Document.txt"});
    CommandResult before = runCli({"list", img(), "--json"});
    ASSERT_EQ(nlohmann::json::parse(before.out)[0].at("shortName"), "LONGFI~1.TXT");
    const std::string bytes = imageBytes();
    // --codepage takes a value and --dos-names does not, hence the extra argument below. Under
    // --dos-names the long name must stay as well, since a rename to the same name changes
    // nothing.
    for (const char* flag : {"--codepage", "--dos-names"}) {
        std::vector<std::string> args{"rename", img(), "Long File Name Document.txt",
                                      "Long File Name Document.txt", flag};
        if (std::string(flag) == "--codepage")
            args.push_back("437");
        CommandResult renamed = runCli(args);
        ASSERT_EQ(renamed.exitCode, 0) << renamed.err;
        EXPECT_EQ(renamed.err, "");
        EXPECT_EQ(imageBytes(), bytes) << flag;
    }
    // Here both names are the alias. The output shows the alias, yet the entry keeps its long
    // name, as the tree below confirms.
    CommandResult alias = runCli({"rename", img(), "LONGFI~1.TXT", "LONGFI~1.TXT", "--dos-names"});
    EXPECT_EQ(alias.out, "\\LONGFI~1.TXT\n");
    EXPECT_EQ(imageBytes(), bytes);
    EXPECT_EQ(mtoolsTree(img()), std::vector<std::string>{"Long File Name Document.txt"});
}

TEST_F(CliNameFidelity, BlankNamesAreRefusedAndADotFolderKeepsItsName) {
    dir.writeFile("x.txt", "x");
    dir.writeFile("src/inner.txt", "inner");
    ASSERT_EQ(runCli({"add", img(), host("x.txt")}).exitCode, 0);
    const std::string before = imageBytes();
    // The entry to rename exists, so each refusal is about the new name: one of blanks only, or of
    // one, two or three dots.
    for (const char* name : {"   ", ".", "..", "..."}) {
        CommandResult refused = runCli({"rename", img(), "x.txt", name});
        EXPECT_EQ(refused.exitCode, 1) << name;
        EXPECT_EQ(refused.err, std::string("kestrine-cli: ") + name + " is not a valid name\n");
    }
    EXPECT_EQ(imageBytes(), before);
    // The path ends in a dot, but the folder must be stored under its real name, src, with its
    // content and without a notice.
    CommandResult added = runCli({"add", img(), host("src/.")});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.out, "\\src\n");
    EXPECT_EQ(added.err, "");
    expectFsckClean();
    EXPECT_EQ(mtoolsTree(img()), (std::vector<std::string>{"src/", "src/inner.txt", "x.txt"}));
}

} // namespace
} // namespace kestrine::test
