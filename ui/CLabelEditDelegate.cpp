/*
 * Adapts the stock item delegate for renaming in place and for tooltips on cut-off names.
 * createEditor styles the line edit, eventFilter keeps shortcuts from firing while it is open, and
 * setModelData turns the finished text into the labelEdited signal. helpEvent works apart from
 * these and measures the text afresh for each tooltip request.
 */
#include "ui/CLabelEditDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListView>
#include <QStyle>
#include <QToolTip>

QWidget* CLabelEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    // The editor's parent is the view's viewport, so the view itself is one level further up.
    // Views that are not a QListView keep the stock look.
    if (lineEdit && qobject_cast<QListView*>(parent ? parent->parentWidget() : nullptr)) {
        lineEdit->setFrame(true);
        lineEdit->setAutoFillBackground(true);
        lineEdit->setBackgroundRole(QPalette::Base);
    }
    return editor;
}

// Leaves out the base call on purpose: that one would write the text into the model. The receiver
// gets only the row, which is valid for the model as it stands during the signal.
void CLabelEditDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                      const QModelIndex& index) const {
    if (const auto* lineEdit = qobject_cast<QLineEdit*>(editor))
        emit labelEdited(index.row(), lineEdit->text());
}

bool CLabelEditDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !view || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem item = option;
    // Fills in the item's text, icon and font; without them the style could not work out where the
    // text goes.
    initStyleOption(&item, index);
    const QStyle* style = view->style() ? view->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, view);
    const QString text = index.data(Qt::DisplayRole).toString();
    // The style's text margins: the rectangle already leaves them out.
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // With a rectangle 100 pixels wide and a margin of 3, text wider than 94 pixels counts as
    // shortened.
    const bool shortened =
        item.fontMetrics.horizontalAdvance(text) > textRect.width() - 2 * textMargin;
    if (shortened && !text.isEmpty())
        QToolTip::showText(event->globalPos(), text, view->viewport(), textRect);
    else
        QToolTip::hideText();
    // Handled in both cases, so the base class does not show a tooltip of its own.
    return true;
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
