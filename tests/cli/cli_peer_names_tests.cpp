// What a disk made by the peer tools carries beyond 8.3 names (long names,
// lower-case names, attributes, creation and access stamps, code-page bytes)
// survives every command of kestrine-cli for the entries it does not touch, and
// the long names we write read back in mtools and 7-Zip.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "cli/cli_harness.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

namespace fs = std::filesystem;

// Builds a disk with mkfs.fat, mcopy and mattrib, runs kestrine-cli on it and checks that what the
// command did not touch is still the same. A snapshot joins three views of the disk: the listing
// of mdir, the attributes from mattrib and our own JSON rows. The edit table takes one before and
// one after each command, drops the lines that name touched entries and compares the rest. The
// last test goes the other way: kestrine-cli writes long names and the peers read them back.
const PeerGeometry& geometry1440() {
    return peerGeometries().front();
}

// 7-Zip is optional: without it the tests leave out its checks but still run.
bool have7z() {
    return haveProgram("7z");
}

// True when the line names none of the touched names.
bool untouched(const std::string& line, const std::vector<std::string>& touched) {
    // Plain substring search, so a short touched name also matches inside longer ones. With no
    // touched names the result is true for any line.
    return std::none_of(touched.begin(), touched.end(), [&line](const std::string& name) {
        return line.find(name) != std::string::npos;
    });
}

struct Snapshot {
    std::vector<std::string> mdir; // mdir -/ -a without counts, free space, volume and blank lines
    std::vector<std::string> mattrib;           // mattrib -/
    std::map<std::string, nlohmann::json> rows; // our list -R --json, by path
};

// An image made by mkfs.fat and mcopy from names that need everything mtools
// can write: long names, lower-case 8.3 names, a code-page byte, attributes.
class CliPeerNames : public testing::Test {
protected:
    // The order matters: the host files must exist before mcopy, the image must be formatted
    // before it, and mattrib can only mark entries that are already there.
    void SetUp() override {
        if (!havePeerTools() || !haveProgram("mattrib"))
            GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
        dir.writeFile("in/Long File Name.txt", "long\n");
        dir.writeFile("in/readme.txt", "lower\n");
        dir.writeFile("in/caf\xC3\xA9.txt", "accent\n");
        dir.writeFile("in/UPPER.TXT", "upper\n");
        dir.writeFile("in/MixedCase.Txt", "mixed\n");
        // Twelve long names with the same beginning push the numbered aliases past ~9. The leading
        // zero makes the names sort as text in the order of their numbers, and each file holds its
        // number.
        for (int i = 1; i <= 12; ++i) {
            std::string number = (i < 10 ? "0" : "") + std::to_string(i);
            dir.writeFile("in/Sub Folder/long name number " + number + ".txt", number);
        }
        dir.writeFile("in/Sub Folder/notes.TXT", "notes");
        // Kept outside in/, because that folder is later compared as a whole with what extract
        // writes.
        dir.writeFile("add/added file.txt", "added");
        ASSERT_EQ(makePeerImage(image(), geometry1440(), "PEERS").exitCode, 0);
        // -s takes folders with their content and -m keeps the modification times of the host
        // files.
        std::vector<std::string> copy{"mcopy", "-i", img(), "-s", "-m"};
        // Named one by one to fix the order of the root entries, which the list test relies on.
        for (const char* name : {"Long File Name.txt", "readme.txt", "caf\xC3\xA9.txt", "UPPER.TXT",
                                 "MixedCase.Txt", "Sub Folder"})
            copy.push_back(host(std::string("in/") + name));
        copy.push_back("::/");
        CommandResult copied = runMtools(copy);
        ASSERT_EQ(copied.exitCode, 0) << copied.err;
        // mcopy sets the archive bit, so readme.txt ends up hidden, system and archive, UPPER.TXT
        // read-only and archive, and MixedCase.Txt with nothing set at all.
        for (const auto& [flags, path] : std::vector<std::pair<std::string, std::string>>{
                 {"+h", "::/readme.txt"},
                 {"+s", "::/readme.txt"},
                 {"+r", "::/UPPER.TXT"},
                 {"-a", "::/MixedCase.Txt"},
                 {"+h", "::/Sub Folder/long name number 03.txt"}}) {
            CommandResult attrib = runMtools({"mattrib", "-i", img(), flags, path});
            ASSERT_EQ(attrib.exitCode, 0) << attrib.err;
        }
        // Makes sure the disk starts without problems, so that a later complaint comes from the
        // command under test.
        expectFsckClean();
    }

