/*
 * Moves three texts between the public fields and the edits, and lets them back out only through a
 * checked OK. A show that the program asks for runs UpdateData(false), which fills the edits;
 * accept checks the serial text, then runs UpdateData(true), which copies the edits back, and only
 * then closes the dialog. While the user types, LimitBootText trims the boot text after each
 * insertion. The flag settingText_ is raised around the dialog's own changes to that text, so that
 * LimitBootText leaves them alone.
 */
#include "ui/CBootSectorDlg.h"

#include "document/CUserFeedback.h"
#include "ui/CUpperCaseValidator.h"
#include "ui/DialogUnits.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Only CR LF pairs change; a lone LF passes through. On screen the two then look alike, so
// FromDisplay cannot tell them apart again, and UpdateData compares with shownMessage_ instead.
QString ToDisplay(const QString& message) {
    QString display = message;
    display.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return display;
}

QString FromDisplay(const QString& display) {
    QString message = display;
    message.replace(u'\n', QStringLiteral("\r\n"));
    return message;
}

// The length the text has once its line breaks are CR LF again.
qsizetype StoredLength(const QString& display) {
    // "A\nB" is 3 characters on screen plus one line break, so 4, the size of "A\r\nB".
    return display.size() + display.count(u'\n');
}

// Just these six characters; QChar::isSpace would also take others, such as the no-break space.
bool IsCSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Gives -1 for anything but an ASCII hexadecimal digit, so callers test for >= 0, not for
// non-zero: '0' yields 0.
int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

QLineEdit* MakeUpperCaseEdit(QWidget* parent, const char* objectName, int maxChars) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(objectName));
    edit->setMaxLength(maxChars);
    // The edit is the validator's parent: it owns the validator, and ShowAsIs finds it there as a
    // child.
    new CUpperCaseValidator(edit);
    edit->setFixedWidth(DialogUnitsToPixels(parent->font(), 84, 0).width());
    return edit;
}

void ShowAsIs(QLineEdit* edit, const QString& text) {
    // Works only for edits made by MakeUpperCaseEdit, as the validator child is used without a
    // check for null.
    edit->findChild<CUpperCaseValidator*>()->ShowAsIs(text);
}

QLabel* MakeLabel(QWidget* parent, const QString& text, QWidget* buddy = nullptr) {
    auto* label = new QLabel(text, parent);
    // With a buddy, the letter after & in the text becomes a shortcut that puts the focus in that
    // field.
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

} // namespace

