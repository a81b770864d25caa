// 8.3 names: making them, numeric tails, uniqueness in a folder and the name
// field of a directory entry.
#include <gtest/gtest.h>

#include <array>
#include <span>

#include "engine/fat/code_page.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/short_names.h"
#include "support/entry_tree.h"
#include "support/row_name.h"

namespace kestrine {
namespace {

using test::addFileEntry;

// The label in name feeds test::RowName, which names the generated test. The views point at string
// literals, so they stay valid for the whole run, which matters because the rows outlive the
// statement that builds them.
struct SplitRow {
    const char* name;
    std::u16string_view given;
    std::u16string_view base;
    std::u16string_view extension;
};

class SplitExtension : public testing::TestWithParam<SplitRow> {};

// A dot at index 0 belongs to the base, so ".profile" has no extension. A missing dot and a
// trailing dot both give an empty extension: "report." comes back as "report" plus nothing, and
// the two parts alone no longer tell that a dot was there.
TEST_P(SplitExtension, SplitsAtTheLastDotUnlessItLeads) {
    SplitName split = splitExtension(GetParam().given);
    EXPECT_EQ(split.base, GetParam().base);
    EXPECT_EQ(split.extension, GetParam().extension);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SplitExtension,
    testing::Values(SplitRow{"plain", u"readme.txt", u"readme", u"txt"},
                    SplitRow{"last_dot_wins", u"archive.tar.gz", u"archive.tar", u"gz"},
                    SplitRow{"no_dot", u"Makefile", u"Makefile", u""},
                    SplitRow{"leading_dot_is_no_extension", u".profile", u".profile", u""},
                    SplitRow{"trailing_dot_gives_empty_extension", u"report.", u"report", u""},
                    SplitRow{"empty", u"", u"", u""}),
    test::RowName());

struct MakeRow {
    const char* name;
    std::u16string_view given;
    std::u16string_view shortName;
};

class MakeShortName : public testing::TestWithParam<MakeRow> {};

// No code page is passed here, so a character outside ASCII has no byte to become and turns into
// an underscore. The code page rows further down cover the other case.
TEST_P(MakeShortName, GivesAnUpperCaseEightThreeName) {
    EXPECT_EQ(makeShortName(GetParam().given), GetParam().shortName);
}

// Order matters in these rows. Spaces and inner dots go before the base is cut to eight: "Long
// File Name" becomes LONGFILENAME and then LONGFILE, whereas cutting first would leave only
// LONGFIL. When nothing remains, as with "..." or an empty name, a single underscore stands in, so
// the result is never empty. Cutting alone adds no numeric tail; that is left to uniqueShortName,
// which knows the siblings.
INSTANTIATE_TEST_SUITE_P(
    Names, MakeShortName,
    testing::Values(MakeRow{"already_short", u"readme.txt", u"README.TXT"},
                    MakeRow{"spaces_dropped_and_cut", u"Long File Name.txt", u"LONGFILE.TXT"},
                    MakeRow{"inner_dot_dropped", u"archive.tar.gz", u"ARCHIVET.GZ"},
                    MakeRow{"extension_cut", u"index.html", u"INDEX.HTM"},
                    MakeRow{"leading_dot_is_base", u".profile", u"PROFILE"},
                    MakeRow{"dot_extension_only", u".txt", u"TXT"},
                    MakeRow{"trailing_dot", u"report.", u"REPORT"},
                    MakeRow{"only_dots", u"...", u"_"}, MakeRow{"empty", u"", u"_"},
                    MakeRow{"plus_and_equals_become_underscores", u"a+b=c.txt", u"A_B_C.TXT"},
                    MakeRow{"accent_becomes_underscore", u"caf\u00e9.doc", u"CAF_.DOC"},
                    MakeRow{"tilde_allowed", u"x~y.t~t", u"X~Y.T~T"},
                    MakeRow{"space_in_extension", u"a.b c", u"A.BC"},
                    MakeRow{"all_sixteen_specials", u"$%'-_@~`.!(){}^#&", u"$%'-_@~`.!()"},
                    MakeRow{"brackets_and_comma", u"[a],b;c.t[t", u"_A__B_C.T_T"},
                    MakeRow{"no_tail_added_when_cut", u"My Document.doc", u"MYDOCUME.DOC"}),
    test::RowName());

// The check is made on finished characters: lower-case letters, the space and the dot all fail it,
// so a caller has to fold case, drop spaces and split off the extension first.
TEST(ShortNameCharacters, AreLettersDigitsAndSixteenMarks) {
    for (char16_t c : std::u16string_view(u"ABZ09$%'-_@~`!(){}^#&"))
        EXPECT_TRUE(isShortNameChar(c)) << char(c);
    // C++20 deletes the stream operator that would print a char16_t to a narrow stream, hence the
    // casts in both loops. The number is printed here because some of these characters do not fit
    // in a char.
    for (char16_t c : std::u16string_view(u"az .+,;=[]\\/\"*?<>|\u00c9"))
        EXPECT_FALSE(isShortNameChar(c)) << int(c);
}

struct TailRow {
    const char* name;
    std::u16string_view shortName;
    uint32_t n;
    std::u16string_view result;
};

class AddNumericTail : public testing::TestWithParam<TailRow> {};

// The tilde and the digits count towards the eight characters of the base. For n = 10 the tail
// "~10" takes three, so LONGFILE keeps five and becomes LONGF~10; README with "~1" is exactly
// eight and loses nothing. The extension is left alone. With 999999 the tail takes seven, leaving
// one character of the base.
TEST_P(AddNumericTail, CutsTheBaseToMakeRoom) {
    EXPECT_EQ(addNumericTail(GetParam().shortName, GetParam().n), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Names, AddNumericTail,
    testing::Values(TailRow{"short_base", u"README.TXT", 1, u"README~1.TXT"},
                    TailRow{"two_digit_tail", u"LONGFILE.TXT", 10, u"LONGF~10.TXT"},
                    TailRow{"full_base_no_extension", u"ABCDEFGH", 1, u"ABCDEF~1"},
                    TailRow{"largest_tail", u"ABCDEFGH.X", 999999, u"A~999999.X"},
                    TailRow{"tiny_base_kept", u"A", 42, u"A~42"}),
    test::RowName());

struct UniqueRow {
    const char* name;
    std::vector<std::u16string_view> siblings;
    std::u16string_view given;
    std::u16string_view result;
};

class UniqueShortName : public testing::TestWithParam<UniqueRow> {};

// The name is first shortened as makeShortName does it, and only if a sibling has the result are
// tails tried from 1 upwards. The null third argument means that no sibling is left out of the
// comparison.
TEST_P(UniqueShortName, AddsTheFirstFreeTailOnlyOnCollision) {
    DiskEntry folder;
    folder.isFolder = true;
    for (auto name : GetParam().siblings)
        addFileEntry(folder, name, 0);
    EXPECT_EQ(uniqueShortName(folder, GetParam().given, nullptr), GetParam().result);
}

// The tenth-tail row shows that the base is cut anew for each number: LONGFI~1 to LONGFI~9 are
// taken, and the next candidate is LONGF~10 with one letter fewer. In the last row the sibling
// MYDOC.DOC merely resembles MYDOCUME.DOC, so no tail is added.
INSTANTIATE_TEST_SUITE_P(
    Folders, UniqueShortName,
    testing::Values(
        UniqueRow{"free_name_unchanged", {u"OTHER.TXT"}, u"readme.txt", u"README.TXT"},
        UniqueRow{"collision_gets_tilde_tail", {u"README.TXT"}, u"readme.txt", u"README~1.TXT"},
        UniqueRow{
            "second_collision", {u"README.TXT", u"README~1.TXT"}, u"readme.txt", u"README~2.TXT"},
        UniqueRow{"first_free_number_wins",
                  {u"README.TXT", u"README~2.TXT"},
                  u"readme.txt",
                  u"README~1.TXT"},
        UniqueRow{"tenth_tail_cuts_the_base",
                  {u"LONGFILE.TXT", u"LONGFI~1.TXT", u"LONGFI~2.TXT", u"LONGFI~3.TXT",
                   u"LONGFI~4.TXT", u"LONGFI~5.TXT", u"LONGFI~6.TXT", u"LONGFI~7.TXT",
                   u"LONGFI~8.TXT", u"LONGFI~9.TXT"},
                  u"Long File Name.txt",
                  u"LONGF~10.TXT"},
        UniqueRow{"full_base_without_extension", {u"ABCDEFGH"}, u"abcdefgh", u"ABCDEF~1"},
        UniqueRow{"lower_case_sibling_from_an_image_collides",
                  {u"readme.txt"},
                  u"README.TXT",
                  u"README~1.TXT"},
        UniqueRow{"shortened_name_without_collision",
                  {u"MYDOC.DOC"},
                  u"My Document.doc",
                  u"MYDOCUME.DOC"}),
    test::RowName());

// A renamed entry is still in its folder while the new name is sought. Unless it is passed as the
// entry to ignore, README.TXT would collide with itself and become README~1.TXT. The other
// siblings still count, as OTHER~1.TXT shows.
TEST(UniqueShortName, LeavesTheRenamedEntryOutOfTheComparison) {
    DiskEntry folder;
    folder.isFolder = true;
    DiskEntry& self = addFileEntry(folder, u"README.TXT", 0);
    addFileEntry(folder, u"OTHER.TXT", 0);
    EXPECT_EQ(uniqueShortName(folder, u"readme.txt", &self), u"README.TXT");
    EXPECT_EQ(uniqueShortName(folder, u"other.txt", &self), u"OTHER~1.TXT");
}

// Erasing index 1 takes README~1.TXT away and leaves README~2.TXT. The search starts again at 1
// and does not continue after the highest tail in use, so the result is ~1 and not ~3.
TEST(UniqueShortName, AFreedTailIsUsedAgain) {
    DiskEntry folder;
    folder.isFolder = true;
    addFileEntry(folder, u"README.TXT", 0);
    addFileEntry(folder, u"README~1.TXT", 0);
    addFileEntry(folder, u"README~2.TXT", 0);
    folder.children.erase(folder.children.begin() + 1);
    EXPECT_EQ(uniqueShortName(folder, u"readme.txt", nullptr), u"README~1.TXT");
}

// These rows own their strings, unlike the earlier ones, because two of the fields are built by
// joining temporaries and a view of those would dangle.
struct PackRow {
    const char* name;
    std::u16string shortName;
    std::string field; // 11 bytes
};

class PackShortName : public testing::TestWithParam<PackRow> {};

// The field holds eight bytes of base and three of extension, each padded with spaces, and no dot.
// Decoding puts the dot back only if there is an extension and trims only the padding at the end
// of each part, so "SP ACE.TXT" keeps its inner space on the way through "SP ACE  TXT".
TEST_P(PackShortName, FillsTheElevenByteFieldAndDecodesBack) {
    std::array<uint8_t, 11> field = packShortName(GetParam().shortName);
    EXPECT_EQ(std::string(field.begin(), field.end()), GetParam().field);
    EXPECT_EQ(decodeShortName(std::span<const uint8_t, 11>(field)), GetParam().shortName);
}

// In a FAT directory a first byte of E5 marks a deleted entry, so a name that really begins with
// E5 is stored with 05 in its place and turned back when decoded. Without the swap such a file
// would read as deleted.
INSTANTIATE_TEST_SUITE_P(
    Names, PackShortName,
    testing::Values(PackRow{"name_and_extension", u"README.TXT", "README  TXT"},
                    PackRow{"no_extension", u"FOO", "FOO        "},
                    PackRow{"one_letter_each", u"A.B", "A       B  "},
                    PackRow{"full_width", u"ABCDEFGH.XYZ", "ABCDEFGHXYZ"},
                    PackRow{"leading_e5_stored_as_05", u"\u00e5X.TXT",
                            std::string("\x05", 1) + "X      TXT"},
                    PackRow{"leading_e5_escaped", u"\u00e5", std::string("\x05", 1) + "          "},
                    PackRow{"tilde_tail", u"LONGF~10.TXT", "LONGF~10TXT"},
                    PackRow{"space_inside_the_base", u"SP ACE.TXT", "SP ACE  TXT"},
                    PackRow{"spaces_inside_base_and_extension", u"A B C.X Y", "A B C   X Y"},
                    PackRow{"space_inside_a_base_alone", u"NO EXT", "NO EXT     "}),
    test::RowName());

// Packing does no code page conversion; it expects characters that are already byte codes. U+0141
// loses its high byte and is stored as 0x41, the letter A, so conversion has to happen before this
// call.
TEST(PackShortName, StoresLowEightBitsOfEachCharacter) {
    auto field = packShortName(u"\u0141\u00e9");
    EXPECT_EQ(field[0], 0x41);
    EXPECT_EQ(field[1], 0xE9);
}

TEST(ShortNameRoundTrip, EveryMadeNameSurvivesPackingAndDecoding) {
    for (std::u16string_view given :
         {u"readme.txt", u"a+b=c.txt", u".profile", u"x~y.t~t", u"Long File Name.txt", u"$"}) {
        std::u16string name = makeShortName(given);
        auto field = packShortName(name);
        EXPECT_EQ(decodeShortName(std::span<const uint8_t, 11>(field)), name);
    }
}

struct CodePageRow {
    const char* name;
    std::u16string_view given;
    unsigned codePage;
    std::u16string_view shortName; // byte codes
};

class MakeShortNameThroughACodePage : public testing::TestWithParam<CodePageRow> {};

// The lookup is asserted rather than expected, so an unknown page number ends the test before the
// null pointer reaches makeShortName.
TEST_P(MakeShortNameThroughACodePage, StoresWhatThePageHoldsAsItsByte) {
    const CodePage* page = CodePage::find(GetParam().codePage);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(makeShortName(GetParam().given, page), GetParam().shortName);
}

INSTANTIATE_TEST_SUITE_P(
    Names, MakeShortNameThroughACodePage,
    testing::Values(
        CodePageRow{"upper_case_accent_437", u"\u00c9T\u00c9.TXT", 437, u"\u0090T\u0090.TXT"},
        CodePageRow{"lower_case_accent_upper_cased_437", u"\u00e9t\u00e9.txt", 437,
                    u"\u0090T\u0090.TXT"},
        CodePageRow{"accent_in_850", u"caf\u00e9.doc", 850, u"CAF\u0090.DOC"},
        CodePageRow{"letter_the_page_lacks", u"\u0142\u00f3d\u017a.txt", 437, u"__D_.TXT"},
        CodePageRow{"upper_case_the_page_lacks", u"\u00f3.txt", 437, u"_.TXT"},
        CodePageRow{"upper_case_850_has", u"\u00f3.txt", 850, u"\u00e0.TXT"},
        CodePageRow{"ascii_rules_unchanged", u"a+b=c.txt", 437, u"A_B_C.TXT"}),
    test::RowName());

// The sibling's alias XYZ.TXT is no obstacle; its long name is. The candidate's bytes 90 54 90
// have to be read through page 437 and compared without regard to case to match it. Comparing the
// raw byte codes with Unicode would miss the clash.
TEST(UniqueShortName, ComparesAliasesWithLongNamesThroughThePage) {
    DiskEntry folder;
    folder.isFolder = true;
    addFileEntry(folder, u"XYZ.TXT", 0).longName = u"\u00e9t\u00e9.txt";
    const CodePage* page = CodePage::find(437);
    EXPECT_EQ(uniqueShortName(folder, u"\u00c9T\u00c9.TXT", nullptr, page), u"\u0090T\u0090~1.TXT")
        << "an alias may not read as a sibling's long name";
}

struct DeviceRow {
    const char* name;
    std::u16string_view shortName;
    bool device;
};

class DosDeviceName : public testing::TestWithParam<DeviceRow> {};

// Case is ignored and the whole base has to match, with one digit from 1 to 9 after COM or LPT.
// NUL~1.TXT is therefore no device, which is why adding a tail is enough to get round a reserved
// name.
TEST_P(DosDeviceName, IsTheBaseWhateverTheExtension) {
    EXPECT_EQ(isDosDeviceName(GetParam().shortName), GetParam().device);
}

INSTANTIATE_TEST_SUITE_P(Names, DosDeviceName,
                         testing::Values(DeviceRow{"con", u"CON", true},
                                         DeviceRow{"nul_with_extension", u"NUL.TXT", true},
                                         DeviceRow{"aux_lower_case", u"aux", true},
                                         DeviceRow{"prn", u"PRN.DOC", true},
                                         DeviceRow{"com1", u"COM1", true},
                                         DeviceRow{"lpt9", u"LPT9.X", true},
                                         DeviceRow{"com0_is_no_device", u"COM0", false},
                                         DeviceRow{"com10_is_no_device", u"COM10", false},
                                         DeviceRow{"longer_base", u"CONSOLE", false},
                                         DeviceRow{"tailed_alias", u"NUL~1.TXT", false},
                                         DeviceRow{"device_as_extension", u"A.NUL", false}),
                         test::RowName());

// Unlike uniqueShortName, this adds a tail even in an empty folder, where NUL.TXT itself would be
// free. That suits names which may not be used plainly, and siblings only decide which number
// comes out.
TEST(TailedShortName, AlwaysHasAFreeTail) {
    DiskEntry folder;
    folder.isFolder = true;
    EXPECT_EQ(tailedShortName(folder, u"nul.txt", nullptr), u"NUL~1.TXT");
    addFileEntry(folder, u"NUL~1.TXT", 0);
    EXPECT_EQ(tailedShortName(folder, u"NUL.TXT", nullptr), u"NUL~2.TXT");
}

} // namespace
} // namespace kestrine