    fs::path image() const { return dir / "disk.img"; }
    std::string img() const { return image().string(); }
    std::string host(const std::string& relative) const { return (dir / relative).string(); }

    void expectFsckClean() const {
        CommandResult fsck = checkWithFsck(image());
        EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
        EXPECT_EQ(fsckProblems(fsck), std::vector<std::string>{});
    }

    Snapshot snapshot() const {
        Snapshot shot;
        CommandResult mdir = runMtools({"mdir", "-i", img(), "-/", "-a", "::/"});
        EXPECT_EQ(mdir.exitCode, 0) << mdir.err;
        for (const std::string& line : splitLines(mdir.out)) {
            // These lines change with any edit on the disk (free space, file counts, the label),
            // so they would hide whether the entries themselves stayed the same.
            const bool count = line.empty() || line.find(" files ") != std::string::npos ||
                               line.find("bytes free") != std::string::npos ||
                               line.rfind(" Volume", 0) == 0 || line == "Total files listed:";
            if (!count)
                shot.mdir.push_back(line);
        }
        CommandResult mattrib = runMtools({"mattrib", "-i", img(), "-/", "::/"});
        EXPECT_EQ(mattrib.exitCode, 0) << mattrib.err;
        shot.mattrib = splitLines(mattrib.out);
        CommandResult list = runCli({"list", img(), "-R", "--json"});
        EXPECT_EQ(list.exitCode, 0) << list.err;
        // Keyed by the full path, so a row can be found again after an edit even if its place in
        // the listing has moved.
        for (const auto& row : nlohmann::json::parse(list.out))
            shot.rows[row.at("path").get<std::string>()] = row;
        return shot;
    }

    TempDir dir;
};

TEST_F(CliPeerNames, ListShowsWhatMtoolsShows) {
    CommandResult list = runCli({"list", img(), "-R"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::string> paths;
    for (const std::string& line : splitLines(list.out))
        paths.push_back(line.substr(line.rfind('\t') + 1));
    // Six entries in the root and 13 in the folder: twelve numbered files and notes.TXT.
    ASSERT_EQ(paths.size(), 19u) << list.out;
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 6),
              (std::vector<std::string>{"\\Long File Name.txt", "\\readme.txt", "\\caf\xC3\xA9.txt",
                                        "\\UPPER.TXT", "\\MixedCase.Txt", "\\Sub Folder"}));
    // mcopy copies a folder in the order the host lists it, which we keep.
    std::vector<std::string> inFolder(paths.begin() + 6, paths.end());
    // Sorted first, because the order inside the folder depends on the host. The numbered files
    // then take places 0 to 11 and notes.TXT comes last, as "l" sorts before "n".
    std::sort(inFolder.begin(), inFolder.end());
    EXPECT_EQ(inFolder.front(), "\\Sub Folder\\long name number 01.txt");
    EXPECT_EQ(inFolder[11], "\\Sub Folder\\long name number 12.txt");
    EXPECT_EQ(inFolder.back(), "\\Sub Folder\\notes.TXT");

    CommandResult dos = runCli({"list", img(), "--dos-names"});
    // The third line is the accented file. Its alias is stored as a code-page byte and must be
    // shown as the letter.
    EXPECT_EQ(splitLines(dos.out).at(2).substr(splitLines(dos.out).at(2).rfind('\t') + 1),
              "\\CAF\xC3\x89.TXT");
    Snapshot shot = snapshot();
    const nlohmann::json& readme = shot.rows.at("\\readme.txt");
    EXPECT_EQ(readme.at("shortName"), "README.TXT");
    EXPECT_EQ(readme.at("attributes"), "HSA");
    EXPECT_EQ(shot.rows.at("\\UPPER.TXT").at("attributes"), "RA");
    EXPECT_EQ(shot.rows.at("\\MixedCase.Txt").at("attributes"), "");
    // The alias drops the blank of "Sub Folder", keeps six letters and adds the tail.
    EXPECT_EQ(shot.rows.at("\\Sub Folder").at("shortPath"), "\\SUBFOL~1");
}

