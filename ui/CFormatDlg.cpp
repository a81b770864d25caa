/*
 * Lets the user pick one disk format from a table of all known formats. The caller exchanges data
 * through the members formatIndex and usageText: showEvent copies them into the widgets and accept
 * copies the selected row back, both by way of UpdateData. Rows are added in the order of
 * kestrine::diskFormats() and are not sorted, so a row number is also the format index.
 */
#include "ui/CFormatDlg.h"

#include "engine/fat/disk_image.h"
#include "ui/CBrimbleView.h"
#include "ui/DialogUnits.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The order must match the header labels set in the constructor.
enum Column { kName, kCapacity, kRootEntries };

} // namespace

CFormatDlg::CFormatDlg(const QString& title, const QString& caption, QWidget* parent)
    : QDialog(parent), list_(new QTreeWidget(this)), usage_(new QLabel(this)),
      okButton_(new QPushButton(QStringLiteral("OK"), this)) {
    setObjectName(QStringLiteral("IDD_FORMAT"));
    setWindowTitle(title);

    auto* label = new QLabel(caption, this);
    label->setBuddy(list_);
    list_->setObjectName(QStringLiteral("IDC_FORMATS"));
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    list_->setHeaderLabels(
        {QStringLiteral("Format"), QStringLiteral("Capacity"), QStringLiteral("Root entries")});
    const auto& rows = kestrine::diskFormats();
    for (int i = 0; i < int(rows.size()); ++i) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(kName, FormatName(i));
        // A capacity of 1457664 reads "1,457,664 bytes".
        item->setText(kCapacity,
                      QStringLiteral("%1 bytes")
                          .arg(CBrimbleView::FormatSize(rows[size_t(i)].dataCapacityBytes())));
        item->setText(kRootEntries, QString::number(rows[size_t(i)].rootEntries));
        item->setTextAlignment(kCapacity, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(kRootEntries, Qt::AlignRight | Qt::AlignVCenter);
    }
    for (int column = 0; column < list_->columnCount(); ++column)
        list_->resizeColumnToContents(column);
    const QSize size = DialogUnitsToPixels(font(), 260, 150);
    list_->setMinimumSize(size);
    usage_->setObjectName(QStringLiteral("IDC_USAGE"));
    usage_->setVisible(false);

    okButton_->setDefault(true);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    connect(okButton_, &QPushButton::clicked, this, &CFormatDlg::accept);
    connect(cancelButton, &QPushButton::clicked, this, &CFormatDlg::reject);
    // A double click takes the same path as OK, including the check for a current row.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &CFormatDlg::accept);
    connect(list_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { okButton_->setEnabled(current != nullptr); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(list_);
    layout->addWidget(usage_);
    layout->addSpacing(DialogUnitsToPixels(font(), 0, 6).height());
    layout->addLayout(buttons);
}

// An index outside the format table gives an empty name.
QString CFormatDlg::FormatName(int index) {
    const auto& rows = kestrine::diskFormats();
    if (index < 0 || index >= int(rows.size()))
        return {};
    // The descriptions are padded for a fixed-width font; one space reads better.
    return QString::fromStdU16String(std::u16string(rows[size_t(index)].description)).simplified();
}

// With true, stores the current row in formatIndex and returns false if there is none; with false,
// loads the widgets from the members.
bool CFormatDlg::UpdateData(bool saveAndValidate) {
    if (saveAndValidate) {
        QTreeWidgetItem* current = list_->currentItem();
        if (!current)
            return false;
        formatIndex = list_->indexOfTopLevelItem(current);
        return true;
    }
    // Null for an index outside the list, such as -1; the dialog then opens with nothing selected
    // and OK disabled.
    QTreeWidgetItem* item = list_->topLevelItem(formatIndex);
    list_->setCurrentItem(item);
    if (!item)
        list_->clearSelection();
    // Set here as well, because currentItemChanged is not emitted when the current item stays the
    // same, for example when it was null already.
    okButton_->setEnabled(item != nullptr);
    usage_->setText(usageText);
    usage_->setVisible(!usageText.isEmpty());
    return true;
}

// Without a current row the dialog stays open. Cancel goes through reject, which leaves
// formatIndex untouched.
void CFormatDlg::accept() {
    if (UpdateData(true))
        QDialog::accept();
}

void CFormatDlg::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, as when a minimized window is restored;
    // reloading then would replace the user's selection with the old formatIndex.
    if (!event->spontaneous()) {
        UpdateData(false);
        list_->setFocus();
    }
    QDialog::showEvent(event);
}
