// The Volume Label and Boot Sector dialogs, driven without running them modally.
#include "support/row_name.h"
#include "ui/CBootSectorDlg.h"
#include "ui/CLabelDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace {

// findChildren() searches the whole widget tree below the dialog, so labels inside group boxes or
// nested widgets are found too.
QStringList LabelTexts(const QWidget& dialog) {
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        // isHidden() is true only for a widget hidden explicitly. isVisible() would be false for
        // each label here, because the callers ask before the dialog has been shown.
        if (!label->isHidden())
            texts.append(label->text());
    }
    return texts;
}

// Key by key, including letters that QTest has no key code for.
void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Replaces the content through key events, so the field's handling of user edits runs, which
// setText() could bypass. Without the selection, Delete would remove at most the one character
// after the cursor. With an empty text the Delete key alone does the edit.
void Retype(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    Type(edit, text);
}

} // namespace

TEST(LabelDialog, HasTheCaptionLabelAndButtons) {
    CLabelDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Volume Label"));
    // Comparing the whole list also fails on an extra visible label, not just on a wrong text.
    EXPECT_EQ(LabelTexts(dialog), QStringList{QStringLiteral("&Label (up to 11 characters):")});
    EXPECT_EQ(dialog.LabelEdit()->objectName(), QStringLiteral("IDC_LABEL"));
    EXPECT_TRUE(dialog.OkButton()->isDefault());
    EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("OK"));
}

TEST(LabelDialog, ShowsTheGivenLabelAndReturnsItUnchanged) {
    CLabelDlg dialog;
    // The member is set after construction and before show(), and the edit is expected to hold it
    // once shown. accept() carries the text the other way, from the edit to the member.
    dialog.labelText = QStringLiteral("MY DISK");
    dialog.show();
    EXPECT_EQ(dialog.LabelEdit()->text(), QStringLiteral("MY DISK"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.labelText, QStringLiteral("MY DISK"));
}

struct LabelInputRow {
    const char* name;
    const char* typed;
    bool paste; // inserted in one piece rather than typed key by key
    // Expected both in the edit while the dialog is open and in labelText after OK, as UTF-8.
    const char* stored;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the row type. Without it a failure would print the row as raw bytes.
void PrintTo(const LabelInputRow& row, std::ostream* out) {
    *out << row.name;
}

class LabelInput : public testing::TestWithParam<LabelInputRow> {};

TEST_P(LabelInput, IsUpperCaseAndAtMostElevenCharacters) {
    const LabelInputRow& row = GetParam();
    CLabelDlg dialog;
    // A starting text that no row expects, so an input that failed to replace it shows up. The
    // empty row in particular would otherwise pass without any edit.
    dialog.labelText = QStringLiteral("OLD");
    dialog.show();
    QLineEdit* edit = dialog.LabelEdit();
    if (row.paste) {
        // insert() replaces the selection, so the pasted text takes the place of OLD and does not
        // join it.
        edit->selectAll();
        edit->insert(QString::fromUtf8(row.typed));
    } else {
        Retype(edit, QString::fromUtf8(row.typed));
    }
    // Checked before OK, so the upper-casing and the limit must act during input and not just when
    // the text is stored.
    EXPECT_EQ(edit->text(), QString::fromUtf8(row.stored));
    dialog.accept();
    EXPECT_EQ(dialog.labelText, QString::fromUtf8(row.stored));
}

// Lengths count characters, not UTF-8 bytes. Of "backup of 1994" the first 11 characters stay,
// which ends at the 1. Full upper-casing would turn the sharp s into SS and make 7 characters out
// of 6, so that letter is expected to stay as it is. Its literal is split because the following e
// would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Typing, LabelInput,
    testing::Values(
        LabelInputRow{"lower_case_becomes_upper", "games 1", false, "GAMES 1"},
        LabelInputRow{"twelfth_key_is_refused", "abcdefghijklmn", false, "ABCDEFGHIJK"},
        LabelInputRow{"pasted_text_is_cut_and_upper", "backup of 1994", true, "BACKUP OF 1"},
        LabelInputRow{"letters_beyond_ascii", "\xc3\xa9t\xc3\xa9", false, "\xc3\x89T\xc3\x89"},
        LabelInputRow{"sharp_s_keeps_its_length",
                      "stra\xc3\x9f"
                      "e",
                      false,
                      "STRA\xc3\x9f"
                      "E"},
        LabelInputRow{"empty_clears", "", false, ""}),
    kestrine::test::RowName());

// A label read from a disk may hold lower-case letters beyond ASCII; showing them
// upper-cased would make OK without an edit change the label.
TEST(LabelDialog, AStoredLabelIsShownAsItIsAndComesBackUnchanged) {
    CLabelDlg dialog;
    dialog.labelText = QStringLiteral("\u00e9t\u00e9 Case");
    dialog.show();
    EXPECT_EQ(dialog.LabelEdit()->text(), QStringLiteral("\u00e9t\u00e9 Case"));
    dialog.accept();
    EXPECT_EQ(dialog.labelText, QStringLiteral("\u00e9t\u00e9 Case"));
}

TEST(LabelDialog, CancelLeavesTheLabelAlone) {
    CLabelDlg dialog;
    dialog.labelText = QStringLiteral("KEEP");
    dialog.show();
    // The edit must really differ from labelText here, or a reject() that stored the text would go
    // unnoticed.
    Retype(dialog.LabelEdit(), QStringLiteral("other"));
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.labelText, QStringLiteral("KEEP"));
}

