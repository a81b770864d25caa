// The small customization dialog of the main window: a check box per bar that
// shows or hides it at once, and a button that puts every bar back where a
// first start has it. Modeless; it changes the frame directly and keeps no
// state of its own, so it stays right when the bars change elsewhere.
#pragma once

#include <QDialog>
#include <QList>

class CMainFrame;
class QCheckBox;
class QPushButton;

class CCustomizeDlg : public QDialog {
    Q_OBJECT

public:
    // `frame` is not owned and must outlive the dialog (it is its parent).
    explicit CCustomizeDlg(CMainFrame& frame);

    // One per bar, in the order of the pane list: the toolbars, then the status bar.
    const QList<QCheckBox*>& BarBoxes() const { return boxes_; }
    QPushButton* ResetButton() const { return resetButton_; }

    // Sets every check box from whether its bar is showing.
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    CMainFrame& frame_;
    QList<QCheckBox*> boxes_;
    QPushButton* resetButton_;
};
