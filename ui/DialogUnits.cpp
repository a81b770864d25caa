#include "ui/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>

QSize DialogUnitsToPixels(const QFont& font, int horizontal, int vertical) {
    const QFontMetrics metrics(font);
    // The average over the Latin letters, as the dialog units were defined.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int averageWidth = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    return QSize(horizontal * averageWidth / 4, vertical * metrics.height() / 8);
}