TEST(BootSectorDialog, HasTheCaptionLabelsAndNote) {
    CBootSectorDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Boot Sector"));
    const QStringList labels = LabelTexts(dialog);
    // Checks that each text is present, in any order, and names the missing one. Unlike the label
    // dialog's test, it tolerates further labels.
    for (const char* text :
         {"&OEM string:", "8 characters", "&Serial number:", "hexadecimal",
          "&Boot text:", "Changing the boot text replaces the boot program with ours."})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(dialog.OkButton()->isDefault());
}

TEST(BootSectorDialog, ReturnsTheGivenTextsExactlyWhenLeftAlone) {
    CBootSectorDlg dialog;
    dialog.oemText = QStringLiteral("FAT12IMG");
    dialog.serialText = CBootSectorDlg::FormatSerial(0x00C0FFEE);
    // The edit holds line breaks as a single LF, so the CR LF pairs vanish on display and have to
    // be back in messageText after OK.
    dialog.messageText = QStringLiteral("Non-system disk\r\nPress any key to reboot\r\n");
    dialog.show();
    EXPECT_EQ(dialog.OemEdit()->text(), QStringLiteral("FAT12IMG"));
    EXPECT_EQ(dialog.SerialEdit()->text(), QStringLiteral("00C0FFEE"));
    EXPECT_EQ(dialog.BootTextEdit()->toPlainText(),
              QStringLiteral("Non-system disk\nPress any key to reboot\n"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.oemText, QStringLiteral("FAT12IMG"));
    EXPECT_EQ(dialog.serialText, QStringLiteral("00C0FFEE"));
    EXPECT_EQ(dialog.messageText, QStringLiteral("Non-system disk\r\nPress any key to reboot\r\n"));
}

TEST(BootSectorDialog, ABootTextWithBareLineFeedsSurvivesWhenLeftAlone) {
    CBootSectorDlg dialog;
    // Turning each LF of the edit into CR LF would satisfy the test with CR LF above but would
    // change this text to "one\r\ntwo". A text nobody edited has to come back in the form it was
    // given.
    dialog.messageText = QStringLiteral("one\ntwo");
    dialog.show();
    // UpdateData(true) moves the fields into the members without closing the dialog, and returns
    // false when a field is not acceptable.
    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.messageText, QStringLiteral("one\ntwo"));
}

TEST(BootSectorDialog, OemAndSerialAreUpperCaseAndEightCharacters) {
    CBootSectorDlg dialog;
    dialog.oemText = QStringLiteral("mkfs.fat");
    dialog.serialText = QStringLiteral("00000000");
    dialog.show();
    EXPECT_EQ(dialog.OemEdit()->text(), QStringLiteral("mkfs.fat"));
    // Both inputs have ten characters and lose the last two: "my own oem" ends at its eighth
    // character, the o, and "deadbeef01" loses the 01.
    Retype(dialog.OemEdit(), QStringLiteral("my own oem"));
    Retype(dialog.SerialEdit(), QStringLiteral("deadbeef01"));
    EXPECT_EQ(dialog.OemEdit()->text(), QStringLiteral("MY OWN O"));
    EXPECT_EQ(dialog.SerialEdit()->text(), QStringLiteral("DEADBEEF"));
    dialog.accept();
    EXPECT_EQ(dialog.oemText, QStringLiteral("MY OWN O"));
    EXPECT_EQ(dialog.serialText, QStringLiteral("DEADBEEF"));
}