CBootSectorDlg::CBootSectorDlg(QWidget* parent)
    : QDialog(parent), oemEdit_(MakeUpperCaseEdit(this, "IDC_OEM_STRING", kMaxOemChars)),
      serialEdit_(MakeUpperCaseEdit(this, "IDC_SERIAL_NUMBER", kMaxSerialChars)),
      bootTextEdit_(new QPlainTextEdit(this)),
      okButton_(new QPushButton(QStringLiteral("OK"), this)) {
    setObjectName(QStringLiteral("IDD_BOOT_SECTOR"));
    setWindowTitle(QStringLiteral("Boot Sector"));

    bootTextEdit_->setObjectName(QStringLiteral("IDC_BOOT_TEXT"));
    bootTextEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Enter makes a new line; Tab moves on, as in the other fields of a dialog.
    bootTextEdit_->setTabChangesFocus(true);
    bootTextEdit_->setMinimumSize(DialogUnitsToPixels(font(), 272, 86));
    // Connected to the document, not the widget, because contentsChange tells where text went in
    // and how much, which LimitBootText needs to cut the new text and not the old.
    connect(bootTextEdit_->document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { LimitBootText(position, added); });

    okButton_->setDefault(true);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    connect(okButton_, &QPushButton::clicked, this, &CBootSectorDlg::accept);
    connect(cancelButton, &QPushButton::clicked, this, &CBootSectorDlg::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(MakeLabel(this, QStringLiteral("&OEM string:"), oemEdit_), 0, 0);
    grid->addWidget(oemEdit_, 0, 1);
    grid->addWidget(MakeLabel(this, QStringLiteral("8 characters")), 0, 2);
    grid->addWidget(MakeLabel(this, QStringLiteral("&Serial number:"), serialEdit_), 1, 0);
    grid->addWidget(serialEdit_, 1, 1);
    grid->addWidget(MakeLabel(this, QStringLiteral("hexadecimal")), 1, 2);
    grid->setColumnStretch(2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(DialogUnitsToPixels(font(), 0, 4).height());
    layout->addWidget(MakeLabel(this, QStringLiteral("&Boot text:"), bootTextEdit_));
    layout->addWidget(bootTextEdit_, 1);
    layout->addWidget(MakeLabel(
        this, QStringLiteral("Changing the boot text replaces the boot program with ours.")));
    layout->addLayout(buttons);
}

QString CBootSectorDlg::FormatSerial(uint32_t serial) {
    // Padded with zeros to eight digits: 0x1A2B gives "00001A2B". arg writes a to f in lower case,
    // hence toUpper.
    return QStringLiteral("%1").arg(serial, 8, 16, QLatin1Char('0')).toUpper();
}

bool CBootSectorDlg::IsSerialText(const QString& text) {
    return ParseSerial(text).has_value();
}

uint32_t CBootSectorDlg::SerialFromText(const QString& text, uint32_t current) {
    return ParseSerial(text).value_or(current);
}

std::optional<uint32_t> CBootSectorDlg::ParseSerial(const QString& text) {
    const qsizetype length = text.size();
    qsizetype i = 0;
    while (i < length && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // The prefix counts only when a digit follows it. In a bare "0x" the 0 is read as the number
    // and the x is left over, so the text is refused. The test i + 2 < length comes first because
    // text[i + 2] is read after it.
    if (i + 2 < length && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        HexValue(text[i + 2]) >= 0)
        i += 2;
    const qsizetype firstDigit = i;
    uint64_t value = 0;
    bool overflow = false;
    // Digits are still consumed after an overflow, so that i can reach the end and "123456789" is
    // told apart from "123456789G". Clamping keeps value * 16 within 64 bits however long the text
    // is.
    for (; i < length && HexValue(text[i]) >= 0; ++i) {
        value = value * 16 + uint64_t(HexValue(text[i]));
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;
        }
    }
    // No digits, or anything after them, means the text is no serial number.
    if (i == firstDigit || i != length)
        return std::nullopt;
    // Tested before the sign: a number too large gives FFFFFFFF even with a minus in front.
    if (overflow)
        return 0xFFFFFFFFu;
    // Unsigned subtraction wraps: "-1" gives FFFFFFFF and "-10" gives FFFFFFF0.
    return negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
}

bool CBootSectorDlg::UpdateData(bool saveAndValidate) {
    if (!saveAndValidate) {
        // setPlainText fires contentsChange; without the flag LimitBootText would cut a given text
        // that is over the limit before the user has touched it.
        settingText_ = true;
        // Shown as stored: confirming the dialog unchanged must change nothing.
        ShowAsIs(oemEdit_, oemText);
        ShowAsIs(serialEdit_, serialText);
        // Kept apart from messageText, which is public and may be changed by the caller while the
        // dialog is open.
        shownMessage_ = messageText;
        bootTextEdit_->setPlainText(ToDisplay(messageText));
        settingText_ = false;
        return true;
    }
    const QString display = bootTextEdit_->toPlainText();
    // Line breaks the image stored in another form survive a dialog left alone.
    const QString message =
        display == ToDisplay(shownMessage_) ? shownMessage_ : FromDisplay(display);
    // Tested before the first assignment, so that a refusal leaves all three fields as they were.
    if (message.size() > kMaxBootTextChars)
        return false;
    oemText = oemEdit_->text();
    serialText = serialEdit_->text();
    messageText = message;
    return true;
}

void CBootSectorDlg::accept() {
    // A serial number that is no number was once dropped without a word.
    if (!IsSerialText(serialEdit_->text())) {
        Refuse(QStringLiteral("The serial number must be 1 to 8 hexadecimal digits (0-9, A-F)."),
               serialEdit_);
        return;
    }
    if (!UpdateData(true)) {
        Refuse(QStringLiteral("Please enter no more than %1 characters.").arg(kMaxBootTextChars),
               bootTextEdit_);
        return;
    }
    // Reached only after the copy, so a caller that sees OK finds the new texts in the fields.
    QDialog::accept();
}

void CBootSectorDlg::Refuse(const QString& text, QWidget* field) {
    if (feedback_)
        feedback_->ShowMessage(text, CUserFeedback::MessageIcon::Exclamation);
    else
        QMessageBox::warning(this, QStringLiteral("Kestrine"), text);
    // Done after the message, so that the user comes back to the field; with its text selected,
    // typing replaces it.
    field->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->selectAll();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        plain->selectAll();
}

void CBootSectorDlg::showEvent(QShowEvent* event) {
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored. Filling the edits then would throw away what the user has typed.
    if (!event->spontaneous())
        UpdateData(false);
    QDialog::showEvent(event);
}

void CBootSectorDlg::LimitBootText(int position, int added) {
    // A change that only removes text cannot go over the limit. The flag also keeps the removal
    // below from coming back in here.
    if (settingText_ || added <= 0)
        return;
    qsizetype excess = StoredLength(bootTextEdit_->toPlainText()) - kMaxBootTextChars;
    if (excess <= 0)
        return;
    // Like an edit box with a length limit: what does not fit of the new text is
    // dropped, a line break whole.
    QTextDocument* document = bootTextEdit_->document();
    const int end = position + added;
    int cut = end;
    // Walks back from the end of the new text and never past its start, so older text stays even
    // when it alone is over the limit. With 420 stored characters, pasting "a\nb" gives 424, an
    // excess of 3: b takes 1, the break takes 2, and "a" stays, for 421. A break dropped for an
    // excess of 1 leaves the text one short of the limit.
    while (cut > position && excess > 0) {
        --cut;
        const QChar c = document->characterAt(cut);
        excess -=
            (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == u'\n') ? 2 : 1;
    }
    settingText_ = true;
    QTextCursor cursor(document);
    cursor.setPosition(cut);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    settingText_ = false;
}
