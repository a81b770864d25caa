/*
 * Paints each icon from plain shapes on a square of 16 by 16 units. Icon() tries the desktop theme
 * first and falls back to Painted(), which calls PaintPixmap once for each pixel size. PaintPixmap
 * scales the painter so that the same coordinates serve every size, then lets Draw pick the
 * shapes. The helpers set pen and brush on the shared painter and mostly leave them set, so a
 * drawing step that needs other colours must set its own.
 */
#include "ui/CIconPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

const QColor kInk(60, 60, 70);
const QColor kPaper(250, 250, 250);
const QColor kFolderFill(236, 190, 80);
const QColor kFolderEdge(170, 120, 30);
const QColor kBlue(60, 110, 190);
// The lines of the list-style buttons are drawn straight on the toolbar, so
// they need a tone that reads on the light looks and on the dark one alike.
const QColor kLineInk(110, 125, 150);

// A sheet with its top right corner cut off by 3 units. The fill hides what was drawn beneath it,
// which is how overlapping pages get their depth.
void Page(QPainter& p, QRectF r, const QColor& fill = kPaper) {
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 3, r.top());
    path.lineTo(r.right(), r.top() + 3);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(kInk, 0.8));
    p.setBrush(fill);
    p.drawPath(path);
}

// Rows of text, 2 units apart, starting 1.5 below the top of `r`. For the File icon `r` starts at
// 4 and `count` is 4, so the lines lie at 5.5, 7.5, 9.5 and 11.5. Nothing clips them to `r`, so
// the caller must choose a count that fits.
void Lines(QPainter& p, QRectF r, int count) {
    p.setPen(QPen(kInk.lighter(170), 0.8));
    for (int i = 0; i < count; ++i) {
        const qreal y = r.top() + 1.5 + i * 2.0;
        p.drawLine(QPointF(r.left() + 1.5, y), QPointF(r.right() - 1.5, y));
    }
}

// Draws the back with its tab first, then a lighter front over the lower part. For the Folder
// icon, with top 2.5 and height 11, the front starts at 7 and is 6.5 high, so both end at 13.5.
void FolderShape(QPainter& p, QRectF r) {
    QPainterPath path;
    path.moveTo(r.left(), r.top() + 1);
    path.lineTo(r.left() + 5, r.top() + 1);
    path.lineTo(r.left() + 6.5, r.top() + 2.5);
    path.lineTo(r.right(), r.top() + 2.5);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(kFolderEdge, 0.8));
    p.setBrush(kFolderFill);
    p.drawPath(path);
    p.setBrush(kFolderFill.lighter(115));
    p.drawRect(QRectF(r.left(), r.top() + 4.5, r.width(), r.height() - 4.5));
}

// A bent arrow pointing left (undo) or, mirrored, right (redo).
void TurnArrow(QPainter& p, bool pointsLeft) {
    p.save();
    // Sends x to 16 - x, so the arrow's tip moves from 1 to 15. The translation has to come first:
    // with the two calls swapped, the arrow would land left of the square.
    if (!pointsLeft) {
        p.translate(16, 0);
        p.scale(-1, 1);
    }
    QPainterPath bend;
    bend.moveTo(4, 6);
    bend.lineTo(9.5, 6);
    bend.cubicTo(13.5, 6, 14.5, 13.5, 9, 13.5);
    bend.lineTo(6, 13.5);
    p.setPen(QPen(kBlue, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The bend is an open path; with a brush set, drawPath would fill the area between its ends.
    p.setBrush(Qt::NoBrush);
    p.drawPath(bend);
    QPainterPath head;
    head.moveTo(1, 6);
    head.lineTo(5.5, 2);
    head.lineTo(5.5, 10);
    head.closeSubpath();
    p.setPen(QPen(kBlue, 0.8));
    p.setBrush(kBlue);
    p.drawPath(head);
    // Takes the mirroring, pen and brush back off the painter for whatever is drawn next.
    p.restore();
}

// Spreads the cells over 14 units from 1.5 on. Two columns give a step of 7, so cells of 5.5 start
// at 1.5 and 8.5 and end at 14. `cell` must be smaller than the step, or neighbours overlap.
void Grid(QPainter& p, int columns, int rows, qreal cell) {
    p.setPen(QPen(kInk, 0.8));
    p.setBrush(kBlue.lighter(150));
    const qreal step = 14.0 / columns;
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rows; ++r)
            p.drawRect(QRectF(1.5 + c * step, 1.5 + r * (14.0 / rows), cell, cell));
    }
}

