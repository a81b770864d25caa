// Help, version and wrong usage: what goes to which stream, and exit status 2
// for every kind of wrong usage without touching the image.
#include <gtest/gtest.h>

#include "cli/cli_harness.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

// Drives the check of the top-level help and, through CliCommandHelp, two tests per command.
// `help` is in it too, so `help --help` and `help help` have to work. A command missing here goes
// unnoticed, as the tests do not look for extra ones in the output.
const std::vector<std::string> kCommands{"new",   "convert", "info",   "list",   "check",
                                         "add",   "extract", "mkdir",  "rename", "rm",
                                         "label", "boot",    "defrag", "help"};
// The commands that make no names, whose --dos-names must not speak of new ones.
const std::vector<std::string> kNamelessCommands{"new",   "convert", "info",  "check",
                                                 "label", "boot",    "defrag"};

TEST(CliHelp, TopLevelHelpListsEveryCommandOnStandardOutput) {
    CommandResult result = runCli({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    for (const std::string& command : kCommands)
        EXPECT_NE(result.out.find("\n  " + command + " "), std::string::npos) << command;
}

TEST(CliHelp, VersionNamesTheProgram) {
    CommandResult result = runCli({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    // rfind with position 0 can match nowhere but at the start, which makes it a test for a
    // prefix.
    EXPECT_EQ(result.out.rfind("kestrine-cli ", 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
}

// The parameter is the name of a command from kCommands.
class CliCommandHelp : public testing::TestWithParam<std::string> {};

TEST_P(CliCommandHelp, PrintsItsUsageOnStandardOutput) {
    CommandResult result = runCli({GetParam(), "--help"});
    EXPECT_EQ(result.exitCode, 0);
    // The space after the name makes sure that the usage line goes on with arguments or options
    // and that the name is not the start of a longer one.
    EXPECT_NE(result.out.find("Usage: kestrine-cli " + GetParam() + " "), std::string::npos)
        << result.out;
    EXPECT_EQ(result.err, "");
}

// `help COMMAND` prints what `COMMAND --help` does; every help ends with the
// exit statuses.
TEST_P(CliCommandHelp, HelpCommandPrintsTheSameWithTheExitStatus) {
    CommandResult asked = runCli({"help", GetParam()});
    EXPECT_EQ(asked.exitCode, 0) << asked.err;
    EXPECT_EQ(asked.out, runCli({GetParam(), "--help"}).out);
    EXPECT_NE(asked.out.find("\nExit status: 0 success"), std::string::npos) << asked.out;
    // The placeholder for a text value must not be printed twice in a row.
    EXPECT_EQ(asked.out.find("TEXT TEXT"), std::string::npos) << asked.out;
    // The rule that a text and --clear exclude each other still holds, as the table of wrong usage
    // below checks. It is just not spelled out in this form in the help.
    if (GetParam() == "label") {
        EXPECT_EQ(asked.out.find("Excludes:"), std::string::npos) << asked.out;
    }
}

// The commands serve as test names as they are. GoogleTest takes letters, digits and underscores
// there, so a command with a hyphen would need to be mapped first.
INSTANTIATE_TEST_SUITE_P(EveryCommand, CliCommandHelp, testing::ValuesIn(kCommands),
                         [](const auto& row) { return row.param; });

TEST(CliHelp, HelpAloneIsTheProgramsHelpAndAnUnknownCommandIsWrongUsage) {
    CommandResult alone = runCli({"help"});
    EXPECT_EQ(alone.exitCode, 0);
    EXPECT_EQ(alone.out, runCli({"--help"}).out);
    CommandResult unknown = runCli({"help", "frobnicate"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("unknown command 'frobnicate'"), std::string::npos) << unknown.err;
}

// Commands that make no names must not mention them, and the three that do must use the full
// phrase. `list`, `extract`, `rm` and `help` are in neither group and are not checked here.
TEST(CliHelp, DosNamesSpeaksOfNewNamesOnlyWhereNamesAreMade) {
    for (const std::string& command : kNamelessCommands) {
        const std::string help = runCli({command, "--help"}).out;
        const size_t option = help.find("--dos-names");
        ASSERT_NE(option, std::string::npos) << command;
        // Cuts out the text from the first --dos-names to the end of its line, so "new names"
        // elsewhere in the help does no harm. If no line break follows, the count is too large and
        // substr stops at the end of the text.
        const std::string line = help.substr(option, help.find('\n', option) - option);
        EXPECT_EQ(line.find("new names"), std::string::npos) << command << ": " << line;
    }
    for (const char* command : {"add", "mkdir", "rename"})
        EXPECT_NE(runCli({command, "--help"}).out.find("new names get no long name"),
                  std::string::npos)
            << command;
}

// One wrong command line and what has to be said about it.
struct UsageCase {
    std::string name;
    std::vector<std::string> args; // "IMG" stands for a valid image, "FILE" for a host file
    std::string reason;            // part of the one-line reason
    std::string helpFor;           // the command whose help the pointer names, or ""
};

// GoogleTest finds this function because it is in the namespace of the type, and shows the row by
// its name in messages instead of dumping its bytes.
void PrintTo(const UsageCase& row, std::ostream* out) {
    *out << row.name;
}

class CliUsageError : public testing::TestWithParam<UsageCase> {};

// Each row gets its own valid image, also when its arguments do not name one, so a refusal can be
// put down to the usage and the last check always has bytes to compare.
TEST_P(CliUsageError, ExitsTwoWithAReasonAndAPointerToHelpAndLeavesTheImage) {
    TempDir dir;
    auto image = dir / "disk.img";
    ASSERT_EQ(runCli({"new", image.string(), "--label", "KEEP"}).exitCode, 0);
    auto textFile = dir.writeFile("boot.txt", "Hello there");
    std::string before = fileText(image);

    std::vector<std::string> args;
    // A placeholder is replaced when it is the whole argument; "IMG" within a longer text would be
    // left alone.
    for (const std::string& arg : GetParam().args)
        args.push_back(arg == "IMG" ? image.string() : arg == "FILE" ? textFile.string() : arg);
    CommandResult result = runCli(args);

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    std::vector<std::string> lines = splitLines(result.err);
    // Fatal on purpose, as lines[0] and lines[1] are read below without a further check.
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_EQ(lines[0].rfind("kestrine-cli: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(GetParam().reason), std::string::npos) << lines[0];
    // An empty helpFor means that no valid command was recognised, so the pointer has to lead to
    // the help of the program itself.
    std::string helpCommand = GetParam().helpFor.empty()
                                  ? "kestrine-cli --help"
                                  : "kestrine-cli " + GetParam().helpFor + " --help";
    EXPECT_NE(lines[1].find(helpCommand), std::string::npos) << lines[1];
    EXPECT_EQ(fileText(image), before);
}

// The rows with a bad format pass --force, so the image that already exists cannot be the reason
// for the refusal, and a format checked too late would cost the user the image. The serial rows
// with a prefix, a sign and a leading space are forms that strtoul accepts in base 16, so a parser
// that relied on it alone would let them through. Nine digits are one more than fit.
INSTANTIATE_TEST_SUITE_P(
    Table, CliUsageError,
    testing::Values(
        UsageCase{"no_command", {}, "required", ""},
        UsageCase{"unknown_command", {"frobnicate", "IMG"}, "unknown command 'frobnicate'", ""},
        UsageCase{"unknown_top_level_option", {"--frobnicate"}, "--frobnicate", ""},
        UsageCase{
            "unknown_command_option", {"info", "IMG", "--frobnicate"}, "--frobnicate", "info"},
        UsageCase{"info_without_image", {"info"}, "IMAGE", "info"},
        UsageCase{"new_without_image", {"new"}, "IMAGE", "new"},
        UsageCase{"list_without_image", {"list"}, "IMAGE", "list"},
        UsageCase{"check_without_image", {"check"}, "IMAGE", "check"},
        UsageCase{"check_with_extra_argument", {"check", "IMG", "more"}, "more", "check"},
        UsageCase{"add_without_host_path", {"add", "IMG"}, "HOSTPATH", "add"},
        UsageCase{"extract_without_destination", {"extract", "IMG"}, "--to", "extract"},
        UsageCase{"mkdir_without_path", {"mkdir", "IMG"}, "PATH", "mkdir"},
        UsageCase{"mkdir_naming_the_root", {"mkdir", "IMG", "/"}, "name", "mkdir"},
        UsageCase{"rename_without_new_name", {"rename", "IMG", "A.TXT"}, "NEWNAME", "rename"},
        UsageCase{"rm_without_path", {"rm", "IMG"}, "PATH", "rm"},
        UsageCase{"label_text_with_clear", {"label", "IMG", "NEW", "--clear"}, "excludes", "label"},
        UsageCase{"new_with_unknown_format",
                  {"new", "IMG", "--force", "--format", "1.44"},
                  "1.44",
                  "new"},
        UsageCase{
            "new_with_empty_format", {"new", "IMG", "--force", "--format", ""}, "format", "new"},
        UsageCase{"serial_not_hexadecimal", {"boot", "IMG", "--serial", "XYZ"}, "XYZ", "boot"},
        UsageCase{
            "serial_of_nine_digits", {"boot", "IMG", "--serial", "123456789"}, "123456789", "boot"},
        UsageCase{"serial_with_prefix", {"boot", "IMG", "--serial", "0x1F"}, "0x1F", "boot"},
        UsageCase{"serial_with_sign", {"boot", "IMG", "--serial", "-1"}, "serial", "boot"},
        UsageCase{"serial_with_space", {"boot", "IMG", "--serial", " 1F"}, "serial", "boot"},
        UsageCase{"serial_empty", {"boot", "IMG", "--serial", ""}, "serial", "boot"},
        UsageCase{"text_with_text_file",
                  {"boot", "IMG", "--text", "Hi", "--text-file", "FILE"},
                  "excludes",
                  "boot"}),
    [](const auto& row) { return row.param.name; });

// `given` is what the user types and `shown` is what `boot` prints later: eight digits, filled up
// with zeros and in upper case.
struct SerialCase {
    std::string name;
    std::string given;
    std::string shown;
};

void PrintTo(const SerialCase& row, std::ostream* out) {
    *out << row.name;
}

class CliSerialValue : public testing::TestWithParam<SerialCase> {};

// The value makes a round trip through the image: one run stores it, and a second one reads it
// back.
TEST_P(CliSerialValue, OneToEightHexDigitsAreAcceptedInEitherCase) {
    TempDir dir;
    auto image = dir / "disk.img";
    ASSERT_EQ(runCli({"new", image.string()}).exitCode, 0);
    CommandResult set = runCli({"boot", image.string(), "--serial", GetParam().given});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    // Setting a value prints nothing; `boot` shows the values when it is run without options.
    EXPECT_EQ(set.out, "");
    CommandResult shown = runCli({"boot", image.string()});
    // The serial is on the second line. at() throws when there are fewer lines, which GoogleTest
    // reports as a failure, where an index would read past the end.
    EXPECT_EQ(splitLines(shown.out).at(1), "serial: " + GetParam().shown);
}

// "7" has to come back as 00000007 and "dEaDbEeF" as DEADBEEF, so both the filling and the change
// of case are covered, along with the shortest and the longest value allowed.
INSTANTIATE_TEST_SUITE_P(Table, CliSerialValue,
                         testing::Values(SerialCase{"one_digit", "7", "00000007"},
                                         SerialCase{"lower_case", "abcdef12", "ABCDEF12"},
                                         SerialCase{"upper_case", "ABCDEF12", "ABCDEF12"},
                                         SerialCase{"mixed_case", "dEaDbEeF", "DEADBEEF"},
                                         SerialCase{"leading_zeros", "00000000", "00000000"}),
                         [](const auto& row) { return row.param.name; });

} // namespace
} // namespace kestrine::test
