/*
 * Builds a small modal form around one line edit and moves its text to and from a public string.
 * showEvent fills the edit through UpdateData(false). OK leads to accept, which checks the text
 * first and calls UpdateData(true) only when the check passes, so a refused or cancelled dialog
 * leaves the caller's string as it was.
 */
#include "ui/CLabelDlg.h"

#include "engine/fat/volume_label.h"

#include "ui/CUpperCaseValidator.h"
#include "ui/DialogUnits.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

CLabelDlg::CLabelDlg(QWidget* parent)
    : QDialog(parent), labelEdit_(new QLineEdit(this)), errorLabel_(new QLabel(this)),
      okButton_(new QPushButton(QStringLiteral("OK"), this)) {
    setObjectName(QStringLiteral("IDD_VOLUME_LABEL"));
    setWindowTitle(QStringLiteral("Volume Label"));

    auto* caption = new QLabel(QStringLiteral("&Label (up to 11 characters):"), this);
    caption->setBuddy(labelEdit_);
    labelEdit_->setObjectName(QStringLiteral("IDC_LABEL"));
    labelEdit_->setMaxLength(kMaxLabelChars);
    // Owned by the edit, which is how UpdateData finds it again with findChild; with another
    // parent that lookup would give null.
    new CUpperCaseValidator(labelEdit_);
    labelEdit_->setMinimumWidth(DialogUnitsToPixels(font(), 195, 0).width());

    errorLabel_->setObjectName(QStringLiteral("IDC_LABEL_ERROR"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->hide();
    // textEdited follows the user's typing but not setText, so a refusal stays readable until the
    // text is really changed.
    connect(labelEdit_, &QLineEdit::textEdited, errorLabel_, &QLabel::hide);

    okButton_->setDefault(true);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    connect(okButton_, &QPushButton::clicked, this, &CLabelDlg::accept);
    connect(cancelButton, &QPushButton::clicked, this, &CLabelDlg::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(labelEdit_);
    layout->addWidget(errorLabel_);
    layout->addSpacing(DialogUnitsToPixels(font(), 0, 6).height());
    layout->addLayout(buttons);
    // Keeps the dialog at its layout's size, so it grows when the error line appears and shrinks
    // when it is hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool CLabelDlg::UpdateData(bool saveAndValidate) {
    if (saveAndValidate) {
        labelText = labelEdit_->text();
    } else {
        // Shown as stored: confirming the dialog unchanged must change nothing.
        labelEdit_->findChild<CUpperCaseValidator*>()->ShowAsIs(labelText);
    }
    return true;
}

void CLabelDlg::accept() {
    std::u16string message;
    if (!kestrine::checkLabelText(labelEdit_->text().toStdU16String(), message)) {
        errorLabel_->setText(QString::fromStdU16String(message));
        // Makes a long message wrap under the edit instead of widening the dialog.
        errorLabel_->setMaximumWidth(labelEdit_->width());
        errorLabel_->show();
        labelEdit_->setFocus();
        return;
    }
    if (UpdateData(true))
        QDialog::accept();
}

void CLabelDlg::showEvent(QShowEvent* event) {
    // A spontaneous show comes from the window system, such as a restore after minimising;
    // reloading then would overwrite what the user has typed.
    if (!event->spontaneous()) {
        UpdateData(false);
        labelEdit_->selectAll();
    }
    QDialog::showEvent(event);
}
