// File > New Hard Disk Image...: the size (typed, or one of the usual sizes),
// the FAT type, a partitioned disk or a bare volume, the partition's alignment
// and the volume label. OK checks the size and the label and takes everything
// into `options`; the caller asks where to save and makes the disk.
#pragma once

#include "engine/hard_disk_creation.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CHardDiskDlg : public QDialog {
    Q_OBJECT

public:
    explicit CHardDiskDlg(QWidget* parent = nullptr);

    // Filled by OK; `vhd` is left for the caller, who knows the file's name.
    kestrine::HardDiskOptions options;

    // "2 GB", "504 MB", "1.5G", "100000000" (bytes): the size box's text as the
    // engine's size parser reads it. Message: the parser's.
    static bool ParseSize(const QString& text, uint64_t& bytes, QString& message);
    // The texts of the size box's list.
    static QStringList SizePresets();

    QComboBox* SizeBox() const { return size_; }
    QComboBox* FatBox() const { return fat_; }
    QRadioButton* PartitionedButton() const { return partitioned_; }
    QRadioButton* BareButton() const { return bare_; }
    QRadioButton* DosAlignmentButton() const { return dos_; }
    QRadioButton* MiBAlignmentButton() const { return mib_; }
    QLineEdit* LabelEdit() const { return label_; }
    QLabel* ErrorLabel() const { return error_; }
    QPushButton* OkButton() const { return okButton_; }

    void accept() override;

private:
    void ShowError(const QString& text, QWidget* field);

    QComboBox* size_;
    QComboBox* fat_;
    QRadioButton* partitioned_;
    QRadioButton* bare_;
    QRadioButton* dos_;
    QRadioButton* mib_;
    QLineEdit* label_;
    QLabel* error_;
    QPushButton* okButton_;
};
