// The "Volume Label" dialog (resource 310): one upper-case edit of at most 11
// characters. The caller sets `labelText`, runs the dialog modally and, when
// it ends with OK, reads the typed label back from `labelText`. The dialog
// touches nothing else. OK refuses a label with characters DOS does not allow
// in labels: the reason shows under the edit and the dialog stays open.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class CLabelDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int IDD_VOLUME_LABEL = 310;
    static constexpr int IDC_LABEL = 1000;
    static constexpr int kMaxLabelChars = 11;

    explicit CLabelDlg(QWidget* parent = nullptr);

    QString labelText;

    // With `saveAndValidate` false, shows `labelText` in the edit (as the
    // dialog does each time it is shown); with true, copies the edit back into
    // `labelText`. Never fails: the edit holds no more than the limit.
    bool UpdateData(bool saveAndValidate);

    QLineEdit* LabelEdit() const { return labelEdit_; }
    QPushButton* OkButton() const { return okButton_; }
    // The reason the last OK was refused; hidden while there is none.
    QLabel* ErrorLabel() const { return errorLabel_; }

    // Ends with OK after taking the edit's text into `labelText`, unless the
    // text holds characters a label cannot have.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* labelEdit_;
    QLabel* errorLabel_;
    QPushButton* okButton_;
};
