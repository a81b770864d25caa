/*
 * Builds a small dialog that names the program and its version, with the icon beside the two text
 * lines and an OK button below that closes it.
 */
#include "shell/CAboutDlg.h"

#include "ui/CIconPainter.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Kestrine"));
    auto* icon = new QLabel(this);
    icon->setPixmap(CIconPainter::Painted(CIconPainter::Shape::Application).pixmap(32, 32));
    // KESTRINE_VERSION must be a string literal, because the compiler joins it to the text before
    // it.
    auto* version = new QLabel(QStringLiteral("Kestrine, Version " KESTRINE_VERSION), this);
    version->setTextFormat(Qt::PlainText);
    auto* notice = new QLabel(QStringLiteral("Copyright (C) The Kestrine authors"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(version, 0, 1);
    layout->addWidget(notice, 1, 1);
    layout->addWidget(buttons, 2, 0, 1, 2);
    // Ties the dialog to the size its contents need, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
