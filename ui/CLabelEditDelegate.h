// The in-place editor of an item's name. A finished edit never writes into the
// model: the typed text goes to the view, which asks the document to rename and
// then rebuilds the list with the name actually stored. A cell too narrow for
// its text shows it shortened, and whole in its tooltip. While the editor is
// open every key belongs to it: no shortcut of the window (Insert, F2,
// Ctrl+Z...) fires from inside the edit.
#pragma once

#include <QStyledItemDelegate>

class CLabelEditDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // In the icon and list modes the editor gets a frame and the base colour,
    // so it stands out from the label under it in every look.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;

signals:
    // An edit ended with text (possibly empty); a cancelled edit sends nothing.
    void labelEdited(int row, const QString& text) const;
};