void Draw(QPainter& p, CIconPainter::Shape shape) {
    using Shape = CIconPainter::Shape;
    // There is no default branch: a Shape added to the enum without a case here yields a fully
    // transparent icon. Within a case the order of drawing matters, because later filled shapes
    // cover earlier ones.
    switch (shape) {
    case Shape::File:
        Page(p, QRectF(3, 1.5, 10, 13));
        Lines(p, QRectF(3, 4, 10, 9), 4);
        break;
    case Shape::Program:
        Page(p, QRectF(3, 1.5, 10, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRect(QRectF(4.5, 5, 7, 5));
        break;
    case Shape::Folder:
        FolderShape(p, QRectF(1.5, 2.5, 13, 11));
        break;
    case Shape::New:
        Page(p, QRectF(3, 1.5, 10, 13));
        // The cross reaches to x = 15, 2 units past the page's right edge, so it stands out from
        // the plain page of File.
        p.setPen(QPen(QColor(230, 170, 0), 1.4));
        p.drawLine(QPointF(11, 9), QPointF(15, 13));
        p.drawLine(QPointF(15, 9), QPointF(11, 13));
        break;
    case Shape::Open:
        FolderShape(p, QRectF(1, 3.5, 12, 10));
        p.setPen(QPen(kBlue, 1.4));
        p.drawLine(QPointF(9, 3), QPointF(14, 3));
        p.drawLine(QPointF(14, 3), QPointF(14, 7));
        break;
    case Shape::Save:
        p.setPen(QPen(kInk, 0.8));
        p.setBrush(kBlue);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(kPaper);
        p.drawRect(QRectF(4, 1.5, 8, 5));
        p.setBrush(QColor(200, 200, 205));
        p.drawRect(QRectF(4, 9.5, 8, 5));
        break;
    case Shape::Cut:
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(4.5, 12), 2.2, 2.2);
        p.drawEllipse(QPointF(11.5, 12), 2.2, 2.2);
        p.drawLine(QPointF(6, 10.5), QPointF(11, 1.5));
        p.drawLine(QPointF(10, 10.5), QPointF(5, 1.5));
        break;
    case Shape::Copy:
        Page(p, QRectF(1.5, 1.5, 8, 10));
        // Shifted by 5 and 3 units, this page covers the lower right part of the first.
        Page(p, QRectF(6.5, 4.5, 8, 10));
        break;
    case Shape::Paste:
        p.setPen(QPen(kInk, 0.8));
        p.setBrush(QColor(190, 140, 80));
        p.drawRect(QRectF(1.5, 2.5, 10, 12));
        p.setBrush(QColor(200, 200, 205));
        p.drawRect(QRectF(4, 1, 5, 3));
        Page(p, QRectF(7, 6.5, 7.5, 8));
        break;
    case Shape::Print:
        p.setPen(QPen(kInk, 0.8));
        p.setBrush(kPaper);
        p.drawRect(QRectF(4, 1.5, 8, 5));
        p.setBrush(QColor(190, 190, 195));
        p.drawRect(QRectF(1.5, 6.5, 13, 6));
        // Drawn after the body, so the sheet coming out overlaps it from 10.5 to 12.5.
        p.setBrush(kPaper);
        p.drawRect(QRectF(4, 10.5, 8, 4));
        break;
    case Shape::Undo:
        TurnArrow(p, true);
        break;
    case Shape::Redo:
        TurnArrow(p, false);
        break;
    case Shape::LargeIcons:
        Grid(p, 2, 2, 5.5);
        break;
    case Shape::SmallIcons:
        Grid(p, 3, 3, 3);
        break;
    case Shape::List:
        p.setPen(QPen(kLineInk, 0.9));
        for (int column = 0; column < 2; ++column) {
            for (int row = 0; row < 4; ++row) {
                // The columns start at 1.5 and 8.5; the second one's lines end at 14.5, level with
                // the square's right margin.
                const qreal x = 1.5 + column * 7;
                const qreal y = 2 + row * 3.5;
                p.setBrush(kBlue.lighter(150));
                p.drawRect(QRectF(x, y, 2, 2));
                p.drawLine(QPointF(x + 3, y + 1), QPointF(x + 6, y + 1));
            }
        }
        break;
    case Shape::Details:
        p.setPen(QPen(kLineInk, 0.9));
        for (int row = 0; row < 4; ++row) {
            const qreal y = 2 + row * 3.5;
            p.setBrush(kBlue.lighter(150));
            p.drawRect(QRectF(1.5, y, 2, 2));
            p.drawLine(QPointF(5, y + 1), QPointF(9, y + 1));
            p.drawLine(QPointF(10.5, y + 1), QPointF(14.5, y + 1));
        }
        break;
    case Shape::About:
        p.setPen(QPen(kBlue.darker(130), 0.8));
        p.setBrush(kBlue);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(Qt::white, 1.8));
        p.drawLine(QPointF(8, 7), QPointF(8, 12));
        // A point is drawn as wide as the pen, so the 1.8 pen makes the dot of the "i" as thick as
        // its stem.
        p.drawPoint(QPointF(8, 4.5));
        break;
    case Shape::Application:
        // A 3.5-inch diskette.
        p.setPen(QPen(kInk, 0.8));
        p.setBrush(QColor(50, 60, 80));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(QColor(200, 205, 210));
        p.drawRect(QRectF(4.5, 1.5, 7, 4.5));
        p.setBrush(kPaper);
        p.drawRect(QRectF(3.5, 8, 9, 6.5));
        break;
    }
}

QPixmap PaintPixmap(CIconPainter::Shape shape, int size) {
    QPixmap pixmap(size, size);
    // A new QPixmap holds undefined pixels, so it has to be cleared before shapes that do not
    // cover it all are drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pen widths scale along with the coordinates: at 48 pixels the factor is 3, and a pen of 0.8
    // comes out 2.4 pixels wide.
    painter.scale(size / 16.0, size / 16.0);
    Draw(painter, shape);
    return pixmap;
}

} // namespace

// Paints four pixmaps on every call and caches nothing, so a caller that needs an icon often
// should keep it. QPixmap requires a running QGuiApplication.
QIcon CIconPainter::Painted(Shape shape) {
    QIcon icon;
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(PaintPixmap(shape, size));
    return icon;
}

// An empty `themeName` skips the theme; a name the theme does not have gives a null icon and also
// ends in the painted shape.
QIcon CIconPainter::Icon(Shape shape, const QString& themeName) {
    if (!themeName.isEmpty()) {
        const QIcon themed = QIcon::fromTheme(themeName);
        if (!themed.isNull())
            return themed;
    }
    return Painted(shape);
}
