// What a given name is stored as, what people see of a stored name, labels as
// typed, and the code pages that decode 8.3 bytes.
#include <gtest/gtest.h>

#include "engine/fat/code_page.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/entry_names.h"
#include "engine/fat/volume_label.h"
#include "support/entry_tree.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kestrine {
namespace {

using test::u8;

// Relies on a default-constructed NamingOptions having long names switched on and encoding through
// code page 437. The tables below fail if either default changes.
NamingOptions longNames() {
    return NamingOptions();
}

// Differs from longNames() in this one switch, so where the same given name has another result
// here, the cause is that no long name can be stored.
NamingOptions dosNames() {
    NamingOptions naming;
    naming.longNames = false;
    return naming;
}

struct NameRow {
    const char* name;
    std::u16string_view given;
    bool longNamesOn;
    std::u16string_view shortName;
    std::u16string_view longName;
    uint8_t caseBits;
    // Set when the name people will see had to change because of a sibling. A tail on the alias of
    // a kept long name does not count: "Long File Names.txt" gets LONGFI~2.TXT in both modes, but
    // taken is true only in 8.3 mode, where the alias is what people see.
    bool taken = false;
};

// A folder holding README.TXT, LONGFILE.TXT (long name "Long File Name.txt"),
// LONGFI~1.TXT (long name "Long File Name 2.txt") and CAFÉ.TXT with the CP437
// byte 0x90 for É, as mtools writes café.txt.
void PrintTo(const NameRow& row, std::ostream* out) {
    *out << row.name;
}

class ChooseEntryName : public testing::TestWithParam<NameRow> {
protected:
    ChooseEntryName() {
        folder.isFolder = true;
        test::addFileEntry(folder, u"README.TXT", 0);
        // addFileEntry returns a reference to the entry inside the folder, so a long name set
        // through it is one that chooseEntryName must search.
        test::addFileEntry(folder, u"LONGFILE.TXT", 0).longName = u"Long File Name.txt";
        test::addFileEntry(folder, u"LONGFI~1.TXT", 0).longName = u"Long File Name 2.txt";
        test::addFileEntry(folder, u"CAF\u0090.TXT", 0).caseBits = 0x18;
    }
    DiskEntry folder;
};

TEST_P(ChooseEntryName, StoresTheNameAsTheRulesSay) {
    const NameRow& row = GetParam();
    // The nullptr says that no entry is being renamed, so the whole folder counts when clashes are
    // looked for.
    const EntryName chosen =
        chooseEntryName(folder, row.given, nullptr, row.longNamesOn ? longNames() : dosNames());
    EXPECT_EQ(u8(chosen.shortName), u8(row.shortName));
    EXPECT_EQ(u8(chosen.longName), u8(row.longName));
    EXPECT_EQ(chosen.caseBits, row.caseBits);
    EXPECT_EQ(chosen.taken, row.taken);
}

// Take "Long File Names.txt": without spaces, upper-cased and cut to eight it is LONGFILE.TXT,
// which is in use, as is LONGFI~1.TXT, so the alias is LONGFI~2.TXT. "LONG FILE NAME.TXT" ends
// with the same alias but loses its long name, because that equals a sibling's long name when case
// is ignored. Case bits can stand in for a long name only if the base and the extension are each
// of a single case: notes.TXT needs 0x08, while Notes.txt needs a long name.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseEntryName,
    testing::Values(
        NameRow{"upper_case_short_name_as_is", u"NOTES.TXT", true, u"NOTES.TXT", u"", 0},
        NameRow{"lower_case_name_gets_case_bits", u"notes.txt", true, u"NOTES.TXT", u"", 0x18},
        NameRow{"lower_case_base_only", u"notes.TXT", true, u"NOTES.TXT", u"", 0x08},
        NameRow{"lower_case_extension_only", u"NOTES.txt", true, u"NOTES.TXT", u"", 0x10},
        NameRow{"lower_case_name_without_extension", u"makefile", true, u"MAKEFILE", u"", 0x08},
        NameRow{"digits_only_need_nothing", u"12345.678", true, u"12345.678", u"", 0},
        NameRow{"mixed_case_keeps_a_long_name", u"Notes.txt", true, u"NOTES.TXT", u"Notes.txt", 0},
        NameRow{"spaces_keep_a_long_name", u"My Notes.txt", true, u"MYNOTES.TXT", u"My Notes.txt",
                0},
        NameRow{"too_long_keeps_a_long_name", u"archive.tar.gz", true, u"ARCHIVET.GZ",
                u"archive.tar.gz", 0},
        NameRow{"leading_dot_keeps_a_long_name", u".profile", true, u"PROFILE", u".profile", 0},
        NameRow{"characters_outside_8_3_keep_a_long_name", u"a+b.txt", true, u"A_B.TXT", u"a+b.txt",
                0},
        NameRow{"accented_name_keeps_a_long_name", u"na\u00efve.txt", true, u"NA_VE.TXT",
                u"na\u00efve.txt", 0},
        NameRow{"trailing_spaces_and_dots_dropped", u"notes.txt. .", true, u"NOTES.TXT", u"", 0x18},
        NameRow{"nothing_left_after_dots_gives_underscore", u"...", true, u"_", u"", 0},
        NameRow{"alias_gets_a_tail_beside_other_aliases", u"Long File Names.txt", true,
                u"LONGFI~2.TXT", u"Long File Names.txt", 0},
        NameRow{"long_name_taken_ignoring_case", u"LONG FILE NAME.TXT", true, u"LONGFI~2.TXT", u"",
                0, true},
        NameRow{"short_name_of_a_long_named_sibling_is_taken", u"longfile.txt", true,
                u"LONGFI~2.TXT", u"", 0, true},
        NameRow{"case_name_taken_by_a_plain_sibling", u"readme.txt", true, u"README~1.TXT", u"", 0,
                true},
        NameRow{"decoded_8_3_name_taken", u"caf\u00e9.txt", true, u"CAF\u0090~1.TXT", u"", 0, true},
        NameRow{"device_name_keeps_a_long_name_over_a_tailed_alias", u"NUL.TXT", true, u"NUL~1.TXT",
                u"NUL.TXT", 0},
        NameRow{"lower_case_device_name", u"con", true, u"CON~1", u"con", 0},
        NameRow{"device_with_spaces_in_its_8_3_form", u"lpt1 .log", true, u"LPT1~1.LOG",
                u"lpt1 .log", 0},
        NameRow{"upper_case_accent_fits_8_3", u"\u00c9T\u00c9.TXT", true, u"\u0090T\u0090.TXT", u"",
                0},
        NameRow{"lower_case_accent_keeps_a_long_name", u"\u00e9t\u00e9.txt", true,
                u"\u0090T\u0090.TXT", u"\u00e9t\u00e9.txt", 0},
        NameRow{"letter_the_page_lacks_keeps_a_long_name", u"\u0141\u00d3D\u0179.TXT", true,
                u"__D_.TXT", u"\u0141\u00d3D\u0179.TXT", 0},
        NameRow{"dos_names_encode_through_the_page", u"\u00e9t\u00e9.txt", false,
                u"\u0090T\u0090.TXT", u"", 0},
        NameRow{"dos_names_upper_cases", u"notes.txt", false, u"NOTES.TXT", u"", 0},
        NameRow{"dos_names_shorten_without_long_name", u"Long File Names.txt", false,
                u"LONGFI~2.TXT", u"", 0, true},
        NameRow{"dos_names_tail_is_a_notice", u"readme.txt", false, u"README~1.TXT", u"", 0, true},
        NameRow{"dos_names_keep_trailing_dots_to_the_8_3_rules", u"notes.txt.", false, u"NOTESTXT",
                u"", 0}),
    test::RowName());

