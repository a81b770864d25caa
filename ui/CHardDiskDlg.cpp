/*
 * Builds the form for a new hard disk image and turns its fields into HardDiskOptions. The
 * constructor lays out the controls and wires them so that editing the size or the label clears an
 * earlier error. OK runs accept(), which reads the size text through ParseSize, has the engine
 * check the label, and writes `options` only when both pass. A failed check goes to ShowError and
 * leaves the dialog open, so `options` holds the user's choices only after the dialog has ended
 * with OK.
 */
#include "ui/CHardDiskDlg.h"

#include "engine/fat/volume_label.h"
#include "ui/CLabelDlg.h"
#include "ui/CUpperCaseValidator.h"
#include "ui/DialogUnits.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The FAT box's rows, in order, as the engine's FAT type (0: by size).
constexpr unsigned kFatTypes[] = {0, 16, 32};

} // namespace

CHardDiskDlg::CHardDiskDlg(QWidget* parent)
    : QDialog(parent), size_(new QComboBox(this)), fat_(new QComboBox(this)),
      partitioned_(new QRadioButton(QStringLiteral("&Partitioned: a master boot record with "
                                                   "one active partition"),
                                    this)),
      bare_(new QRadioButton(QStringLiteral("&Bare volume, no partition table"), this)),
      dos_(new QRadioButton(QStringLiteral("&DOS-compatible: from sector 63, on cylinders"), this)),
      mib_(new QRadioButton(QStringLiteral("&1 MiB, as current partitioners align"), this)),
      label_(new QLineEdit(this)), error_(new QLabel(this)),
      okButton_(new QPushButton(QStringLiteral("OK"), this)) {
    setObjectName(QStringLiteral("IDD_NEW_HARD_DISK"));
    setWindowTitle(QStringLiteral("New Hard Disk Image"));

    size_->setObjectName(QStringLiteral("IDC_DISK_SIZE"));
    size_->setEditable(true);
    // Without NoInsert, pressing Enter in the box would add the typed text to the list of presets.
    size_->setInsertPolicy(QComboBox::NoInsert);
    size_->addItems(SizePresets());
    // Row 1 of SizePresets() is "128 MB", so reordering that list changes the default size.
    size_->setCurrentIndex(1);
    size_->setToolTip(QStringLiteral("A size such as 64 MB, 2 GB or 1.5 GB; units of 1,024"));

    fat_->setObjectName(QStringLiteral("IDC_FAT_TYPE"));
    // The rows must stay in step with kFatTypes, which accept() indexes by row number: row 2,
    // "FAT32", gives 32.
    fat_->addItems(
        {QStringLiteral("Automatic (by size)"), QStringLiteral("FAT16"), QStringLiteral("FAT32")});

    partitioned_->setObjectName(QStringLiteral("IDC_PARTITIONED"));
    bare_->setObjectName(QStringLiteral("IDC_BARE"));
    dos_->setObjectName(QStringLiteral("IDC_ALIGN_DOS"));
    mib_->setObjectName(QStringLiteral("IDC_ALIGN_MIB"));
    // All four radio buttons end up as children of the same group box, where Qt would by default
    // let only one of them be checked. The two button groups make layout and alignment separate
    // choices.
    auto* layoutGroup = new QButtonGroup(this);
    layoutGroup->addButton(partitioned_);
    layoutGroup->addButton(bare_);
    auto* alignGroup = new QButtonGroup(this);
    alignGroup->addButton(dos_);
    alignGroup->addButton(mib_);
    // Set before the connection below exists, so its lambda does not run here; the alignment
    // buttons start enabled, which fits the partitioned default.
    partitioned_->setChecked(true);
    dos_->setChecked(true);
    // A bare volume has no partition to align.
    connect(partitioned_, &QRadioButton::toggled, this, [this](bool on) {
        dos_->setEnabled(on);
        mib_->setEnabled(on);
    });

    label_->setObjectName(QStringLiteral("IDC_LABEL"));
    label_->setMaxLength(CLabelDlg::kMaxLabelChars);
    new CUpperCaseValidator(label_);

    error_->setObjectName(QStringLiteral("IDC_DISK_ERROR"));
    error_->setWordWrap(true);
    // The message can repeat what the user typed; plain text keeps Qt from reading that as markup.
    error_->setTextFormat(Qt::PlainText);
    error_->hide();
    connect(size_, &QComboBox::currentTextChanged, error_, &QLabel::hide);
    connect(label_, &QLineEdit::textEdited, error_, &QLabel::hide);

    auto* fields = new QFormLayout;
    auto* sizeCaption = new QLabel(QStringLiteral("&Size:"), this);
    sizeCaption->setBuddy(size_);
    fields->addRow(sizeCaption, size_);
    auto* fatCaption = new QLabel(QStringLiteral("&FAT type:"), this);
    fatCaption->setBuddy(fat_);
    fields->addRow(fatCaption, fat_);
    auto* labelCaption = new QLabel(QStringLiteral("&Label:"), this);
    labelCaption->setBuddy(label_);
    fields->addRow(labelCaption, label_);

    auto* layoutBox = new QGroupBox(QStringLiteral("Layout"), this);
    auto* layoutRows = new QVBoxLayout(layoutBox);
    layoutRows->addWidget(partitioned_);
    auto* alignRows = new QVBoxLayout;
    alignRows->setContentsMargins(DialogUnitsToPixels(font(), 10, 0).width(), 0, 0, 0);
    alignRows->addWidget(dos_);
    alignRows->addWidget(mib_);
    layoutRows->addLayout(alignRows);
    layoutRows->addWidget(bare_);

    okButton_->setDefault(true);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    connect(okButton_, &QPushButton::clicked, this, &CHardDiskDlg::accept);
    connect(cancelButton, &QPushButton::clicked, this, &CHardDiskDlg::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(layoutBox);
    layout->addWidget(error_);
    layout->addSpacing(DialogUnitsToPixels(font(), 0, 6).height());
    layout->addLayout(buttons);
    // Ties the dialog to its layout's size hint, so it grows when the error line appears and
    // shrinks again when that is hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QStringList CHardDiskDlg::SizePresets() {
    return {QStringLiteral("32 MB"), QStringLiteral("128 MB"), QStringLiteral("504 MB"),
            QStringLiteral("2 GB"), QStringLiteral("8 GB")};
}

// Rewrites the text into the short form the engine's parser takes and leaves the arithmetic to
// that parser. Where the locale's decimal sign is a comma, "1,5 GiB" becomes "1,5GIB", then
// "1.5GIB", then "1.5G".
bool CHardDiskDlg::ParseSize(const QString& text, uint64_t& bytes, QString& message) {
    // The engine reads "2G" and "1.5G"; people also write "2 GB", "2 GiB" and
    // their own decimal sign.
    QString compact = text.simplified().remove(QLatin1Char(' ')).toUpper();
    const QString decimal = QLocale().decimalPoint();
    if (decimal != QStringLiteral("."))
        compact.replace(decimal, QStringLiteral("."));
    // At most one suffix comes off, and only after a unit letter that has something in front of
    // it. "2GB" is longer than 1 + 1 and has a G before the B, so it becomes "2G"; "GB" and "100B"
    // stay as they are. The length test also keeps the index from going below zero.
    for (const QString& suffix : {QStringLiteral("IB"), QStringLiteral("B")}) {
        if (compact.size() > suffix.size() + 1 && compact.endsWith(suffix) &&
            QStringLiteral("KMGT").contains(compact.at(compact.size() - suffix.size() - 1))) {
            compact.chop(suffix.size());
            break;
        }
    }
    std::u16string engineMessage;
    // An empty text is not passed to the parser, so engineMessage stays empty and the dialog's own
    // wording is used.
    if (compact.isEmpty() ||
        !kestrine::parseDiskSize(compact.toStdU16String(), bytes, engineMessage)) {
        message = engineMessage.empty()
                      ? QStringLiteral("Not a size: %1 (use a number with K, M, G or T)").arg(text)
                      : QString::fromStdU16String(engineMessage);
        // The engine names what it was given; the user typed something else.
        message.replace(compact, text.trimmed());
        return false;
    }
    return true;
}

void CHardDiskDlg::ShowError(const QString& text, QWidget* field) {
    error_->setText(text);
    error_->show();
    field->setFocus();
}

// Both checks come before the first write to `options`, so a refused OK leaves the earlier values
// whole. The dialog closes only through QDialog::accept() at the end.
void CHardDiskDlg::accept() {
    uint64_t bytes = 0;
    QString message;
    if (!ParseSize(size_->currentText(), bytes, message)) {
        ShowError(message, size_);
        return;
    }
    std::u16string labelMessage;
    if (!kestrine::checkLabelText(label_->text().toStdU16String(), labelMessage)) {
        ShowError(QString::fromStdU16String(labelMessage), label_);
        return;
    }
    options.sizeBytes = bytes;
    // currentIndex() is -1 when the box has no current row; that counts as row 0, by size.
    options.fatType = kFatTypes[std::max(fat_->currentIndex(), 0)];
    options.partitioned = partitioned_->isChecked();
    // The alignment is stored for a bare volume too, since the disabled buttons keep their checked
    // state.
    options.alignment = mib_->isChecked() ? kestrine::HardDiskOptions::Alignment::MiB
                                          : kestrine::HardDiskOptions::Alignment::Dos;
    options.label = label_->text().toStdU16String();
    QDialog::accept();
}
