// The dialog that picks a row of the format table, for File > New Image of
// Format... and Image > Change Format...: one line per format with the bytes it
// holds and its root entries. The caller sets `formatIndex` (the row shown
// selected, -1 for none), runs the dialog modally and, when it ends with OK,
// reads the chosen row back from `formatIndex`. The dialog touches nothing else.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTreeWidget;

class CFormatDlg : public QDialog {
    Q_OBJECT

public:
    // `title` is the window title, `caption` the text above the list.
    CFormatDlg(const QString& title, const QString& caption, QWidget* parent = nullptr);

    int formatIndex = 0; // index into kestrine::diskFormats(), or -1
    QString usageText;   // shown under the list when not empty

    // With `saveAndValidate` false shows the fields; with true takes the
    // selected row into `formatIndex`, false when no row is selected.
    bool UpdateData(bool saveAndValidate);

    QTreeWidget* FormatList() const { return list_; }
    QPushButton* OkButton() const { return okButton_; }
    // The text of a row of the list: "1.44 MB 3.5\" HD".
    static QString FormatName(int index);

    // Ends with OK after taking the selected row into `formatIndex`.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTreeWidget* list_;
    QLabel* usage_;
    QPushButton* okButton_;
};
