// Names read from a crafted image: control characters in a listing, and names
// that come out the same on the host when extracted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_harness.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/image_writer.h"
#include "support/entry_tree.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

// Puts awkward long names into an image through the engine's writer, then checks what list and
// extract make of them. Each test calls writeImage first and then runs the tool on the file at
// img(). The names go straight into the entry tree, so the image can hold names such as ".." that
// a host folder could not supply.
class CliHostileNames : public testing::Test {
protected:
    // Writes an image whose root holds files with these long names (one byte each).
    void writeImage(const std::vector<std::u16string>& longNames) {
        DiskImage image;
        image.resetBlank(defaultFormat(), u"");
        int n = 0;
        for (const std::u16string& longName : longNames) {
            // Distinct short names F1.TXT, F2.TXT and so on keep the short names from clashing, so
            // only the long ones are under test.
            std::u16string shortName = u"F" + u16(std::to_string(++n)) + u".TXT";
            addFileEntry(image.root, shortName, 1).longName = longName;
        }
        std::u16string message;
        ASSERT_TRUE(writeImageFile(image, u16(img()), message)) << u8(message);
    }
    std::string img() const { return (dir / "crafted.img").string(); }
    TempDir dir;
};

TEST_F(CliHostileNames, ListEscapesControlCharactersAsLsDoes) {
    writeImage(
        {u"esc\x1b[31mred", u"tab\there", u"new\nline", u"back\\slash", u"del\x7f", u"bell\a"});
    CommandResult listed = runCli({"list", img()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::vector<std::string> names;
    // The path follows the last tab. This works for the name with a tab too, because list writes
    // that tab as a backslash and a t.
    for (const std::string& line : splitLines(listed.out))
        names.push_back(line.substr(line.rfind('\t') + 1));
    EXPECT_EQ(names, (std::vector<std::string>{"\\esc\\x1b[31mred", "\\tab\\there", "\\new\\nline",
                                               "\\back\\\\slash", "\\del\\x7f", "\\bell\\x07"}));

    CommandResult json = runCli({"list", img(), "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("\"\\\\esc\\u001b[31mred\""), std::string::npos)
        << "JSON has its own escapes\n"
        << json.out;
}

TEST_F(CliHostileNames, NamesThatMeetOnTheHostGetNumbers) {
    writeImage({u".", u"..", u"a/b.txt", u"a_b.txt"});
    CommandResult result = runCli({"extract", img(), "--to", (dir / "out").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Dots and the slash become "_", which makes two pairs of equal names. The number goes before
    // the extension, and a space sorts before a dot, so "a_b (2).txt" comes first.
    EXPECT_EQ(hostTree(dir / "out"),
              (std::vector<std::string>{"_", "_ (2)", "a_b (2).txt", "a_b.txt"}));
}

} // namespace
} // namespace kestrine::test