TEST_F(CliPeerNames, CodePageNamesShowAndMatchDecoded) {
    // The accented letter must match in either case, just like the plain ones. All three runs
    // extract the same entry to the same folder, so the later ones must also succeed with the file
    // already there.
    for (const char* name : {"CAF\xC3\x89.TXT", "caf\xC3\xA9.txt", "Caf\xC3\xA9.TXT"}) {
        CommandResult extracted = runCli({"extract", img(), name, "--to", host("out")});
        EXPECT_EQ(extracted.exitCode, 0) << name << ": " << extracted.err;
    }
    EXPECT_EQ(fileText(dir / "out/caf\xC3\xA9.txt"), "accent\n");
    // Code page 850 has É at the same byte; code page 437 is the default.
    CommandResult in850 = runCli({"list", img(), "caf\xC3\xA9.txt", "--codepage", "850"});
    EXPECT_EQ(in850.exitCode, 0) << in850.err;
    CommandResult unknown = runCli({"list", img(), "--codepage", "12345"});
    // An unknown code page is an error in the command line, hence 2 and not 1.
    EXPECT_EQ(unknown.exitCode, 2);
}

// The arguments hold placeholders because the temporary folder does not exist yet when the table
// is written.
struct PeerEdit {
    std::string name;
    std::vector<std::string> args;    // "IMG" is the image, "H/" the temporary folder
    // Parts of names are enough. Since mdir also shows aliases, a row must cover both the long
    // name and the 8.3 one.
    std::vector<std::string> touched; // names whose lines may change
    std::vector<std::string> in7z;    // names 7-Zip must list afterwards
};

void PrintTo(const PeerEdit& row, std::ostream* out) {
    *out << row.name;
}

class CliPeerEdit : public CliPeerNames, public testing::WithParamInterface<PeerEdit> {};

TEST_P(CliPeerEdit, KeepsEverythingOfTheEntriesItDoesNotTouch) {
    const Snapshot before = snapshot();
    std::vector<std::string> args;
    // Taken by value, since a placeholder is replaced in place: "H/add/added file.txt" loses its
    // first two characters and becomes a path in the temporary folder.
    for (std::string arg : GetParam().args) {
        if (arg == "IMG")
            arg = img();
        else if (arg.rfind("H/", 0) == 0)
            arg = host(arg.substr(2));
        args.push_back(arg);
    }
    CommandResult edit = runCli(args);
    ASSERT_EQ(edit.exitCode, 0) << edit.err;
    // fsck.fat comes before the second snapshot, so damage to the disk is reported as such and not
    // just as a difference in the listings.
    expectFsckClean();
    const Snapshot after = snapshot();
    const std::vector<std::string>& touched = GetParam().touched;
    // Lines of touched entries go, and so does the whole listing of a touched folder.
    auto keep = [&touched](const std::vector<std::string>& lines) {
        std::vector<std::string> kept;
        bool inTouchedFolder = false;
        for (const std::string& line : lines) {
            // Each "Directory for" heading decides anew for the lines below it. The listing of a
            // new folder holds lines such as "." that do not name it, so they can only be dropped
            // through their heading.
            if (line.rfind("Directory for ", 0) == 0)
                inTouchedFolder = !untouched(line, touched);
            if (!inTouchedFolder && untouched(line, touched))
                kept.push_back(line);
        }
        return kept;
    };
    EXPECT_EQ(keep(after.mdir), keep(before.mdir));
    EXPECT_EQ(keep(after.mattrib), keep(before.mattrib));
    // Goes through the entries from before the edit, so a lost or altered one is found; entries
    // that the command added are not looked at here.
    for (const auto& [path, row] : before.rows) {
        if (!untouched(path, touched))
            continue;
        auto at = after.rows.find(path);
        // Must stop the test here, as the next line reads through the iterator. The comparison
        // then covers each field the JSON row has, not just the name.
        ASSERT_NE(at, after.rows.end()) << path;
        EXPECT_EQ(at->second, row) << path;
    }
    if (have7z()) {
        CommandResult listed = runCommand({"7z", "l", img()});
        EXPECT_EQ(listed.exitCode, 0) << listed.out << listed.err;
        for (const std::string& name : GetParam().in7z)
            EXPECT_NE(listed.out.find(name), std::string::npos) << name << "\n" << listed.out;
    }
}

