#include "shell/CImageStatusBar.h"

#include "shell/CGaugePane.h"
#include "ui/CommandIds.h"

#include <QLabel>
#include <QPainter>

namespace {

struct PaneSetup {
    int id;
    int width;
    const char* text;
};

// Pane 0 takes what the others leave; its width is only its minimum.
constexpr PaneSetup kPanes[] = {
    {command::ID_SEPARATOR, 60, "Ready"},
    {command::ID_INDICATOR_DISK, 270, "1440 KB:  0 used,  0 free"},
    {command::ID_INDICATOR_GAUGE, 90, "100%"},
    {command::ID_INDICATOR_FILES, 250, "0 file(s) (0 bytes)"},
    {command::ID_INDICATOR_FOLDER, 130, "\\"},
};

} // namespace

CImageStatusBar::CImageStatusBar(QWidget* parent) : QStatusBar(parent) {}

void CImageStatusBar::SetIndicators() {
    for (const PaneSetup& setup : kPanes) {
        const int index = int(panes_.size());
        const QString text = QString::fromLatin1(setup.text);
        if (setup.id == command::ID_INDICATOR_GAUGE) {
            auto* gauge = new CGaugePane(*this, index, setup.width);
            panes_.push_back({setup.id, gauge, nullptr, text});
            addPermanentWidget(gauge);
            continue;
        }
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        if (setup.id == command::ID_SEPARATOR) {
            label->setMinimumWidth(setup.width);
            addWidget(label, 1);
        } else {
            label->setFixedWidth(setup.width);
            label->setFrameShape(QFrame::Panel);
            label->setFrameShadow(QFrame::Sunken);
            addPermanentWidget(label);
        }
        panes_.push_back({setup.id, label, label, text});
    }
}

int CImageStatusBar::CommandToIndex(int id) const {
    for (size_t i = 0; i < panes_.size(); ++i) {
        if (panes_[i].id == id)
            return int(i);
    }
    return -1;
}

int CImageStatusBar::GetPaneId(int index) const {
    return index >= 0 && index < PaneCount() ? panes_[size_t(index)].id : -1;
}

QString CImageStatusBar::GetPaneText(int index) const {
    return index >= 0 && index < PaneCount() ? panes_[size_t(index)].text : QString();
}

void CImageStatusBar::SetPaneText(int index, const QString& text) {
    if (index < 0 || index >= PaneCount())
        return;
    Pane& pane = panes_[size_t(index)];
    pane.text = text;
    if (pane.label) {
        pane.label->setText(text);
        pane.label->repaint();
    } else {
        pane.widget->update();
    }
}

QWidget* CImageStatusBar::PaneWidget(int index) const {
    return index >= 0 && index < PaneCount() ? panes_[size_t(index)].widget : nullptr;
}

void CImageStatusBar::SetGauge(int paneId, int percent, const QColor& colour) {
    gaugePaneId_ = paneId;
    gaugePercent_ = percent;
    gaugeColour_ = colour;
}

void CImageStatusBar::InvalidatePane(int index) {
    if (QWidget* widget = PaneWidget(index))
        widget->repaint();
}

void CImageStatusBar::OnDrawPane(QPainter& painter, int index, const QRect& rect) {
    if (gaugePaneId_ == 0 || GetPaneId(index) != gaugePaneId_) {
        painter.drawText(rect.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         GetPaneText(index));
        return;
    }
    if (rect.isEmpty())
        return;
    ++gaugePaintCount_;
    const QRect frame = rect.adjusted(4, 3, -4, -3);
    if (frame.width() <= 4 || frame.height() <= 4)
        return;
    painter.save();
    painter.fillRect(frame, QColor(kGaugeBackground));
    painter.setPen(QColor(kGaugeFrame));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    QRect bar = frame.adjusted(1, 1, -1, -1);
    // MulDiv rounds to the nearest pixel.
    const int filled = (bar.width() * gaugePercent_ + 50) / 100;
    bar.setWidth(filled);
    if (filled > 0)
        painter.fillRect(bar, gaugeColour_);
    painter.setPen(QColor(kGaugeText));
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine,
                     QStringLiteral("%1%").arg(gaugePercent_));
    painter.restore();
}
