#include "ui/CLabelEditDelegate.h"

#include <QEvent>
#include <QLineEdit>

void CLabelEditDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                      const QModelIndex& index) const {
    if (const auto* lineEdit = qobject_cast<QLineEdit*>(editor))
        emit labelEdited(index.row(), lineEdit->text());
}

bool CLabelEditDelegate::eventFilter(QObject* editor, QEvent* event) {
    // An accepted override turns the would-be shortcut into a key press for the
    // editor; what the editor does not use goes no further than the view.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QStyledItemDelegate::eventFilter(editor, event);
}