// None of the rows removes or renames these, so they are expected after each command.
const std::vector<std::string> kKept7z = {"Long File Name.txt", "MixedCase.Txt",
                                          "Sub Folder/long name number 12.txt"};

// Takes the list by value, so the shared one stays as it is for the other rows.
std::vector<std::string> with(std::vector<std::string> names, const std::string& more) {
    names.push_back(more);
    return names;
}

// The rows also vary how a folder is named: in other case ("sub folder") and by its alias
// (SUBFOL~1). A rename touches the old name, the new one and the new alias, hence three strings.
// "LONGNA~5" is the alias of the fifth numbered file. The label and boot rows touch no entry, so
// their snapshots must be equal throughout.
INSTANTIATE_TEST_SUITE_P(
    Commands, CliPeerEdit,
    testing::Values(PeerEdit{"mkdir",
                             {"mkdir", "IMG", "sub folder/New Folder"},
                             {"New Folder", "NEWFOL"},
                             with(kKept7z, "Sub Folder/New Folder")},
                    PeerEdit{"add",
                             {"add", "IMG", "H/add/added file.txt", "--to", "SUBFOL~1"},
                             {"added file.txt", "ADDEDF"},
                             with(kKept7z, "Sub Folder/added file.txt")},
                    PeerEdit{"rename",
                             {"rename", "IMG", "upper.txt", "Renamed Upper.txt"},
                             {"UPPER", "Renamed Upper.txt", "RENAME"},
                             with(kKept7z, "Renamed Upper.txt")},
                    PeerEdit{"rm", {"rm", "IMG", "readme.txt"}, {"readme", "README"}, kKept7z},
                    PeerEdit{"rm_in_folder",
                             {"rm", "IMG", "Sub Folder/long name number 05.txt"},
                             {"number 05", "LONGNA~5"},
                             kKept7z},
                    PeerEdit{"label", {"label", "IMG", "new label"}, {}, kKept7z},
                    PeerEdit{"boot", {"boot", "IMG", "--oem", "KESTRINE"}, {}, kKept7z},
                    PeerEdit{"add_in_dos_names",
                             {"add", "IMG", "H/add/added file.txt", "--dos-names"},
                             {"ADDEDFIL"},
                             with(kKept7z, "ADDEDFIL.TXT")}),
    [](const auto& row) { return row.param.name; });

TEST_F(CliPeerNames, ReadOnlyCommandsLeaveTheFileAndExtractUnderShownNames) {
    const std::string before = fileText(image());
    // label and boot without a new value only show what is there, so they belong to the commands
    // that must not write.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"list", img(), "-R"},
                                               {"info", img()},
                                               {"check", img()},
                                               {"label", img()},
                                               {"boot", img()}})
        EXPECT_EQ(runCli(args).exitCode, 0) << args[0];
    CommandResult extracted = runCli({"extract", img(), "--to", host("out")});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(fileText(image()), before);
    // Extracting everything must give back the tree that mcopy was fed, with long names, case and
    // accents.
    EXPECT_EQ(hostTree(dir / "out"), hostTree(dir / "in"));
    EXPECT_EQ(fileText(dir / "out/Sub Folder/long name number 07.txt"), "07");
    CommandResult dos =
        runCli({"extract", img(), "Sub Folder", "--to", host("dos"), "--dos-names"});
    ASSERT_EQ(dos.exitCode, 0) << dos.err;
    EXPECT_EQ(fileText(dir / "dos/SUBFOL~1/NOTES.TXT"), "notes");
    // The folder itself, its twelve numbered files and notes.TXT.
    EXPECT_EQ(hostTree(dir / "dos").size(), 14u);
    // A tail of two digits leaves room for five letters: LONGN, the tilde and 12 make eight
    // characters.
    EXPECT_TRUE(fs::exists(dir / "dos/SUBFOL~1/LONGN~12.TXT"));
}

