/*
 * A fixed-width widget that hands its painting back to the status bar with its own index; the
 * gauge's state stays there.
 */
#include "shell/CGaugePane.h"

#include "shell/CImageStatusBar.h"

#include <QPainter>

CGaugePane::CGaugePane(CImageStatusBar& bar, int index, int width)
    : QWidget(&bar), bar_(bar), index_(index) {
    setFixedWidth(width);
}

QSize CGaugePane::sizeHint() const {
    return QSize(width(), fontMetrics().height() + 8);
}

void CGaugePane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    bar_.OnDrawPane(painter, index_, rect());
}
