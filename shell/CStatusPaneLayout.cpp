/*
 * Places items left to right in wrapping rows. Rows decides where the rows break, and both
 * heightForWidth and setGeometry call it with the width inside the margins, so the height asked
 * for matches the rows placed. Every row has the height of the tallest item. Empty items, such as
 * those of hidden widgets, take no part in the measuring or placing, but keep their index in
 * entries_. Changes to the list call invalidate so that cached sizes are worked out again.
 */
#include "shell/CStatusPaneLayout.h"

#include <QWidget>

#include <algorithm>

CStatusPaneLayout::CStatusPaneLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(2);
}

// The layout owns its items, so they are deleted here. takeAt removes the entry first, which ends
// the loop; the panes themselves belong to their parent widget.
CStatusPaneLayout::~CStatusPaneLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CStatusPaneLayout::AddPane(QWidget* pane, int stretch) {
    // Gives the pane the layout's widget as parent, which QLayout leaves to the layout when an
    // item is added directly.
    addChildWidget(pane);
    entries_.append({new QWidgetItem(pane), stretch});
    invalidate();
}

void CStatusPaneLayout::addItem(QLayoutItem* item) {
    // Items added through the general QLayout call get stretch 0 and so keep their preferred
    // width.
    entries_.append({item, 0});
    invalidate();
}

int CStatusPaneLayout::count() const {
    return int(entries_.size());
}

QLayoutItem* CStatusPaneLayout::itemAt(int index) const {
    return index >= 0 && index < entries_.size() ? entries_.at(index).item : nullptr;
}

QLayoutItem* CStatusPaneLayout::takeAt(int index) {
    if (index < 0 || index >= entries_.size())
        return nullptr;
    QLayoutItem* item = entries_.at(index).item;
    entries_.removeAt(index);
    invalidate();
    return item;
}

std::vector<std::vector<int>> CStatusPaneLayout::Rows(int width) const {
    std::vector<std::vector<int>> rows;
    int used = 0;
    for (int index = 0; index < entries_.size(); ++index) {
        const QLayoutItem* item = entries_.at(index).item;
        if (item->isEmpty())
            continue;
        const int wanted = item->sizeHint().width();
        // With spacing 2, width 200 and preferred widths 100, 60 and 50, the first two use 162;
        // the third would need 214 and opens a second row. The test for no rows lets a first item
        // wider than the bar start a row without leaving an empty one before it.
        if (rows.empty() || used + spacing() + wanted > width) {
            rows.push_back({index});
            used = wanted;
        } else {
            rows.back().push_back(index);
            used += spacing() + wanted;
        }
    }
    return rows;
}

int CStatusPaneLayout::RowHeight() const {
    int height = 0;
    for (const Entry& entry : entries_) {
        if (!entry.item->isEmpty())
            height = std::max(height, entry.item->sizeHint().height());
    }
    return height;
}

int CStatusPaneLayout::HeightForRows(int rows) const {
    const QMargins margins = contentsMargins();
    // Rows is empty when nothing is visible; counting one row keeps the spacing term from going
    // negative.
    rows = std::max(rows, 1);
    return rows * RowHeight() + (rows - 1) * spacing() + margins.top() + margins.bottom();
}

QSize CStatusPaneLayout::sizeHint() const {
    int width = 0;
    int shown = 0;
    for (const Entry& entry : entries_) {
        if (entry.item->isEmpty())
            continue;
        width += entry.item->sizeHint().width();
        ++shown;
    }
    const QMargins margins = contentsMargins();
    width += std::max(shown - 1, 0) * spacing() + margins.left() + margins.right();
    return QSize(width, HeightForRows(1));
}

QSize CStatusPaneLayout::minimumSize() const {
    int width = 0;
    for (const Entry& entry : entries_) {
        if (!entry.item->isEmpty())
            width = std::max(width, entry.item->minimumSize().width());
    }
    const QMargins margins = contentsMargins();
    // The width suffices for the widest single pane, as the others can wrap below it. The height
    // covers one row; heightForWidth reports the rest.
    return QSize(width + margins.left() + margins.right(), HeightForRows(1));
}

int CStatusPaneLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    return HeightForRows(int(Rows(width - margins.left() - margins.right()).size()));
}

void CStatusPaneLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = contentsRect();
    const int rowHeight = RowHeight();
    int top = area.top();
    for (const std::vector<int>& row : Rows(area.width())) {
        int wanted = 0;
        int stretchSum = 0;
        for (int index : row) {
            wanted += entries_.at(index).item->sizeHint().width();
            stretchSum += entries_.at(index).stretch;
        }
        wanted += int(row.size() - 1) * spacing();
        int extra = std::max(area.width() - wanted, 0);
        int left = area.left();
        for (size_t i = 0; i < row.size(); ++i) {
            const Entry& entry = entries_.at(row[i]);
            int width = entry.item->sizeHint().width();
            if (stretchSum > 0 && entry.stretch > 0) {
                // Dividing what is left by the stretch still to come loses no pixel to rounding:
                // 10 extra pixels with stretches 1 and 2 give 10*1/3 = 3, then 7*2/2 = 7.
                const int share = extra * entry.stretch / stretchSum;
                extra -= share;
                stretchSum -= entry.stretch;
                width += share;
            }
            // QRect::right() is the last pixel inside, hence the + 1. The cap is what narrows a
            // pane wider than the bar.
            width = std::min(width, area.right() + 1 - left);
            entry.item->setGeometry(QRect(left, top, width, rowHeight));
            left += width + spacing();
        }
        top += rowHeight + spacing();
    }
}