TEST_F(CliPeerNames, LabelChangesReachMinfoAndBadLabelsAreRefused) {
    ASSERT_EQ(runCli({"label", img(), "Two"}).exitCode, 0);
    expectFsckClean();
    CommandResult minfo = runMtools({"minfo", "-i", img(), "::"});
    // The label is stored in capitals and padded to 11 characters: TWO and eight blanks.
    EXPECT_NE(minfo.out.find("disk label=\"TWO        \""), std::string::npos) << minfo.out;
    const std::string before = fileText(image());
    CommandResult refused = runCli({"label", img(), "A*B?C"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "kestrine-cli: A label cannot contain control characters or any of "
                           "* ? . , ; : / \\ | + = < > [ ] \"\n");
    EXPECT_EQ(fileText(image()), before);
    // The dot is on the same list of forbidden characters. The label must be refused before a file
    // is made, so none may exist afterwards.
    CommandResult made = runCli({"new", host("bad.img"), "--label", "a.b"});
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "bad.img"));
}

// Long names we write, of every length a slot count can have, read back in the peers.
TEST(CliLongNamesInPeers, ReadBackExactlyInMtoolsAnd7Zip) {
    if (!havePeerTools())
        GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    TempDir dir;
    const std::string img = (dir / "ours.img").string();
    ASSERT_EQ(runCli({"new", img}).exitCode, 0);
    // A long-name slot holds 13 characters. The second name fills one slot exactly and the third
    // two, so neither has room for an end mark; the name of 204 characters needs 16 slots.
    // "with.two.dots.txt" has a dot that an 8.3 name could not keep.
    const std::vector<std::string> names = {"Long File Name.txt",           "Exactly 13 ch",
                                            "A name of exactly 26 chars",   "lower.txt",
                                            std::string(200, 'n') + ".txt", "with.two.dots.txt"};
    std::vector<std::string> args{"add", img};
    for (const std::string& name : names)
        args.push_back(dir.writeFile("in/" + name, name).string());
    args.push_back(dir.writeFile("in/Folder With Long Name/Inner file name.txt", "in").string());
    // Writing the inner file creates the folder; its path is then replaced by that of the folder,
    // so the folder is added as a whole.
    args.back() = (dir / "in/Folder With Long Name").string();
    CommandResult added = runCli(args);
    ASSERT_EQ(added.exitCode, 0) << added.err;
    CommandResult fsck = checkWithFsck(dir / "ours.img");
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out;

    CommandResult mdir = runMtools({"mdir", "-i", img, "-/", "-b", "::/"});
    ASSERT_EQ(mdir.exitCode, 0) << mdir.err;
    std::vector<std::string> expected;
    for (const std::string& name : names)
        expected.push_back("::/" + name);
    // mdir -b marks a folder with a slash at the end.
    expected.push_back("::/Folder With Long Name/");
    expected.push_back("::/Folder With Long Name/Inner file name.txt");
    std::vector<std::string> got = splitLines(mdir.out);
    // Both lists are sorted, as only the names are under test here and not their order.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    for (const std::string& name : names) {
        CommandResult typed = runMtools({"mtype", "-i", img, "::/" + name});
        // Each file was written with its own name as content, so this shows that a name leads to
        // its own data and not to that of a neighbour.
        EXPECT_EQ(typed.out, name);
    }
    if (have7z()) {
        CommandResult listed = runCommand({"7z", "l", "-slt", img});
        ASSERT_EQ(listed.exitCode, 0) << listed.out;
        // The line break at the end makes the match reach the end of the path, so a name with
        // something added to it would not pass.
        for (const std::string& name : names)
            EXPECT_NE(listed.out.find("Path = " + name + "\n"), std::string::npos) << name;
        EXPECT_NE(listed.out.find("Path = Folder With Long Name/Inner file name.txt\n"),
                  std::string::npos);
    }
}

} // namespace
} // namespace kestrine::test