struct StorableRow {
    const char* name;
    std::u16string_view given;
    bool longNamesOn;
    std::u16string_view refusal; // empty: accepted
};

class CheckStorableName : public testing::TestWithParam<StorableRow> {};

// The message is compared for accepted rows too. It starts empty, so accepting a name must not
// write anything to it.
TEST_P(CheckStorableName, RefusesBlankDotsAndDevicesIn8Point3Mode) {
    const StorableRow& row = GetParam();
    std::u16string message;
    const bool accepted =
        checkStorableName(row.given, row.longNamesOn ? longNames() : dosNames(), message);
    EXPECT_EQ(accepted, row.refusal.empty());
    EXPECT_EQ(u8(message), u8(row.refusal));
}

// A dot name is quoted as given: three blanks plus the separating space make the four spaces
// before "is". A device name is quoted in its 8.3 form, so com3 is reported as COM3. Devices are
// refused only in 8.3 mode, since with long names NUL.TXT can be kept over the alias NUL~1.TXT.
// The whole base has to match, which is why console.txt passes although it begins with con.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckStorableName,
    testing::Values(
        StorableRow{"blank", u"   ", true, u"    is not a valid name"},
        StorableRow{"one_dot", u".", true, u". is not a valid name"},
        StorableRow{"two_dots", u"..", false, u".. is not a valid name"},
        StorableRow{"dots_and_spaces", u". . .", true, u". . . is not a valid name"},
        StorableRow{"leading_dot_is_a_name", u".profile", true, u""},
        StorableRow{"device_with_long_names", u"NUL.TXT", true, u""},
        StorableRow{"device_in_8_3_mode", u"nul.txt", false,
                    u"NUL.TXT is the name of a DOS device and cannot be stored as an 8.3 name"},
        StorableRow{"com_port_in_8_3_mode", u"com3", false,
                    u"COM3 is the name of a DOS device and cannot be stored as an 8.3 name"},
        StorableRow{"ordinary_in_8_3_mode", u"console.txt", false, u""}),
    test::RowName());