TEST(BootSectorDialog, AnOemTextLeftAloneKeepsItsCaseAndOnlyTypedLettersAreRaised) {
    CBootSectorDlg dialog;
    dialog.oemText = QStringLiteral("mkfs.fat");
    dialog.serialText = QStringLiteral("1A2B3C4D");
    dialog.show();
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.oemText, QStringLiteral("mkfs.fat"));

    QLineEdit* oem = dialog.OemEdit();
    oem->setFocus();
    // Position 4 lies just behind the s of "mkfs.fat". Backspace leaves "mkf.fat" and the typed x
    // goes in as X, while the letters around it keep their lower case. Upper-casing the whole
    // field on each edit would give "MKFX.FAT".
    oem->setCursorPosition(4);
    QTest::keyClick(oem, Qt::Key_Backspace);
    QTest::keyClick(oem, 'x');
    EXPECT_EQ(oem->text(), QStringLiteral("mkfX.fat"));
}

TEST(BootSectorDialog, EnterMakesANewLineOfTheBootTextAndCountsAsTwo) {
    CBootSectorDlg dialog;
    dialog.messageText = QString();
    dialog.show();
    QPlainTextEdit* edit = dialog.BootTextEdit();
    edit->setFocus();
    // 418 letters and a line break stored as two characters make 420. The b brings that to 421, so
    // the c and the second Return are both refused.
    Type(edit, QString(418, u'a'));
    QTest::keyClick(edit, Qt::Key_Return);
    // result() is 0 until the dialog is accepted, which would make it 1.
    EXPECT_EQ(dialog.result(), 0) << "Enter in the boot text must not close the dialog";
    Type(edit, QStringLiteral("bc"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->toPlainText(), QString(418, u'a') + QStringLiteral("\nb"))
        << "419 + 2 fills 421; neither another letter nor a line break fits";
    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.messageText, QString(418, u'a') + QStringLiteral("\r\nb"));
    // 418 letters, CR, LF and the b.
    EXPECT_EQ(dialog.messageText.size(), 421);
}

struct BootTextRow {
    const char* name;
    int letters;     // pasted as one run of letters...
    int lineBreaks;  // ...followed by this many line breaks
    int storedChars; // length of messageText afterwards (line breaks as CR LF)
};

void PrintTo(const BootTextRow& row, std::ostream* out) {
    *out << row.name;
}

class BootTextLimit : public testing::TestWithParam<BootTextRow> {};

TEST_P(BootTextLimit, HoldsAtMost421CharactersWithLineBreaksAsTwo) {
    const BootTextRow& row = GetParam();
    CBootSectorDlg dialog;
    dialog.show();
    // The text goes in as one insertion, so the limit has to trim it instead of refusing single
    // keys. With 420 letters a break would need 422 characters and is left out. Of 300 breaks, 210
    // fit and take 420; one more would make 422.
    dialog.BootTextEdit()->insertPlainText(QString(row.letters, u'x') +
                                           QString(row.lineBreaks, u'\n'));
    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.messageText.size(), row.storedChars);
    EXPECT_FALSE(dialog.messageText.endsWith(u'\r')) << "a line break is dropped whole";
}

INSTANTIATE_TEST_SUITE_P(Pasting, BootTextLimit,
                         testing::Values(BootTextRow{"just_fits", 421, 0, 421},
                                         BootTextRow{"one_letter_too_many", 422, 0, 421},
                                         BootTextRow{"far_too_long", 1000, 0, 421},
                                         BootTextRow{"line_break_fits", 419, 1, 421},
                                         BootTextRow{"line_break_split_is_dropped", 420, 1, 420},
                                         BootTextRow{"only_line_breaks", 0, 300, 420}),
                         kestrine::test::RowName());

