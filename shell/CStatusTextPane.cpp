/*
 * Shows one line of text and tells the surrounding layout how much width it wants. The wanted
 * width comes from a cached maximum over the announced texts and, unless the pane elides at the
 * end, from the current text. updateGeometry is what makes the layout ask again, so it is called
 * when a hint may have changed. Text, detail and size changes refresh the tooltip, which depends
 * on whether the text fits.
 */
#include "shell/CStatusTextPane.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Room between the frame and the text, as the bar's own panes have.
constexpr int kTextMargin = 3;

} // namespace

CStatusTextPane::CStatusTextPane(const QString& text, bool framed, QWidget* parent)
    : QFrame(parent), text_(text) {
    if (framed)
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CStatusTextPane::setText(const QString& text) {
    if (text == text_)
        return;
    // Measured before text_ is replaced. A new layout is requested just when the text outgrows
    // both the old one and the announced widths; a shorter text leaves the panes where they are.
    const bool wider = elideMode_ != Qt::ElideRight && widthFor(text) > widthFor(text_) &&
                       widthFor(text) > longestWidth_;
    text_ = text;
    if (wider)
        updateGeometry();
    UpdateToolTip();
    // Paints at once instead of waiting for the event loop, so the text also appears during work
    // that blocks it.
    repaint();
}

void CStatusTextPane::setLongestTexts(const QStringList& texts) {
    if (texts == longestTexts_)
        return;
    longestTexts_ = texts;
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, widthFor(text));
    // Different texts with the same greatest width need no new layout.
    if (widest != longestWidth_) {
        longestWidth_ = widest;
        updateGeometry();
    }
}

void CStatusTextPane::setElideMode(Qt::TextElideMode mode) {
    elideMode_ = mode;
    updateGeometry();
}

int CStatusTextPane::widthFor(const QString& text) const {
    // Margin and frame count on both sides: 50 pixels of text with a frame of 1 need 50 + 2*(3+1)
    // = 58. paintEvent leaves the same room.
    return fontMetrics().horizontalAdvance(text) + 2 * (kTextMargin + frameWidth());
}

bool CStatusTextPane::isTextCut() const {
    return widthFor(text_) > width();
}

QSize CStatusTextPane::sizeHint() const {
    const int height = fontMetrics().height() + 2 * frameWidth() + 4;
    if (elideMode_ == Qt::ElideRight)
        return QSize(longestWidth_, height);
    return QSize(std::max(longestWidth_, widthFor(text_)), height);
}

QSize CStatusTextPane::minimumSizeHint() const {
    const QSize hint = sizeHint();
    if (elideMode_ == Qt::ElideNone)
        return hint;
    // Enough for a label and the last folder of a path, shortened in the middle.
    const int shortest = widthFor(QStringLiteral("MMMMMMMMMMMMMMMM"));
    // A pane whose preferred width is already smaller keeps that as its minimum, so the minimum
    // never exceeds the hint.
    return QSize(std::min(hint.width(), shortest), hint.height());
}

void CStatusTextPane::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(kTextMargin, 0, -kTextMargin, 0);
    const QString shown =
        elideMode_ != Qt::ElideNone
            ? fontMetrics().elidedText(text_, elideMode_, area.width(), Qt::TextSingleLine)
            : text_;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void CStatusTextPane::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // A new width can cut the text or make it fit again.
    UpdateToolTip();
}

void CStatusTextPane::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        QStringList texts;
        // Emptying the list first matters: setLongestTexts returns early for an equal list and
        // would keep the width measured in the old font.
        texts.swap(longestTexts_);
        longestWidth_ = 0;
        setLongestTexts(texts);
        // Needed even when the cached width stays the same, because the height and the current
        // text's width follow the font too.
        updateGeometry();
    }
}

void CStatusTextPane::setDetail(const QString& detail) {
    detail_ = detail;
    UpdateToolTip();
}

void CStatusTextPane::UpdateToolTip() {
    // The whole text appears only when it is shortened. With one part empty the other stands
    // alone; with both, the detail goes on a second line.
    const QString whole = elideMode_ != Qt::ElideNone && isTextCut() ? text_ : QString();
    setToolTip(whole.isEmpty() || detail_.isEmpty() ? whole + detail_
                                                    : whole + QLatin1Char('\n') + detail_);
}
