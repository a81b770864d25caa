// Sizes given in dialog units, converted for the font a dialog is shown in, so
// that edit boxes keep their intended proportions at any font size. A
// horizontal unit is a quarter of the font's average letter width, a vertical
// unit an eighth of its height.
#pragma once

#include <QSize>

class QFont;

QSize DialogUnitsToPixels(const QFont& font, int horizontal, int vertical);