// The new name differs from the old long name only in case. Without &self as the entry to leave
// out, it would clash with itself and come back as taken.
TEST(ChooseEntryName, RenamingLeavesTheEntryItselfOut) {
    DiskEntry folder;
    folder.isFolder = true;
    DiskEntry& self = test::addFileEntry(folder, u"LONGFI~1.TXT", 0);
    self.longName = u"Long File Name.txt";
    const EntryName same = chooseEntryName(folder, u"long file name.TXT", &self, longNames());
    EXPECT_FALSE(same.taken);
    // The alias is worked out afresh and not carried over: once the entry's own LONGFI~1.TXT is
    // left out, nothing holds LONGFILE.TXT and no tail is needed.
    EXPECT_EQ(same.shortName, u"LONGFILE.TXT");
    EXPECT_EQ(same.longName, u"long file name.TXT");
}

// As in NameRow, shortName is made of raw code page bytes, while shown and dosShown are the
// Unicode text those bytes decode to in codePage.
struct ShownRow {
    const char* name;
    std::u16string_view shortName;
    std::u16string_view longName;
    uint8_t caseBits;
    unsigned codePage;
    std::u16string_view shown;    // with long names
    std::u16string_view dosShown; // 8.3 only
};

class ShownName : public testing::TestWithParam<ShownRow> {};

TEST_P(ShownName, IsTheLongNameOrTheDecoded8Point3NameWithItsCase) {
    const ShownRow& row = GetParam();
    DiskEntry folder;
    folder.isFolder = true;
    DiskEntry& entry = test::addFileEntry(folder, row.shortName, 0);
    entry.longName = row.longName;
    entry.caseBits = row.caseBits;
    NamingOptions naming = longNames();
    naming.codePage = CodePage::find(row.codePage);
    // find returns nullptr for a number it does not know, so the row stops here before the page is
    // used.
    ASSERT_NE(naming.codePage, nullptr);
    EXPECT_EQ(u8(shownName(entry, naming)), u8(row.shown));
    // With long names on, an entry answers to both of its names, so these two checks have to come
    // before the switch is turned off below.
    EXPECT_TRUE(nameMatches(entry, row.shown, naming));
    EXPECT_TRUE(nameMatches(entry, row.dosShown, naming));
    naming.longNames = false;
    EXPECT_EQ(u8(shownName(entry, naming)), u8(row.dosShown));
    EXPECT_EQ(u8(shortDisplayName(entry, naming)), u8(row.dosShown));
}