TEST(BootSectorDialog, ABootTextGivenTooLongFailsValidationAndKeepsTheFields) {
    CBootSectorDlg dialog;
    dialog.oemText = QStringLiteral("FAT12IMG");
    dialog.messageText = QString(450, u'y');
    dialog.show();
    EXPECT_EQ(dialog.BootTextEdit()->toPlainText(), QString(450, u'y'))
        << "text given is shown whole, as the limit is for typing";
    // NEW is a valid entry by itself. It still must not reach oemText, because UpdateData(true)
    // stores either all fields or none.
    Retype(dialog.OemEdit(), QStringLiteral("NEW"));
    EXPECT_FALSE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.oemText, QStringLiteral("FAT12IMG"));
    EXPECT_EQ(dialog.messageText, QString(450, u'y'));
}

struct SerialFormatRow {
    const char* name;
    uint32_t serial;
    const char* text;
};

void PrintTo(const SerialFormatRow& row, std::ostream* out) {
    *out << row.name;
}

class SerialFormat : public testing::TestWithParam<SerialFormatRow> {};

// Short values are padded on the left with zeros: 0x1A2B has four digits and gets four more.
TEST_P(SerialFormat, IsEightUpperCaseHexadecimalDigits) {
    EXPECT_EQ(CBootSectorDlg::FormatSerial(GetParam().serial), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Serials, SerialFormat,
                         testing::Values(SerialFormatRow{"zero", 0, "00000000"},
                                         SerialFormatRow{"leading_zeros", 0x1A2B, "00001A2B"},
                                         SerialFormatRow{"letters", 0xDEADBEEF, "DEADBEEF"},
                                         SerialFormatRow{"largest", 0xFFFFFFFF, "FFFFFFFF"}),
                         kestrine::test::RowName());

struct SerialTextRow {
    const char* name;
    const char* text;
    uint32_t expected; // kPresentSerial when the present serial stays
};

void PrintTo(const SerialTextRow& row, std::ostream* out) {
    *out << row.name;
}

// Passed as the fallback, and also the mark of a refused text in the rows. A row whose text really
// reads as this number would be taken for a refused one, so no valid text here may have this
// value.
constexpr uint32_t kPresentSerial = 0x12345678;

class SerialText : public testing::TestWithParam<SerialTextRow> {};

// The texts that keep the present serial are exactly those OK refuses.
TEST_P(SerialText, IsReadAsWcstoulInBase16) {
    const QString text = QString::fromUtf8(GetParam().text);
    EXPECT_EQ(CBootSectorDlg::SerialFromText(text, kPresentSerial), GetParam().expected);
    // One expected value checks both functions, which keeps the reading and the validation in
    // step: a text is valid exactly when it yields something other than the fallback.
    EXPECT_EQ(CBootSectorDlg::IsSerialText(text), GetParam().expected != kPresentSerial);
}

// White space is skipped in front but refused behind, since the whole text must be used up. That
// also rules out "0x", where only the 0 is a number. "-1" wraps to the largest 32-bit value. The
// nine digits of "123456789" exceed 32 bits and give that same value, yet still count as valid.
INSTANTIATE_TEST_SUITE_P(
    Texts, SerialText,
    testing::Values(SerialTextRow{"eight_digits", "DEADBEEF", 0xDEADBEEF},
                    SerialTextRow{"lower_case_digits", "c0ffee", 0xC0FFEE},
                    SerialTextRow{"leading_zeros_left_out", "1A2B", 0x1A2B},
                    SerialTextRow{"zero", "0", 0},
                    SerialTextRow{"leading_white_space", " \t1F", 0x1F},
                    SerialTextRow{"hex_prefix", "0x1F", 0x1F},
                    SerialTextRow{"plus_sign", "+10", 0x10},
                    SerialTextRow{"minus_one_wraps", "-1", 0xFFFFFFFF},
                    SerialTextRow{"overflow_saturates", "123456789", 0xFFFFFFFF},
                    SerialTextRow{"empty_keeps", "", kPresentSerial},
                    SerialTextRow{"only_spaces_keep", "   ", kPresentSerial},
                    SerialTextRow{"trailing_space_keeps", "1F ", kPresentSerial},
                    SerialTextRow{"not_hexadecimal_keeps", "G1", kPresentSerial},
                    SerialTextRow{"bad_digit_inside_keeps", "12X4", kPresentSerial},
                    SerialTextRow{"prefix_alone_keeps", "0x", kPresentSerial},
                    SerialTextRow{"sign_alone_keeps", "-", kPresentSerial}),
    kestrine::test::RowName());
