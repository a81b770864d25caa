// Our generated boot sector, the message encoding, what we recover from foreign
// sectors, the clock serial and the fields stamped at every save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fat/boot_sector.h"
#include "engine/fat/disk_image.h"
#include "engine/host/host_files.h"
#include "support/row_name.h"

namespace kestrine {
namespace {

// The expected program as a copy of its own, so the tests compare a built sector with fixed bytes
// and not with the builder's own table. Its 26 bytes start at byte 62 and end at byte 87, which is
// why the tests look for the message from byte 88 on.
const uint8_t kBootProgram[26] = {0x31, 0xC0, 0x8E, 0xD8, 0xBE, 0x58, 0x7C, 0xAC, 0x08,
                                  0xC0, 0x74, 0x06, 0xB4, 0x0E, 0xCD, 0x10, 0xEB, 0xF5,
                                  0x30, 0xE4, 0xCD, 0x16, 0xCD, 0x19, 0xEB, 0xFE};

// Takes pointer and length, so zero bytes stay in the result. A plain literal on the other side of
// a comparison ends at its first zero, so an expected value with zeros inside needs an explicit
// length. Nothing checks the range: offset plus length must stay within the 512 bytes.
std::string bytesAt(const BootSector& sector, size_t offset, size_t length) {
    return std::string(reinterpret_cast<const char*>(sector.data()) + offset, length);
}

TEST(BuildBootSector, DefaultImageGetsJumpOemProgramAndMessage) {
    DiskImage image;
    // The filler shows up whatever a build leaves untouched: a skipped byte would still read 0xCC,
    // so the zero checks below also prove that old contents are overwritten.
    image.bootSector.fill(0xCC);
    // Starts as false so that the last check shows the build setting the flag itself.
    image.ownBootSector = false;
    buildBootSector(image);
    const BootSector& s = image.bootSector;

    // The jump distance counts from byte 2, so 0x3C leads to byte 62, where the program starts.
    EXPECT_EQ(bytesAt(s, 0, 3), "\xEB\x3C\x90");
    EXPECT_EQ(bytesAt(s, 3, 8), "FAT12IMG");
    EXPECT_EQ(std::memcmp(s.data() + 62, kBootProgram, sizeof kBootProgram), 0);
    // 15 + 2 characters for the first line, 23 + 2 for the second and the terminator make 43. The
    // length is given because the literal has its zero inside the compared part.
    EXPECT_EQ(bytesAt(s, 88, 43),
              std::string("Non-system disk\r\nPress any key to reboot\r\n\0", 43));
    // The jump and the OEM string end at byte 10 and the program begins at 62. The fields between
    // them are the ones stampSavedFields fills in.
    for (size_t i = 11; i < 62; ++i)
        EXPECT_EQ(s[i], 0) << "byte " << i << " is written only at save";
    // This range includes bytes 510 and 511: a build leaves the 0x55 0xAA signature out as well,
    // and stampSavedFields writes it.
    for (size_t i = 88 + 43; i < 512; ++i)
        EXPECT_EQ(s[i], 0) << "byte " << i;
    EXPECT_TRUE(image.ownBootSector);
}

TEST(BuildBootSector, LongMessageEndsWithItsTerminatorAtByte509) {
    DiskImage image;
    // 500 characters are more than fit: the text may fill bytes 88 to 508, which is 421 bytes, and
    // the terminator takes 509, the last byte before the signature.
    image.bootText = std::u16string(500, u'x');
    buildBootSector(image);
    // ASSERT_EQ ends the test at the first wrong byte, so a shifted message gives one failure and
    // not hundreds.
    for (size_t i = 88; i < 509; ++i)
        ASSERT_EQ(image.bootSector[i], 'x') << "byte " << i;
    EXPECT_EQ(image.bootSector[509], 0);
}

TEST(BuildBootSector, EmptyMessageIsASingleZero) {
    DiskImage image;
    image.bootText.clear();
    buildBootSector(image);
    // A new DiskImage already carries a built sector with the default text, so a zero here shows
    // that the rebuild replaced the old message and did not just leave it.
    EXPECT_EQ(image.bootSector[88], 0);
    EXPECT_EQ(image.bootSector[62], 0x31);
}

// The test reads exactly 8 bytes from stored, so each literal must be written out with its
// padding; a shorter one would bring its terminator into the comparison.
struct OemRow {
    const char* name;
    std::u16string_view oem;
    const char* stored; // 8 bytes
};

class OemString : public testing::TestWithParam<OemRow> {};

TEST_P(OemString, IsPaddedCutAndMadePrintable) {
    DiskImage image;
    image.oemName = std::u16string(GetParam().oem);
    buildBootSector(image);
    EXPECT_EQ(bytesAt(image.bootSector, 3, 8), std::string(GetParam().stored, 8));
}

// Each unsuitable character turns into one underscore, so the length stays the same and padding
// comes on top: three characters with an umlaut first give _BC and five spaces. 0x7F lies in the
// ASCII range but counts as unprintable, just like the tab.
INSTANTIATE_TEST_SUITE_P(
    Names, OemString,
    testing::Values(OemRow{"shorter_is_space_padded", u"MY DISK", "MY DISK "},
                    OemRow{"non_ascii_becomes_underscore", u"\u00c4BC", "_BC     "},
                    OemRow{"longer_is_cut", u"LONGERNAME", "LONGERNA"},
                    OemRow{"control_becomes_underscore", u"A\tB\x7f", "A_B_    "},
                    OemRow{"empty_is_all_spaces", u"", "        "}),
    test::RowName());

// The rows own their strings, unlike OemRow with its view, because several are put together at run
// time and a view of such a temporary would dangle.
struct EncodeRow {
    const char* name;
    std::u16string text;
    std::string stored;
};

class EncodeBootText : public testing::TestWithParam<EncodeRow> {};

// The comparison covers the length too, so it also shows that the encoding carries no terminator;
// the zero after it is the sector builder's part.
TEST_P(EncodeBootText, StoresAsciiWithCrLfAndAtMost421Bytes) {
    EXPECT_EQ(encodeBootText(GetParam().text), GetParam().stored);
}

// Line breaks take two bytes and are stored whole or not at all. 419 characters and a line feed
// make 419 + 2 = 421 and fit. 420 characters and a line feed would need 422, so the break is
// dropped and yz with it, although one byte is still free. Carriage returns in the input take no
// room: 420 characters, three of them and a y come to 421.
INSTANTIATE_TEST_SUITE_P(
    Texts, EncodeBootText,
    testing::Values(EncodeRow{"default_text", u"Non-system disk\r\nPress any key to reboot\r\n",
                              "Non-system disk\r\nPress any key to reboot\r\n"},
                    EncodeRow{"lone_line_feed_gets_carriage_return", u"a\nb", "a\r\nb"},
                    EncodeRow{"lone_carriage_return_dropped", u"a\rb", "ab"},
                    EncodeRow{"tab_becomes_space", u"a\tb", "a b"},
                    EncodeRow{"accent_becomes_question_mark", u"caf\u00e9", "caf?"},
                    EncodeRow{"control_and_delete_become_question_marks", u"\x01\x7f", "??"},
                    EncodeRow{"empty", u"", ""},
                    EncodeRow{"cut_at_421", std::u16string(500, u'x'), std::string(421, 'x')},
                    EncodeRow{"line_break_filling_421_exactly", std::u16string(419, u'x') + u"\n",
                              std::string(419, 'x') + "\r\n"},
                    EncodeRow{"line_break_that_would_split_is_dropped_and_ends_the_text",
                              std::u16string(420, u'x') + u"\nyz", std::string(420, 'x')},
                    EncodeRow{"carriage_returns_do_not_count_toward_the_limit",
                              std::u16string(420, u'x') + u"\r\r\ry", std::string(420, 'x') + "y"}),
    test::RowName());

// The 420 characters end at byte 88 + 419 = 507. A break cut in half would leave a carriage return
// at byte 508; the zeros at 508 and 509 show that neither half was stored.
TEST(EncodeBootText, BuiltSectorHoldsTheEncodingAndATerminator) {
    DiskImage image;
    image.bootText = std::u16string(420, u'x') + u"\nyz";
    buildBootSector(image);
    EXPECT_EQ(image.bootSector[88 + 419], 'x');
    EXPECT_EQ(image.bootSector[88 + 420], 0);
    EXPECT_EQ(image.bootSector[88 + 421], 0);
}

// A foreign boot program (ours, but starting with cli) with a message: what
// the reading rule for other boot programs gets to see.
BootSector sectorWithMessage(std::string_view message, size_t offset = 88) {
    BootSector s{};
    std::memcpy(s.data() + 62, kBootProgram, sizeof kBootProgram);
    // Our program starts with 0x31. This one changed byte makes it count as foreign, so that
    // extractBootText applies its rule for runs; otherwise the message would read back exactly as
    // stored and Hello would not be dropped.
    s[62] = 0xFA;
    // The copy is not checked against the sector size: offset plus message length may reach 512
    // but not pass it. Zeros from the initialisation surround the message and so end its last run.
    std::memcpy(s.data() + offset, message.data(), message.size());
    return s;
}

// Shared with OwnBootText, which does not look at offset because there buildBootSector decides
// where the message goes.
struct ExtractRow {
    const char* name;
    std::string message;
    size_t offset;
    std::u16string text;
};

class ExtractBootText : public testing::TestWithParam<ExtractRow> {};

TEST_P(ExtractBootText, KeepsRunsOfSixOrMorePrintableCharacters) {
    EXPECT_EQ(extractBootText(sectorWithMessage(GetParam().message, GetParam().offset)),
              GetParam().text);
}

// What ends a run matters as much as its length. Line feeds and zeros end text, while another
// unprintable byte marks the run before it as code: the seven characters f=!GPTu are dropped
// because 0x10 follows them. Kept lines are joined with CR LF and get none at the end. Tail text
// at 501 fills bytes 501 to 509, the last that count. Literals are split after a hex escape where
// the next letter, such as B, would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Sectors, ExtractBootText,
    testing::Values(ExtractRow{"default_message_loses_final_break",
                               "Non-system disk\r\nPress any key to reboot\r\n", 88,
                               u"Non-system disk\r\nPress any key to reboot"},
                    ExtractRow{"five_characters_dropped", "Hello", 88, u""},
                    ExtractRow{"six_characters_kept", "Hello!", 88, u"Hello!"},
                    ExtractRow{"short_line_between_long_ones_dropped",
                               "Line one\r\nHi\r\nLine three", 88, u"Line one\r\nLine three"},
                    ExtractRow{"carriage_return_joins_a_run", "abc\rdef", 88, u"abcdef"},
                    ExtractRow{"run_cut_off_by_a_high_byte_is_code", "abcdef\x80ghijkl", 88,
                               u"ghijkl"},
                    ExtractRow{"printable_bytes_between_instructions_are_code",
                               "\x90"
                               "f=!GPTu\x10\x75\xE8"
                               "Boot error\r\n",
                               88, u"Boot error"},
                    ExtractRow{"each_zero_ended_string_is_a_text",
                               std::string("Disk error\r\n\0Press a key\r\n", 26), 88,
                               u"Disk error\r\nPress a key"},
                    ExtractRow{"line_feeds_end_lines_inside_a_text", "First line\nSecond line", 88,
                               u"First line\r\nSecond line"},
                    ExtractRow{"run_reaching_byte_509_is_kept", "Tail text", 501, u"Tail text"},
                    ExtractRow{"nothing_printable", "", 88, u""}),
    test::RowName());

// TEST puts this into a plain suite called ExtractBootText, while the rows above run as
// Sectors/ExtractBootText. A test filter on the bare name therefore misses the rows.
TEST(ExtractBootText, RunAtTheSignatureIsCutAt509) {
    BootSector s = sectorWithMessage("abcdef", 506); // bytes 506..511
    EXPECT_EQ(extractBootText(s), u"") << "only abcd lies before byte 510";
}

// A fixture of its own over the same row type keeps these rows apart from the ones above; with a
// shared fixture each row would run through both tests and their opposite rules.
class OwnBootText : public testing::TestWithParam<ExtractRow> {};

// Our own program prints every byte of its message, so every byte reads back:
// the rule for foreign programs would drop short and blank lines.
TEST_P(OwnBootText, ReadsBackExactlyAsStored) {
    DiskImage image;
    image.bootText = fromUtf8(GetParam().message);
    buildBootSector(image);
    image.ownBootSector = false; // as read from a file
    // extractBootText is handed the sector alone, so it has to recognise our program by its bytes;
    // the flag in the image cannot help it.
    EXPECT_EQ(extractBootText(image.bootSector), GetParam().text);
    DiskImage again;
    again.bootText = extractBootText(image.bootSector);
    buildBootSector(again);
    // Both images have the default OEM name, so all 512 bytes must agree and a difference can come
    // only from the message.
    EXPECT_EQ(again.bootSector, image.bootSector)
        << "rebuilding from the text read keeps the bytes";
}

// These are texts the foreign rule would spoil: OK and Hello are shorter than six characters, and
// two line feeds alone hold no printable run at all. Stored, those two take four bytes, CR LF CR
// LF, and come back as such.
INSTANTIATE_TEST_SUITE_P(
    Texts, OwnBootText,
    testing::Values(ExtractRow{"default_text_keeps_its_final_break",
                               "Non-system disk\r\nPress any key to reboot\r\n", 88,
                               u"Non-system disk\r\nPress any key to reboot\r\n"},
                    ExtractRow{"short_and_blank_lines", "Disk 2 of 3\n\nOK\nPress any key", 88,
                               u"Disk 2 of 3\r\n\r\nOK\r\nPress any key"},
                    ExtractRow{"five_characters", "Hello", 88, u"Hello"},
                    ExtractRow{"blank_lines_only", "\n\n", 88, u"\r\n\r\n"},
                    ExtractRow{"empty", "", 88, u""}),
    test::RowName());

// The notices must match in wording, number and order; an empty list means that storing went
// without remark.
struct NoticeRow {
    const char* name;
    std::u16string oem;
    std::u16string text;
    std::vector<std::u16string> notices;
};

class BootFieldNotices : public testing::TestWithParam<NoticeRow> {};

TEST_P(BootFieldNotices, SayWhatStoringChanged) {
    DiskImage image;
    // The image's own serial goes back in, so the outcome depends on the two texts alone.
    const BootFieldsChange change =
        applyBootFields(image, GetParam().oem, GetParam().text, image.serial);
    EXPECT_EQ(change.notices, GetParam().notices);
    // The image keeps the stored form and not the typed one, so what it shows agrees with what the
    // sector holds.
    EXPECT_EQ(image.oemName, storedOemText(GetParam().oem));
    EXPECT_EQ(image.bootText, storedBootText(GetParam().text));
}

// Turning a lone line feed into CR LF gives no notice, nor does an empty boot text. An unsuitable
// character is named once however often it occurs: the accented e stands twice in its row. The
// bell has no visible form and appears as its code. The cut text ends at 420 and not 421 because
// the line break after it needs two bytes.
INSTANTIATE_TEST_SUITE_P(
    Fields, BootFieldNotices,
    testing::Values(
        NoticeRow{"nothing_to_say", u"MY DISK", u"Plain text\nline two", {}},
        NoticeRow{"oem_cut",
                  u"LONGER OEM",
                  u"",
                  {u"The OEM string holds at most 8 characters of printable ASCII; stored as "
                   u"LONGER O"}},
        NoticeRow{"oem_accent",
                  u"\u00c4BC",
                  u"",
                  {u"The OEM string holds at most 8 characters of printable ASCII; stored as _BC"}},
        NoticeRow{"boot_text_accents_and_bell",
                  u"FAT12IMG",
                  u"Caf\u00e9 \u00e9\a",
                  {u"The boot text holds only printable ASCII characters; \u00e9 U+0007 stored "
                   u"as ?"}},
        NoticeRow{"boot_text_tabs",
                  u"FAT12IMG",
                  u"a\tb",
                  {u"Tabs in the boot text were stored as spaces"}},
        NoticeRow{"boot_text_cut",
                  u"FAT12IMG",
                  std::u16string(420, u'x') + u"\nmore",
                  {u"The boot text holds at most 421 bytes; it was cut to 420"}}),
    test::RowName());

TEST(ApplyBootFields, TextThatIsStoredAsBeforeIsNoChange) {
    DiskImage image;
    // Sets the starting point: the text is given with a bare line feed and must be held with CR
    // LF.
    applyBootFields(image, image.oemName, u"One\nTwo", image.serial);
    EXPECT_EQ(image.bootText, u"One\r\nTwo");
    const BootSector before = image.bootSector;
    // Spaces at the end of the name are no different from the padding, and the text is already in
    // its stored form, so nothing changes.
    EXPECT_FALSE(applyBootFields(image, u"FAT12IMG  ", u"One\r\nTwo", image.serial).changed);
    // The same typed text as in the first call. It differs from the text held, and still counts as
    // unchanged because the stored forms are what is compared.
    EXPECT_FALSE(applyBootFields(image, image.oemName, u"One\nTwo", image.serial).changed);
    EXPECT_EQ(image.bootSector, before);
}

// The test copies 8 bytes from bytes without asking for its length, so each string must hold at
// least that many.
struct OemReadRow {
    const char* name;
    std::string bytes; // 8
    std::u16string text;
};

class OemFromBootSector : public testing::TestWithParam<OemReadRow> {};

TEST_P(OemFromBootSector, DropsTrailingSpacesOnly) {
    BootSector s{};
    std::memcpy(s.data() + 3, GetParam().bytes.data(), 8);
    EXPECT_EQ(oemFromBootSector(s), GetParam().text);
}

// Reading is more lenient than writing: a zero byte stays and 0xC4 becomes U+00C4, whereas
// building a sector from that name would store an underscore. The strings with zeros need explicit
// lengths, or they would end after AB.
INSTANTIATE_TEST_SUITE_P(Sectors, OemFromBootSector,
                         testing::Values(OemReadRow{"msdos", "MSDOS5.0", u"MSDOS5.0"},
                                         OemReadRow{"inner_spaces_kept", "IBM  3.3", u"IBM  3.3"},
                                         OemReadRow{"ours", "FAT12IMG", u"FAT12IMG"},
                                         OemReadRow{"trailing_spaces_removed", "MSWIN   ",
                                                    u"MSWIN"},
                                         OemReadRow{"zero_bytes_kept", std::string("AB\0\0    ", 8),
                                                    std::u16string(u"AB\0\0", 4)},
                                         OemReadRow{"high_bytes_same_code",
                                                    "\xC4"
                                                    "BC     ",
                                                    u"\u00c4BC"}),
                         test::RowName());

TEST(SerialFromTime, CombinesClockFieldsIntoTwoHalves) {
    // The upper half is hour * 256 + minute + year: 2560 + 20 + 2024 = 4604 = 0x11FC. The lower
    // half is month * 256 + day + second: 768 + 15 + 30 = 813 = 0x032D.
    EXPECT_EQ(serialFromTime(2024, 3, 15, 10, 20, 30), 0x11FC032Du);
    EXPECT_EQ(serialFromTime(1980, 1, 1, 0, 0, 0), (1980u << 16) | 0x0101u);
    // With the fields near their upper ends the halves are 8046 and 3162, far below 65536, so the
    // lower one does not carry into the upper.
    EXPECT_EQ(serialFromTime(2099, 12, 31, 23, 59, 59),
              ((23u * 256 + 59 + 2099) << 16) | (12u * 256 + 59 + 31));
}

// extendedSignature comes last and has a default, so rows about sectors without the signature can
// leave it out.
struct StampRow {
    const char* name;
    bool ownSector;
    std::u16string_view label;
    const char* labelBytes;         // 11
    bool extendedSignature = false; // the sector already says 0x29 at byte 38
};

class StampSavedFields : public testing::TestWithParam<StampRow> {};

TEST_P(StampSavedFields, WritesGeometrySerialSignatureAndLabelRule) {
    const StampRow& row = GetParam();
    BootSector s{};
    // A filler other than zero tells the bytes that are stamped with zero from those left alone.
    // At byte 38 it also stands for a sector without the 0x29 signature.
    s.fill(0xAB);
    // The label the sector was read with, in bytes 43 to 53. Rows that expect it back show that a
    // save left it as it was.
    std::memcpy(s.data() + 43, "READ LABEL ", 11);
    if (row.extendedSignature)
        s[38] = 0x29;
    // The result is dereferenced without a check, so the name must be one that findFormat knows.
    const DiskFormat& format = *findFormat(u"720");
    stampSavedFields(s, format, 0xCAFEBABE, row.label, row.ownSector);

    // FAT stores its numbers with the low byte first, hence the second byte is the one shifted up.
    auto u16at = [&](size_t at) { return unsigned(s[at] | (s[at + 1] << 8)); };
    EXPECT_EQ(s[0], 0xAB) << "the jump is never stamped";
    EXPECT_EQ(s[3], 0xAB) << "the OEM string is never stamped";
    // From here to byte 27 come the FAT geometry fields for 720 KB: 512-byte sectors, two to a
    // cluster, one reserved sector, two FAT copies, 112 root entries. 1440 sectors at 9 per track
    // on 2 heads make 80 tracks.
    EXPECT_EQ(u16at(11), 512u);
    EXPECT_EQ(s[13], 2);
    EXPECT_EQ(u16at(14), 1u);
    EXPECT_EQ(s[16], 2);
    EXPECT_EQ(u16at(17), 112u);
    EXPECT_EQ(u16at(19), 1440u);
    EXPECT_EQ(s[21], 0xF9);
    EXPECT_EQ(u16at(22), 3u);
    EXPECT_EQ(u16at(24), 9u);
    EXPECT_EQ(u16at(26), 2u);
    // Ten bytes that must be cleared: hidden sectors, the 32-bit sector count, the drive number
    // and a reserved byte. The filler from above would show if one were skipped.
    EXPECT_EQ(bytesAt(s, 28, 10), std::string(8, '\0') + std::string("\0\0", 2));
    EXPECT_EQ(s[38], 0x29);
    // 0xCAFEBABE with its lowest byte first.
    EXPECT_EQ(bytesAt(s, 39, 4), "\xBE\xBA\xFE\xCA");
    EXPECT_EQ(bytesAt(s, 43, 11), row.labelBytes);
    EXPECT_EQ(bytesAt(s, 54, 8), "FAT12   ");
    EXPECT_EQ(s[62], 0xAB) << "the boot program is never stamped";
    // The last byte a message can use, directly before the signature, so a save must not touch it.
    EXPECT_EQ(s[509], 0xAB);
    EXPECT_EQ(s[510], 0x55);
    EXPECT_EQ(s[511], 0xAA);
}

// An empty label gives NO NAME whatever the sector. Otherwise the label is written if the sector
// is ours or already has 0x29 at byte 38; a read sector without it keeps its bytes. Of each
// character just the low byte is stored: U+0141 becomes 0x41, which is also the code of A.
INSTANTIATE_TEST_SUITE_P(
    Sectors, StampSavedFields,
    testing::Values(
        StampRow{"own_sector_without_label", true, u"", "NO NAME    "},
        StampRow{"own_sector_with_label", true, u"DATA", "DATA       "},
        StampRow{"own_sector_with_full_label", true, u"ABCDEFGHIJK", "ABCDEFGHIJK"},
        StampRow{"own_sector_label_low_byte", true, u"\u00e9\u0141", "\xE9\x41         "},
        StampRow{"read_sector_keeps_its_label_bytes", false, u"NEW", "READ LABEL "},
        StampRow{"read_sector_with_cleared_label_says_no_name", false, u"", "NO NAME    "},
        StampRow{"read_sector_with_signature_takes_the_label", false, u"NEW", "NEW        ", true},
        StampRow{"read_sector_with_signature_and_no_label_says_no_name", false, u"", "NO NAME    ",
                 true}),
    test::RowName());

// A sector that is not ours, the way syslinux leaves one: its own jump, OEM
// string and code, with a message amid the code.
BootSector foreignSector() {
    BootSector s{};
    const uint8_t jump[3] = {0xEB, 0x58, 0x90};
    std::memcpy(s.data(), jump, 3);
    std::memcpy(s.data() + 3, "SYSLINUX", 8);
    // The values run from 0x80 to 0xBF, none of them printable ASCII, so the code can neither form
    // a run of its own nor lengthen the message.
    for (size_t i = 62; i < 470; ++i)
        s[i] = uint8_t(0x80 + i % 64);
    // Twelve bytes, 474 to 485, with zeros on both sides.
    std::memcpy(s.data() + 474, "Boot error\r\n", 12);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

// change is a plain function pointer, so a row's lambda may not capture anything.
struct OwnProgramRow {
    const char* name;
    void (*change)(BootSector&);
    bool own;
};

class IsOwnBootProgram : public testing::TestWithParam<OwnProgramRow> {};

TEST_P(IsOwnBootProgram, HoldsOnlyForOurProgramAndAnEncodedMessage) {
    DiskImage image;
    // Encoded this is 12 bytes, in 88 to 99, with the terminator at 100. Byte 300, which one row
    // sets, therefore lies well after the end of the message.
    image.bootText = u"Two\r\nlines\n";
    buildBootSector(image);
    BootSector s = image.bootSector;
    // The fields a save stamps play no part.
    stampSavedFields(s, *image.format, 0x12345678, u"LABEL", true);
    // Runs after the stamping, so each row alters a complete sector as a save would leave it.
    GetParam().change(s);
    EXPECT_EQ(isOwnBootProgram(s), GetParam().own);
}

// A message counts as ours if encodeBootText could have produced it: no control bytes, no half
// line break, nothing but zeros after the terminator. The jump and OEM string do not matter, hence
// the row that overwrites all 11 of their bytes. Clearing 422 bytes from 88 reaches 509, the whole
// room for text and terminator.
INSTANTIATE_TEST_SUITE_P(
    Sectors, IsOwnBootProgram,
    testing::Values(
        OwnProgramRow{"as_built", [](BootSector&) {}, true},
        OwnProgramRow{"other_oem_and_jump",
                      [](BootSector& s) { std::memcpy(s.data(), "\xEB\x58\x90MSDOS5.0", 11); },
                      true},
        OwnProgramRow{"empty_message", [](BootSector& s) { std::memset(s.data() + 88, 0, 422); },
                      true},
        OwnProgramRow{"longest_message",
                      [](BootSector& s) {
                          // 421 characters end at byte 508 and leave 509 for the terminator. The
                          // row that writes 422 covers that last zero and must fail.
                          std::memset(s.data() + 88, 'x', 421);
                          s[509] = 0;
                      },
                      true},
        OwnProgramRow{"program_byte_changed", [](BootSector& s) { s[70] ^= 1; }, false},
        OwnProgramRow{"byte_after_the_terminator", [](BootSector& s) { s[300] = 1; }, false},
        OwnProgramRow{"no_terminator_before_509",
                      [](BootSector& s) { std::memset(s.data() + 88, 'x', 422); }, false},
        OwnProgramRow{"lone_carriage_return", [](BootSector& s) { s[88] = 0x0D; }, false},
        OwnProgramRow{"lone_line_feed", [](BootSector& s) { s[88] = 0x0A; }, false},
        OwnProgramRow{"control_byte_in_message", [](BootSector& s) { s[88] = 0x07; }, false},
        OwnProgramRow{"foreign_sector", [](BootSector& s) { s = foreignSector(); }, false}),
    test::RowName());

// SYSLINUX in bytes 3 to 10 is eight printable characters followed by a zero, and would pass as a
// text by the same rule. It does not appear in the result, so the header is left out of the
// search.
TEST(ExtractBootText, ForeignSectorShowsOnlyItsMessage) {
    EXPECT_EQ(extractBootText(foreignSector()), u"Boot error");
}

TEST(HasOwnBootProgram, BuiltSectorsAndSectorsWeMadeCount) {
    DiskImage image;
    // A new image holds a finished sector before anything is built explicitly.
    EXPECT_TRUE(hasOwnBootProgram(image));
    image.ownBootSector = false; // as if read back from a file we wrote
    EXPECT_TRUE(hasOwnBootProgram(image));
    image.bootSector = foreignSector();
    EXPECT_FALSE(hasOwnBootProgram(image));
}

// What the Boot Sector command does to a sector that is not ours.
struct BootFieldsRow {
    const char* name;
    std::u16string oem;
    std::u16string text; // empty: unchanged
    uint32_t serial;
    bool changed;
    // Also the expected answer of hasOwnBootProgram afterwards, since a foreign program that is
    // replaced is replaced by ours.
    bool programReplaced;
    const char* oemBytes; // 8
};

class ApplyBootFields : public testing::TestWithParam<BootFieldsRow> {};

TEST_P(ApplyBootFields, OnlyANewBootTextReplacesAForeignProgram) {
    const BootFieldsRow& row = GetParam();
    DiskImage image;
    // Sector, name, text and serial are set by hand to agree with each other, as they would after
    // reading such a disk. A row that passes the same values again therefore asks for no change.
    image.bootSector = foreignSector();
    image.ownBootSector = false;
    image.oemName = u"SYSLINUX";
    image.bootText = u"Boot error";
    image.serial = 0x11111111;
    const BootSector before = image.bootSector;

    const BootFieldsChange change =
        applyBootFields(image, row.oem, row.text.empty() ? image.bootText : row.text, row.serial);

    EXPECT_EQ(change.changed, row.changed);
    EXPECT_EQ(change.replacedForeignProgram, row.programReplaced);
    EXPECT_EQ(image.serial, row.serial);
    EXPECT_EQ(bytesAt(image.bootSector, 3, 8), row.oemBytes);
    EXPECT_EQ(hasOwnBootProgram(image), row.programReplaced);
    // The OEM string in bytes 3 to 10 may be rewritten in place, so the comparison starts at 11
    // and the jump is checked separately. A new serial does not show in these bytes: it is held in
    // the image until a save stamps it.
    if (!row.programReplaced) {
        EXPECT_TRUE(std::equal(before.begin() + 11, before.end(), image.bootSector.begin() + 11))
            << "everything after the OEM string stays as read";
        EXPECT_EQ(bytesAt(image.bootSector, 0, 3), "\xEB\x58\x90");
    } else {
        // Replacing the program has to bring our jump along: the foreign one leads to byte 90,
        // past the start of our code at 62.
        EXPECT_EQ(bytesAt(image.bootSector, 0, 3), "\xEB\x3C\x90");
        EXPECT_EQ(bytesAt(image.bootSector, 62, 26),
                  std::string(reinterpret_cast<const char*>(kBootProgram), 26));
    }
}

// A shortened or altered OEM string is still no reason to touch the program. In the last row the
// OEM string SYSLINUX outlives the program it came with, because the rebuild writes the name the
// image holds.
INSTANTIATE_TEST_SUITE_P(
    Fields, ApplyBootFields,
    testing::Values(
        BootFieldsRow{"nothing_changed", u"SYSLINUX", u"", 0x11111111, false, false, "SYSLINUX"},
        BootFieldsRow{"serial_only", u"SYSLINUX", u"", 0x1234ABCD, true, false, "SYSLINUX"},
        BootFieldsRow{"oem_only_written_in_place", u"MY DISK", u"", 0x11111111, true, false,
                      "MY DISK "},
        BootFieldsRow{"oem_cut_to_eight", u"LONGER OEM", u"", 0x11111111, true, false, "LONGER O"},
        BootFieldsRow{"oem_and_serial", u"\u00c4BC", u"", 0x22222222, true, false, "_BC     "},
        BootFieldsRow{"new_text_replaces_the_program", u"SYSLINUX", u"Hello there", 0x11111111,
                      true, true, "SYSLINUX"}),
    test::RowName());

// A rebuild happens here too, but the program it overwrites was already ours, so nothing foreign
// is reported as lost.
TEST(ApplyBootFields, NewTextOnOurOwnSectorReplacesNothingForeign) {
    DiskImage image;
    const BootFieldsChange change =
        applyBootFields(image, image.oemName, u"Other text", image.serial);
    EXPECT_TRUE(change.changed);
    EXPECT_FALSE(change.replacedForeignProgram);
    EXPECT_EQ(extractBootText(image.bootSector), u"Other text");
}

} // namespace
} // namespace kestrine