// The case bits work on the decoded text: byte 0x90 becomes É and then é, giving café.txt, whereas
// the 8.3 form ignores the bits and stays CAFÉ.TXT. The last two rows store the same bytes, and
// 0x9B reads as ø in page 850 but as ¢ in page 437.
INSTANTIATE_TEST_SUITE_P(
    Table, ShownName,
    testing::Values(
        ShownRow{"plain", u"README.TXT", u"", 0, 437, u"README.TXT", u"README.TXT"},
        ShownRow{"case_bits_both", u"README.TXT", u"", 0x18, 437, u"readme.txt", u"README.TXT"},
        ShownRow{"case_bits_base", u"README.TXT", u"", 0x08, 437, u"readme.TXT", u"README.TXT"},
        ShownRow{"case_bits_extension", u"README.TXT", u"", 0x10, 437, u"README.txt",
                 u"README.TXT"},
        ShownRow{"case_bits_without_extension", u"MAKEFILE", u"", 0x18, 437, u"makefile",
                 u"MAKEFILE"},
        ShownRow{"long_name", u"LONGFI~1.TXT", u"Long File Name.txt", 0, 437, u"Long File Name.txt",
                 u"LONGFI~1.TXT"},
        ShownRow{"code_page_437", u"CAF\u0090.TXT", u"", 0x18, 437, u"caf\u00e9.txt",
                 u"CAF\u00c9.TXT"},
        ShownRow{"code_page_850", u"\u009b\u0090.TXT", u"", 0, 850, u"\u00f8\u00c9.TXT",
                 u"\u00f8\u00c9.TXT"},
        ShownRow{"code_page_437_same_bytes", u"\u009b\u0090.TXT", u"", 0, 437, u"\u00a2\u00c9.TXT",
                 u"\u00a2\u00c9.TXT"}),
    test::RowName());

// The case bits and the long name affect shownPath alone. imagePath takes no naming options, so it
// cannot decode through a chosen page; it agrees with shortDisplayPath here because the names are
// plain ASCII. The root has no name of its own and gives a single backslash.
TEST(ShownName, PathsJoinShownOr8Point3Names) {
    DiskImage image;
    DiskEntry& docs = test::addFolderEntry(image.root, u"DOCS");
    docs.caseBits = 0x08;
    DiskEntry& note = test::addFileEntry(docs, u"OLDLET~1.TXT", 0);
    note.longName = u"Old letters.txt";
    EXPECT_EQ(u8(shownPath(note, image.naming)), "\\docs\\Old letters.txt");
    EXPECT_EQ(u8(shortDisplayPath(note, image.naming)), "\\DOCS\\OLDLET~1.TXT");
    EXPECT_EQ(u8(imagePath(note)), "\\DOCS\\OLDLET~1.TXT");
    EXPECT_EQ(u8(shownPath(image.root, image.naming)), "\\");
}

// The name is chosen first and then cleaned, so the mode decides what gets cleaned: the long name
// ".." becomes "_", while in 8.3 mode the same entry gives A.TXT and its long name plays no part.
TEST(ShownName, HostNamesAreShownNamesMadeSafe) {
    DiskEntry folder;
    folder.isFolder = true;
    DiskEntry& entry = test::addFileEntry(folder, u"A.TXT", 0);
    entry.longName = u"a/b\\c.txt";
    EXPECT_EQ(u8(hostNameFor(entry, longNames())), "a_b_c.txt");
    entry.longName = u"..";
    EXPECT_EQ(u8(hostNameFor(entry, longNames())), "_");
    EXPECT_EQ(u8(hostNameFor(entry, dosNames())), "A.TXT");
}

TEST(TypedNames, CharactersALongNameCannotHoldAreRefusedOrMapped) {
    std::u16string message;
    for (std::u16string_view bad :
         {u"a*b", u"a?b", u"a:b", u"a<b", u"a>b", u"a|b", u"a\"b", u"a/b", u"a\\b", u"a\tb"}) {
        EXPECT_FALSE(checkTypedName(bad, longNames(), message)) << u8(bad);
        EXPECT_TRUE(checkTypedName(bad, dosNames(), message)) << u8(bad);
    }
    // The last call in the loop accepted its name, yet the text of the refusal before it is still
    // there. An accepting call leaves message alone, so callers must go by the returned value.
    EXPECT_EQ(u8(message),
              "A name cannot contain control characters or any of \" * / : < > ? \\ |");
    EXPECT_TRUE(checkTypedName(u"a+b,c;d=e[f].txt", longNames(), message));
    // One more than the limit of 255 characters.
    EXPECT_FALSE(checkTypedName(std::u16string(256, u'x'), longNames(), message));
    EXPECT_EQ(u8(message), "A name can have at most 255 characters");
    // Host names are mapped instead of refused, one underscore for each bad character: ?, <, the
    // control character and > give four.
    EXPECT_EQ(u8(hostNameAsLongName(u"what?<\x01>.txt")), "what____.txt");
}

struct LabelRow {
    const char* name;
    std::u16string_view typed;
    unsigned codePage;
    const char* stored; // byte codes as Latin-1 for readability; nullptr: refused
    // Empty for a label stored whole. A row with both stored and message set is a success with a
    // notice.
    std::string message = {};
};

