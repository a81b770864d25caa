// The "Boot Sector" dialog (resource 314): the OEM string (8 characters, upper
// case), the serial number as text (8 characters, upper case) and the boot text
// (at most 421 characters, several lines). The caller fills the three texts,
// runs the dialog modally and, when it ends with OK, reads them back; turning
// the serial text into a number is the caller's (SerialFromText helps).
//
// `messageText` keeps the image's CR LF line breaks: they are shown as plain
// line breaks and given back as CR LF, each counting as two characters towards
// the limit. A text left as it was comes back exactly as it was given.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

class CUserFeedback;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CBootSectorDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int IDD_BOOT_SECTOR = 314;
    static constexpr int IDC_OEM_STRING = 1001;
    static constexpr int IDC_SERIAL_NUMBER = 1002;
    static constexpr int IDC_BOOT_TEXT = 1003;
    static constexpr int kMaxOemChars = 8;
    static constexpr int kMaxSerialChars = 8;
    static constexpr int kMaxBootTextChars = 421;

    explicit CBootSectorDlg(QWidget* parent = nullptr);

    // Where the dialog's own refusals are shown; a message box when none is set.
    void SetFeedback(CUserFeedback* feedback) { feedback_ = feedback; }

    QString oemText;
    QString serialText;
    QString messageText;

    // "%08X": eight upper-case hexadecimal digits.
    static QString FormatSerial(uint32_t serial);
    // The text read as the C library's wcstoul does in base 16 (leading white
    // space, an optional sign, an optional 0x, 32-bit wrap of a negative value,
    // saturation on overflow); nothing when the text is empty or anything
    // follows the number.
    static std::optional<uint32_t> ParseSerial(const QString& text);
    // True when ParseSerial reads a number: the texts OK accepts.
    static bool IsSerialText(const QString& text);
    // ParseSerial's number, or `current` when there is none.
    static uint32_t SerialFromText(const QString& text, uint32_t current);

    // With `saveAndValidate` false, shows the three texts in their edits as
    // they are given (as the dialog does each time it is shown). With true,
    // checks the limits and copies the edits back; false, with nothing copied,
    // when a text is too long (only a boot text given longer than the limit can be).
    bool UpdateData(bool saveAndValidate);

    QLineEdit* OemEdit() const { return oemEdit_; }
    QLineEdit* SerialEdit() const { return serialEdit_; }
    QPlainTextEdit* BootTextEdit() const { return bootTextEdit_; }
    QPushButton* OkButton() const { return okButton_; }

    // Ends with OK when the serial text is one to eight hexadecimal digits and
    // UpdateData(true) succeeds; otherwise says why and stays open with the
    // field at fault selected.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LimitBootText(int position, int added);
    void Refuse(const QString& text, QWidget* field);

    QLineEdit* oemEdit_;
    QLineEdit* serialEdit_;
    QPlainTextEdit* bootTextEdit_;
    QPushButton* okButton_;
    QString shownMessage_; // messageText as last put into the edit
    bool settingText_ = false;
    CUserFeedback* feedback_ = nullptr;
};
