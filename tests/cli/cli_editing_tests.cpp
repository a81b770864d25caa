// new, add, mkdir, rename, rm, label and boot: what each writes, and that every
// failure leaves the image file byte for byte as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "cli/cli_harness.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

// Runs the command-line program through runCli against a real disk image in a temporary folder and
// compares exit code, both output streams and the image's bytes. SetUp gives each test its own
// fresh image labelled START, so no test depends on another. The usual path is to write host
// files, change the image with one command, then read the result back through list, extract,
// label, info or boot. Tests of refusals and of changes that alter nothing take the whole file as
// a string beforehand and compare it afterwards. The two table-driven fixtures derive from this
// one and so start from the same image.
class CliEditing : public testing::Test {
protected:
    // ASSERT rather than EXPECT, because a fatal failure here makes the framework skip the test
    // body, which would be meaningless without an image.
    void SetUp() override {
        ASSERT_EQ(runCli({"new", image().string(), "--label", "START"}).exitCode, 0);
    }
    std::filesystem::path image() const { return dir / "disk.img"; }
    std::string img() const { return image().string(); }
    std::string host(std::string_view relative) const { return (dir / relative).string(); }
    // The entries' paths as `list -R` prints them (in 8.3 names with `dosNames`).
    std::vector<std::string> paths(bool dosNames = false) const {
        // The listing goes through the program itself, so a broken list command fails the tests of
        // other commands too. The order is the one list prints, and the tests compare it as well.
        std::vector<std::string> args{"list", img(), "-R"};
        if (dosNames)
            args.push_back("--dos-names");
        std::vector<std::string> result;
        // The path is the last tab-separated column. For a line without a tab, rfind gives npos,
        // and adding 1 wraps to 0, so the whole line is kept.
        for (const std::string& line : splitLines(runCli(args).out))
            result.push_back(line.substr(line.rfind('\t') + 1));
        return result;
    }
    // The command in the 8.3-only mode, which must behave exactly as without long names.
    static std::vector<std::string> dos(std::vector<std::string> args) {
        // The switch goes last, after however many paths the command takes. The arguments were
        // passed by value, so the caller's list is unaffected.
        args.push_back("--dos-names");
        return args;
    }
    TempDir dir;
};

