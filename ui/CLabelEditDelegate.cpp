#include "ui/CLabelEditDelegate.h"

#include <QLineEdit>

void CLabelEditDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                      const QModelIndex& index) const {
    if (const auto* lineEdit = qobject_cast<QLineEdit*>(editor))
        emit labelEdited(index.row(), lineEdit->text());
}