class LabelText : public testing::TestWithParam<LabelRow> {};

TEST_P(LabelText, IsCheckedUpperCasedAndEncoded) {
    const LabelRow& row = GetParam();
    DiskImage image;
    image.naming.codePage = CodePage::find(row.codePage);
    // A known earlier label shows both outcomes: a refusal must leave BEFORE in place, and an
    // empty text must really replace it.
    image.setLabel(u"BEFORE");
    std::u16string message;
    const bool set = setLabelText(image, row.typed, message);
    // Tests the pointer and not the text, since "" is an accepted label that clears the old one.
    if (!row.stored) {
        EXPECT_FALSE(set);
        EXPECT_EQ(u8(message), row.message);
        EXPECT_EQ(image.label, u"BEFORE");
        return;
    }
    ASSERT_TRUE(set) << u8(message);
    EXPECT_EQ(u8(message), row.message) << "a notice says what was cut";
    std::string bytes;
    // The label keeps one code page byte in each char16_t, so narrowing to char loses nothing.
    for (char16_t c : image.label)
        bytes += char(c);
    EXPECT_EQ(bytes, row.stored);
    EXPECT_EQ(u8(shownLabel(image)), u8(image.naming.oemPage().decode(image.label)));
}

const std::string kRefusedLabel =
    "A label cannot contain control characters or any of * ? . , ; : / \\ | + = < > [ ] \"";

// Upper-casing comes before encoding: ø is 0x9B in page 850, but the label stores Ø, 0x9D. The
// thirteen letters of the second row are cut to eleven and still succeed, with a notice. A
// character the page lacks, such as €, refuses the whole label; it is not replaced by an
// underscore as in a file name.
INSTANTIATE_TEST_SUITE_P(
    Table, LabelText,
    testing::Values(LabelRow{"plain", u"my disk", 437, "MY DISK"},
                    LabelRow{"cut_to_eleven", u"abcdefghijklm", 437, "ABCDEFGHIJK",
                             "The label holds at most 11 characters; stored as ABCDEFGHIJK"},
                    LabelRow{"empty_clears", u"", 437, ""},
                    LabelRow{"accent_upper_cased_and_encoded_437", u"caf\u00e9", 437, "CAF\x90"},
                    LabelRow{"accent_in_850", u"\u00f8", 850, "\x9d"},
                    LabelRow{"star_and_question_mark", u"A*B?C", 437, nullptr, kRefusedLabel},
                    LabelRow{"dot", u"V1.0", 437, nullptr, kRefusedLabel},
                    LabelRow{"brackets", u"[X]", 437, nullptr, kRefusedLabel},
                    LabelRow{"control_character", u"A\tB", 437, nullptr, kRefusedLabel},
                    LabelRow{"not_in_the_code_page", u"\u20ac", 437, nullptr,
                             "The character \u20ac cannot be written in code page 437"}),
    test::RowName());

// Getting every byte back from encode also proves that no two bytes of a page decode to the same
// character, as encode could return only one of them.
TEST(CodePage, TablesComeFromIconvAndRoundTrip) {
    for (unsigned number : {437u, 850u}) {
        const CodePage* page = CodePage::find(number);
        ASSERT_NE(page, nullptr) << number;
        EXPECT_EQ(page->number(), number);
        // The counter is unsigned because a uint8_t would wrap from 255 to 0 and never reach 256.
        for (unsigned byte = 0; byte < 256; ++byte) {
            const char16_t c = page->decode(uint8_t(byte));
            ASSERT_NE(c, 0xFFFD) << number << " " << byte;
            EXPECT_EQ(page->encode(c), std::optional<uint8_t>(uint8_t(byte))) << byte;
        }
    }
    EXPECT_EQ(CodePage::find(437)->decode(0x90), u'\u00c9');
    EXPECT_EQ(CodePage::find(437)->decode(0x9B), u'\u00a2');
    EXPECT_EQ(CodePage::find(850)->decode(0x9B), u'\u00f8');
    EXPECT_EQ(CodePage::find(99999), nullptr);
    // Compares addresses, so find must hand out the very object that defaultPage refers to and not
    // an equal copy.
    EXPECT_EQ(&CodePage::defaultPage(), CodePage::find(437));
}

} // namespace
} // namespace kestrine