TEST_F(CliEditing, NewRefusesAnExistingFileUnlessForced) {
    std::string before = fileText(image());
    CommandResult refused = runCli({"new", img()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "kestrine-cli: " + img() + " already exists\n");
    EXPECT_EQ(fileText(image()), before);

    // The refusal rests on the file being there, not on its content: a file that is no image at
    // all is protected as well.
    dir.writeFile("other.bin", "not an image");
    EXPECT_EQ(runCli({"new", host("other.bin"), "--format", "360"}).exitCode, 1);
    EXPECT_EQ(fileText(dir / "other.bin"), "not an image");

    // Forcing builds a new image instead of editing the old one. The size becomes that of 1440
    // sectors of 512 bytes, 737280, and the label START is gone, so label prints just an empty
    // line.
    CommandResult forced = runCli({"new", img(), "--force", "--format", "720"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(forced.out, "");
    EXPECT_EQ(std::filesystem::file_size(image()), 737280u);
    EXPECT_EQ(runCli({"label", img()}).out, "\n");
}

TEST_F(CliEditing, NewStoresTheLabelCutAndUpperCased) {
    // A FAT label holds 11 characters. The 13 of "my disk label" are cut after "my disk lab" and
    // stored in upper case.
    ASSERT_EQ(runCli({"new", host("l.img"), "--label", "my disk label"}).exitCode, 0);
    EXPECT_EQ(runCli({"label", host("l.img")}).out, "MY DISK LAB\n");
}

TEST_F(CliEditing, NewFormatKeyIsCaseInsensitiveLikeTheTable) {
    EXPECT_EQ(runCli({"new", host("k.img"), "--format", "2880"}).exitCode, 0);
    // 5760 sectors of 512 bytes make 2949120.
    EXPECT_EQ(std::filesystem::file_size(dir / "k.img"), 2949120u);
}

TEST_F(CliEditing, AddPrintsTheTopLevelEntriesAndStoresTheContents) {
    dir.writeFile("in/readme.txt", "read me\n");
    // b.txt is created before A.txt, yet A.TXT is expected first in the image, so the result must
    // not depend on the order in which the host files were made.
    dir.writeFile("in/tree/b.txt", "bee");
    dir.writeFile("in/tree/A.txt", "ay");
    dir.writeFile("in/tree/sub/c.txt", "");
    // The trailing slash on the folder must not yield an empty name; it is still stored as TREE.
    CommandResult result = runCli(dos({"add", img(), host("in/readme.txt"), host("in/tree/")}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Only the two paths named on the command line are reported. What came in below TREE shows up
    // in the listing alone.
    EXPECT_EQ(result.out, "\\README.TXT\n\\TREE\n");
    EXPECT_EQ(paths(),
              (std::vector<std::string>{"\\README.TXT", "\\TREE", "\\TREE\\A.TXT", "\\TREE\\B.TXT",
                                        "\\TREE\\SUB", "\\TREE\\SUB\\C.TXT"}));
    // Lookup ignores case, while the extracted files take the stored upper-case names. That
    // matters on a host whose file names are case-sensitive.
    ASSERT_EQ(runCli({"extract", img(), "readme.txt", "tree\\b.txt", "--to", host("out")}).exitCode,
              0);
    EXPECT_EQ(fileText(dir / "out/README.TXT"), "read me\n");
    EXPECT_EQ(fileText(dir / "out/B.TXT"), "bee");
}

TEST_F(CliEditing, AddKeepsTheCaseAndLongNamesOfHostNames) {
    dir.writeFile("in/readme.txt", "read me\n");
    dir.writeFile("in/tree/b.txt", "bee");
    dir.writeFile("in/tree/A.txt", "ay");
    dir.writeFile("in/tree/Long File Name.txt", "long");
    CommandResult result = runCli({"add", img(), host("in/readme.txt"), host("in/tree/")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "\\readme.txt\n\\tree\n");
    // The order ignores case: comparing bytes would put "Long" before "b", since capitals sort
    // first in ASCII.
    EXPECT_EQ(paths(), (std::vector<std::string>{"\\readme.txt", "\\tree", "\\tree\\A.txt",
                                                 "\\tree\\b.txt", "\\tree\\Long File Name.txt"}));
    // The 8.3 name drops the spaces, is cut to eight characters and put in upper case: "Long File
    // Name" becomes LONGFILE. It gets no numeric tail because nothing else in the folder holds
    // that name.
    EXPECT_EQ(paths(true), (std::vector<std::string>{"\\README.TXT", "\\TREE", "\\TREE\\A.TXT",
                                                     "\\TREE\\B.TXT", "\\TREE\\LONGFILE.TXT"}));
    // Both names match, in any case; extraction writes the shown names.
    ASSERT_EQ(runCli({"extract", img(), "README.TXT", "TREE/long file name.txt",
                      "tree/longfile.txt", "--to", host("out")})
                  .exitCode,
              0);
    EXPECT_EQ(fileText(dir / "out/readme.txt"), "read me\n");
    EXPECT_EQ(fileText(dir / "out/Long File Name.txt"), "long");
    // In 8.3 mode the long spelling still finds the file, but the host file is written as
    // LONGFILE.TXT.
    ASSERT_EQ(
        runCli(dos({"extract", img(), "tree/Long File Name.txt", "--to", host("dos")})).exitCode,
        0);
    EXPECT_EQ(fileText(dir / "dos/LONGFILE.TXT"), "long");
}

TEST_F(CliEditing, AddIntoAFolderAndWithTails) {
    ASSERT_EQ(runCli({"mkdir", img(), "DOCS"}).exitCode, 0);
    dir.writeFile("a/note.txt", "1");
    dir.writeFile("b/note.txt", "2");
    CommandResult result =
        runCli(dos({"add", img(), host("a/note.txt"), host("b/note.txt"), "--to", "/docs"}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Both host files are called note.txt, so the second gets a tail instead of replacing the
    // first. "/docs" finds DOCS, and the printed path uses the stored spelling.
    EXPECT_EQ(result.out, "\\DOCS\\NOTE.TXT\n\\DOCS\\NOTE~1.TXT\n");
    // With long names the first keeps its case; the second, whose name is taken,
    // gets the tailed 8.3 name alone.
    result = runCli({"add", img(), host("a/note.txt"), host("b/note.txt"), "--to", "/docs"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // NOTE.TXT and NOTE~1.TXT are still held from the first add, so neither file can have its
    // plain name here and the tails go on at 2 and 3.
    EXPECT_EQ(result.out, "\\DOCS\\NOTE~2.TXT\n\\DOCS\\NOTE~3.TXT\n");
    // Removing all four frees the plain name and the tails, so the next add can show the first
    // file keeping note.txt and the second starting again at ~1.
    ASSERT_EQ(runCli({"rm", img(), "docs/note.txt", "docs/note~1.txt", "docs/note~2.txt",
                      "docs/note~3.txt"})
                  .exitCode,
              0);
    result = runCli({"add", img(), host("a/note.txt"), host("b/note.txt"), "--to", "/docs"});
    EXPECT_EQ(result.out, "\\DOCS\\note.txt\n\\DOCS\\NOTE~1.TXT\n");
}

// One row of the table of failing adds. The name becomes part of the test's name, so it must be
// unique and consist of letters, digits and underscores.
struct AllOrNothingCase {
    std::string name;
    std::vector<std::string> args; // after "add IMG"; "H/x" is a host path below the temp dir
    std::string error;             // the whole message, "H/" likewise replaced
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type. Without it, a failing row would be shown as raw bytes.
void PrintTo(const AllOrNothingCase& row, std::ostream* out) {
    *out << row.name;
}

// Takes SetUp and the helpers from CliEditing and adds GetParam, so each row runs against a new
// image.
class CliAddAllOrNothing : public CliEditing,
                           public testing::WithParamInterface<AllOrNothingCase> {};

TEST_P(CliAddAllOrNothing, FailureSavesNothing) {
    ASSERT_EQ(runCli({"mkdir", img(), "DOCS"}).exitCode, 0);
    dir.writeFile("ok.txt", "fine");
    dir.writeFile("folder/one.txt", "1");
    // Larger than a whole 1.44 MB disk, so it cannot fit whatever else is stored.
    dir.writeFile("huge.bin", std::string(1500000, 'h'));
    // Taken after mkdir, so the comparison covers the failing add alone.
    std::string before = fileText(image());
    // Replaces each "H/" with the temporary folder's path. The search resumes behind the inserted
    // text; starting over at the same place could find an "H/" inside that path and expand it
    // again, without end.
    auto expand = [this](std::string text) {
        std::string root = dir.path().string() + "/";
        for (size_t at = text.find("H/"); at != std::string::npos;
             at = text.find("H/", at + root.size()))
            text.replace(at, 2, root);
        return text;
    };
    std::vector<std::string> args{"add", img()};
    for (const std::string& arg : GetParam().args)
        args.push_back(expand(arg));
    CommandResult result = runCli(args);
    EXPECT_EQ(result.exitCode, 1);
    // Nothing may be printed for files that were handled before the failure, since none of them
    // was saved.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kestrine-cli: " + expand(GetParam().error) + "\n");
    EXPECT_EQ(fileText(image()), before);
}

// Good paths stand before and after the bad one, to show that order does not matter. In the row
// that does not fit, 1500000 bytes round up to 2930 clusters of 512, which is 1500160. An empty
// disk has 2847 clusters, or 1457664 bytes; DOCS, ok.txt, folder and one.txt take one each,
// leaving 1455616. The free space therefore counts what the same command has already placed.
INSTANTIATE_TEST_SUITE_P(
    Table, CliAddAllOrNothing,
    testing::Values(AllOrNothingCase{"second_path_missing",
                                     {"H/ok.txt", "H/missing.txt"},
                                     "Cannot find H/missing.txt"},
                    AllOrNothingCase{"first_path_missing",
                                     {"H/missing.txt", "H/ok.txt"},
                                     "Cannot find H/missing.txt"},
                    AllOrNothingCase{"last_file_does_not_fit",
                                     {"H/ok.txt", "H/folder", "H/huge.bin"},
                                     "huge.bin does not fit: 1500160 bytes needed, 1455616 free"},
                    AllOrNothingCase{
                        "target_missing", {"H/ok.txt", "--to", "NOPE"}, "NOPE is not in the image"},
                    AllOrNothingCase{"target_missing_below_folder",
                                     {"H/ok.txt", "--to", "DOCS/OK.TXT"},
                                     "DOCS/OK.TXT is not in the image"}),
    [](const auto& row) { return row.param.name; });

TEST_F(CliEditing, AddToAFileTargetIsRefused) {
    dir.writeFile("ok.txt", "fine");
    ASSERT_EQ(runCli({"add", img(), host("ok.txt")}).exitCode, 0);
    std::string before = fileText(image());
    // The target exists but is a file, which has its own message, distinct from that of a missing
    // target.
    CommandResult result = runCli({"add", img(), host("ok.txt"), "--to", "ok.txt"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "kestrine-cli: ok.txt is not a folder\n");
    EXPECT_EQ(fileText(image()), before);
}

TEST_F(CliEditing, FullRootRefusesAddAndMkdirAndLeavesTheFile) {
    // The 360 format has just 112 root entries, few enough to fill. No label is given, because a
    // label would occupy one of them.
    ASSERT_EQ(runCli({"new", img(), "--force", "--format", "360"}).exitCode, 0);
    std::vector<std::string> args{"add", img()};
    // Names such as f0 and f111 fit 8.3 and differ from it only in case, so each takes a single
    // entry. Names that need long-name entries would fill the root sooner. The files are empty, so
    // the root runs out, not the data area.
    for (int i = 0; i < 112; ++i)
        args.push_back(dir.writeFile("many/f" + std::to_string(i), "").string());
    CommandResult filled = runCli(args);
    ASSERT_EQ(filled.exitCode, 0) << filled.err;
    EXPECT_EQ(splitLines(filled.out).size(), 112u);
    std::string before = fileText(image());

    CommandResult add = runCli({"add", img(), dir.writeFile("one.txt", "1").string()});
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_EQ(add.err, "kestrine-cli: The root directory is full (112 entries maximum)\n");
    CommandResult mkdir = runCli({"mkdir", img(), "NEW"});
    EXPECT_EQ(mkdir.exitCode, 1);
    EXPECT_EQ(mkdir.err, "kestrine-cli: The root directory is full (112 entries maximum)\n");
    // The image has no label yet, so setting one needs a new entry and fails like any other
    // addition.
    CommandResult label = runCli({"label", img(), "FULL"});
    EXPECT_EQ(label.exitCode, 1) << "the label entry needs a root entry too";
    EXPECT_EQ(fileText(image()), before);
}

TEST_F(CliEditing, MkdirCreatesNestedFoldersAndTailsDuplicates) {
    EXPECT_EQ(runCli(dos({"mkdir", img(), "docs"})).out, "\\DOCS\n");
    // "My Old Stuff" loses its spaces and is cut to eight characters, MYOLDSTU. Either slash
    // separates folders, and the parent is matched without regard to case.
    EXPECT_EQ(runCli(dos({"mkdir", img(), "/Docs/My Old Stuff"})).out, "\\DOCS\\MYOLDSTU\n");
    // A taken name is no error for mkdir. The base is shortened to six characters so that ~1 still
    // fits in eight: MYOLDS~1. The trailing backslash is ignored.
    EXPECT_EQ(runCli(dos({"mkdir", img(), "docs\\myoldstu\\"})).out, "\\DOCS\\MYOLDS~1\n");
    EXPECT_EQ(runCli(dos({"mkdir", img(), "DOCS"})).out, "\\DOCS~1\n");
    EXPECT_EQ(paths(), (std::vector<std::string>{"\\DOCS", "\\DOCS\\MYOLDSTU", "\\DOCS\\MYOLDS~1",
                                                 "\\DOCS~1"}));
}

TEST_F(CliEditing, MkdirKeepsLongNamesAndTailsTakenNames) {
    EXPECT_EQ(runCli({"mkdir", img(), "docs"}).out, "\\docs\n");
    EXPECT_EQ(runCli({"mkdir", img(), "/Docs/My Old Stuff"}).out, "\\docs\\My Old Stuff\n");
    // This differs from the existing long name only in case, so it counts as taken and the new
    // folder gets a tailed 8.3 name without a long one.
    EXPECT_EQ(runCli({"mkdir", img(), "docs\\my old stuff\\"}).out, "\\docs\\MYOLDS~1\n");
    // The long name is free and is kept, but its 8.3 form MYOLDSTU is taken and so is MYOLDS~1.
    // The entry becomes MYOLDS~2, visible in the 8.3 listing below.
    EXPECT_EQ(runCli({"mkdir", img(), "docs\\My Old Stuff 2"}).out, "\\docs\\My Old Stuff 2\n");
    EXPECT_EQ(runCli({"mkdir", img(), "DOCS"}).out, "\\DOCS~1\n");
    EXPECT_EQ(paths(true),
              (std::vector<std::string>{"\\DOCS", "\\DOCS\\MYOLDSTU", "\\DOCS\\MYOLDS~1",
                                        "\\DOCS\\MYOLDS~2", "\\DOCS~1"}));
    CommandResult refused = runCli({"mkdir", img(), "docs/a*b"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "kestrine-cli: A name cannot contain control characters or any of "
                           "\" * / : < > ? \\ |\n");
    // The name refused with long names is accepted in 8.3 mode, where the asterisk turns into an
    // underscore.
    EXPECT_EQ(runCli(dos({"mkdir", img(), "docs/a*b"})).out, "\\DOCS\\A_B\n");
}

// One row of a failing command. Unlike the table for add, it holds the whole command line, and the
// error contains no host path to fill in.
struct FailureCase {
    std::string name;
    std::vector<std::string> args; // "IMG" is the image
    std::string error;
};

void PrintTo(const FailureCase& row, std::ostream* out) {
    *out << row.name;
}

class CliEditingFailure : public CliEditing, public testing::WithParamInterface<FailureCase> {};

TEST_P(CliEditingFailure, ExitsOneAndLeavesTheFile) {
    dir.writeFile("x.txt", "x");
    ASSERT_EQ(runCli({"add", img(), host("x.txt")}).exitCode, 0);
    // Must fail while DOCS is absent: mkdir makes the last folder of a path and does not create
    // its parents. The same command succeeds once DOCS exists.
    ASSERT_EQ(runCli({"mkdir", img(), "DOCS/SUB"}).exitCode, 1);
    ASSERT_EQ(runCli({"mkdir", img(), "DOCS"}).exitCode, 0);
    ASSERT_EQ(runCli({"mkdir", img(), "DOCS/SUB"}).exitCode, 0);
    std::string before = fileText(image());
    std::vector<std::string> args;
    // The placeholder is replaced only when it is the entire argument, so a path containing IMG
    // would stay as written.
    for (const std::string& arg : GetParam().args)
        args.push_back(arg == "IMG" ? img() : arg);
    CommandResult result = runCli(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kestrine-cli: " + GetParam().error + "\n");
    EXPECT_EQ(fileText(image()), before);
}

// In the two rm rows x.txt comes first and could be removed, and in one of them DOCS follows the
// missing path. The unchanged file shows that all paths must be valid before anything is removed.
INSTANTIATE_TEST_SUITE_P(
    Table, CliEditingFailure,
    testing::Values(
        FailureCase{
            "mkdir_parent_missing", {"mkdir", "IMG", "\\NOPE\\NEW"}, "\\NOPE is not in the image"},
        FailureCase{"mkdir_parent_is_file", {"mkdir", "IMG", "x.txt/NEW"}, "x.txt is not a folder"},
        FailureCase{"rename_missing",
                    {"rename", "IMG", "DOCS/NOPE", "NEW"},
                    "DOCS/NOPE is not in the image"},
        FailureCase{"rename_to_empty", {"rename", "IMG", "x.txt", ""}, "The name cannot be empty"},
        FailureCase{
            "rename_root", {"rename", "IMG", "\\", "NEW"}, "The root folder cannot be renamed"},
        FailureCase{"rm_one_missing",
                    {"rm", "IMG", "x.txt", "DOCS/NOPE", "DOCS"},
                    "DOCS/NOPE is not in the image"},
        FailureCase{"rm_root", {"rm", "IMG", "x.txt", "/"}, "The root folder cannot be removed"}),
    [](const auto& row) { return row.param.name; });

TEST_F(CliEditing, RenameGivesTheNewPath) {
    ASSERT_EQ(runCli({"mkdir", img(), "DOCS"}).exitCode, 0);
    dir.writeFile("a.txt", "a");
    ASSERT_EQ(runCli({"add", img(), host("a.txt"), "--to", "DOCS"}).exitCode, 0);
    // Cut to eight characters, "My Long Name" becomes MYLONGNA, and the extension is kept.
    CommandResult result = runCli(dos({"rename", img(), "docs/a.txt", "My Long Name.txt"}));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "\\DOCS\\MYLONGNA.TXT\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(paths(), (std::vector<std::string>{"\\DOCS", "\\DOCS\\MYLONGNA.TXT"}));

    // The 8.3 name derived from the new long name is the one this entry already has. An entry does
    // not collide with itself, so no tail is added.
    result = runCli({"rename", img(), "docs/mylongna.txt", "My Long Name.txt"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "\\DOCS\\My Long Name.txt\n");
    EXPECT_EQ(paths(), (std::vector<std::string>{"\\DOCS", "\\DOCS\\My Long Name.txt"}));
    EXPECT_EQ(paths(true), (std::vector<std::string>{"\\DOCS", "\\DOCS\\MYLONGNA.TXT"}));
    // A rename replaces the long name.
    result = runCli({"rename", img(), "docs/my long name.TXT", "short.txt"});
    EXPECT_EQ(result.out, "\\DOCS\\short.txt\n");
    EXPECT_EQ(paths(true), (std::vector<std::string>{"\\DOCS", "\\DOCS\\SHORT.TXT"}));
    CommandResult refused = runCli({"rename", img(), "docs/short.txt", "what?.txt"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "kestrine-cli: A name cannot contain control characters or any of "
                           "\" * / : < > ? \\ |\n");
}

TEST_F(CliEditing, RenameWithATailPrintsTheNoticeOnStandardError) {
    dir.writeFile("a.txt", "a");
    dir.writeFile("b.txt", "b");
    ASSERT_EQ(runCli({"add", img(), host("a.txt"), host("b.txt")}).exitCode, 0);
    CommandResult result = runCli(dos({"rename", img(), "A.TXT", "b.txt"}));
    EXPECT_EQ(result.exitCode, 0);
    // The rename succeeds under another name. Standard output carries just the resulting path,
    // which keeps it usable by scripts, and the notice goes to standard error.
    EXPECT_EQ(result.out, "\\B~1.TXT\n");
    EXPECT_EQ(result.err, "kestrine-cli: B.TXT is already taken; stored as B~1.TXT\n");
    // A rename keeps the entry's place in the directory: the former A.TXT is still listed first,
    // although B.TXT would come before B~1.TXT in sorted order.
    EXPECT_EQ(paths(true), (std::vector<std::string>{"\\B~1.TXT", "\\B.TXT"}));
    EXPECT_EQ(paths(), (std::vector<std::string>{"\\B~1.TXT", "\\b.txt"}));

    // With long names the notice names the name asked for; the entry's own tail
    // is free for it.
    result = runCli({"rename", img(), "B~1.TXT", "B.txt"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "\\B~1.TXT\n");
    EXPECT_EQ(result.err, "kestrine-cli: B.txt is already taken; stored as B~1.TXT\n");
}

TEST_F(CliEditing, RenameToTheSameNameInOtherCaseLeavesTheFile) {
    dir.writeFile("a.txt", "a");
    // Added in 8.3 mode so that the stored name is plain A.TXT, without lower-case bits. The
    // comparisons below depend on that starting point.
    ASSERT_EQ(runCli(dos({"add", img(), host("a.txt")})).exitCode, 0);
    std::string before = fileText(image());
    CommandResult result = runCli(dos({"rename", img(), "A.TXT", "a.txt"}));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "\\A.TXT\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(fileText(image()), before);
    // With long names too, asking for exactly the name that is shown changes no byte of the image.
    result = runCli({"rename", img(), "a.txt", "A.TXT"});
    EXPECT_EQ(result.out, "\\A.TXT\n");
    EXPECT_EQ(fileText(image()), before);
    // With long names a lower-case name is a different name: the case bits change.
    result = runCli({"rename", img(), "A.TXT", "a.txt"});
    EXPECT_EQ(result.out, "\\a.txt\n");
    EXPECT_EQ(result.err, "");
    EXPECT_NE(fileText(image()), before);
}

TEST_F(CliEditing, RmRemovesEveryEntryWithEverythingBelowIt) {
    ASSERT_EQ(runCli({"mkdir", img(), "DOCS/"}).exitCode, 0);
    ASSERT_EQ(runCli({"mkdir", img(), "DOCS/SUB"}).exitCode, 0);
    ASSERT_EQ(runCli({"mkdir", img(), "KEEP"}).exitCode, 0);
    dir.writeFile("a.txt", "a");
    ASSERT_EQ(runCli({"add", img(), host("a.txt"), "--to", "DOCS/SUB"}).exitCode, 0);
    ASSERT_EQ(runCli({"add", img(), host("a.txt")}).exitCode, 0);
    // A folder named together with what is inside it, and a name given twice.
    CommandResult result = runCli({"rm", img(), "docs/sub/a.txt", "DOCS", "a.txt", "/A.TXT"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(paths(), std::vector<std::string>{"\\KEEP"});
    auto info = nlohmann::json::parse(runCli({"info", img(), "--json"}).out);
    // One cluster of 512 bytes remains, the one for KEEP. Clusters left behind by the removed
    // files or folders would raise this number.
    EXPECT_EQ(info.at("used"), 512u);
}

TEST_F(CliEditing, LabelPrintsSetsAndClears) {
    EXPECT_EQ(runCli({"label", img()}).out, "START\n");
    // Twelve characters, one too many, so the final 2 is dropped.
    CommandResult set = runCli({"label", img(), "new label 12"});
    EXPECT_EQ(set.exitCode, 0);
    EXPECT_EQ(set.out, "");
    EXPECT_EQ(runCli({"label", img()}).out, "NEW LABEL 1\n");
    // An empty argument clears the label, whereas leaving the argument out prints it.
    EXPECT_EQ(runCli({"label", img(), ""}).exitCode, 0);
    EXPECT_EQ(runCli({"label", img()}).out, "\n");
}

TEST_F(CliEditing, ClearedLabelOfANewImageStaysCleared) {
    CommandResult clear = runCli({"label", img(), "--clear"});
    EXPECT_EQ(clear.exitCode, 0) << clear.err;
    EXPECT_EQ(clear.out, "");
    CommandResult shown = runCli({"label", img()});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.out, "\n");
    // With no label, the fourth line of info ends right at the colon, without a trailing space.
    EXPECT_EQ(splitLines(runCli({"info", img()}).out).at(3), "label:");
}

TEST_F(CliEditing, UnchangedLabelLeavesTheFile) {
    std::string before = fileText(image());
    // "start" is put in upper case before it is compared, so it equals the stored label and
    // nothing is written.
    for (const char* text : {"START", "start"})
        EXPECT_EQ(runCli({"label", img(), text}).exitCode, 0);
    ASSERT_EQ(runCli({"label", host("none.img")}).exitCode, 1);
    EXPECT_EQ(fileText(image()), before);
    ASSERT_EQ(runCli({"label", img(), "--clear"}).exitCode, 0);
    std::string cleared = fileText(image());
    // Clearing a label that is already cleared must not touch the file either.
    EXPECT_EQ(runCli({"label", img(), "--clear"}).exitCode, 0);
    EXPECT_EQ(fileText(image()), cleared);
}

TEST_F(CliEditing, BootPrintsTheFields) {
    CommandResult result = runCli({"boot", img()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines = splitLines(result.out);
    ASSERT_EQ(lines.size(), 5u) << result.out;
    EXPECT_EQ(lines[0], "oem: FAT12IMG");
    EXPECT_EQ(lines[1].substr(0, 8), "serial: ");
    EXPECT_EQ(lines[2], "text:");
    EXPECT_EQ(lines[3], "Non-system disk");
    EXPECT_EQ(lines[4], "Press any key to reboot");
    // The plain output shows the boot text with bare line feeds; the JSON form below keeps the
    // stored carriage returns.
    EXPECT_EQ(result.out.find('\r'), std::string::npos);

    auto json = nlohmann::json::parse(runCli({"boot", img(), "--json"}).out);
    EXPECT_EQ(json.size(), 3u);
    EXPECT_EQ(json.at("oem"), "FAT12IMG");
    // "serial: " is eight characters long, so the rest of the line is the number itself.
    EXPECT_EQ(json.at("serial"), lines[1].substr(8));
    EXPECT_EQ(json.at("text"), "Non-system disk\r\nPress any key to reboot\r\n")
        << "our own boot text reads back exactly";
}

TEST_F(CliEditing, BootChangesEachField) {
    CommandResult set = runCli({"boot", img(), "--oem", "LONGOEMNAME", "--serial", "1a2b3c4d",
                                "--text", "First line\nSecond line"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.out, "");
    // LONGOEMNAME has eleven characters and is cut to LONGOEMN. The command still succeeds and
    // only reports the cut on standard error.
    EXPECT_EQ(set.err, "kestrine-cli: The OEM string holds at most 8 characters of printable "
                       "ASCII; stored as LONGOEMN\n");
    EXPECT_EQ(runCli({"boot", img()}).out,
              "oem: LONGOEMN\nserial: 1A2B3C4D\ntext:\nFirst line\nSecond line\n");
    auto info = nlohmann::json::parse(runCli({"info", img(), "--json"}).out);
    EXPECT_EQ(info.at("serial"), "1A2B3C4D");
    EXPECT_EQ(info.at("oem"), "LONGOEMN");

    auto textFile = dir.writeFile("boot.txt", "From a file\r\nwith two lines\r\n");
    // Only the text is given here, so the OEM string set earlier has to survive, as the last check
    // confirms.
    ASSERT_EQ(runCli({"boot", img(), "--text-file", textFile.string()}).exitCode, 0);
    auto json = nlohmann::json::parse(runCli({"boot", img(), "--json"}).out);
    EXPECT_EQ(json.at("text"), "From a file\r\nwith two lines\r\n");
    EXPECT_EQ(json.at("oem"), "LONGOEMN");
}

TEST_F(CliEditing, BootWithNothingDifferentLeavesTheFile) {
    // The fields are read as JSON because the plain output drops the carriage returns, and text
    // without them would not match what is stored.
    auto fields = nlohmann::json::parse(runCli({"boot", img(), "--json"}).out);
    std::string before = fileText(image());
    CommandResult same = runCli({"boot", img(), "--oem", fields.at("oem"), "--serial",
                                 fields.at("serial"), "--text", fields.at("text")});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(fileText(image()), before);
}

TEST_F(CliEditing, BootTextFileThatCannotBeReadFails) {
    std::string before = fileText(image());
    // The file to read is missing, so the command must stop before it changes the image.
    CommandResult result = runCli({"boot", img(), "--text-file", host("missing.txt")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "kestrine-cli: Cannot open " + host("missing.txt") + ": No such file or directory\n");
    EXPECT_EQ(fileText(image()), before);
}

TEST_F(CliEditing, AnImageInAReadOnlyFolderIsChangedInPlace) {
    // Permission bits do not bind the superuser, so the new command below would succeed and the
    // test would fail for the wrong reason.
    if (geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions; CliSafety tries it unprivileged";
    // Without write permission on the folder no file can be created in it, so the program cannot
    // write a new copy beside the image and rename it into place. The image file itself stays
    // writable.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    CommandResult result = runCli({"mkdir", img(), "NEW"});
    // Shows that the folder really refuses new files; otherwise the success of mkdir would prove
    // nothing.
    CommandResult fresh = runCli({"new", host("other.img")});
    // The permission is given back before any check, so that the temporary folder can be emptied
    // and removed whatever the outcome.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "\\NEW\n");
    EXPECT_EQ(fresh.exitCode, 1);
    EXPECT_EQ(fresh.err,
              "kestrine-cli: Cannot create " + host("other.img") + ": Permission denied\n");
}

} // namespace
} // namespace kestrine::test
