/*
 * Builds the status panes and keeps, for each, the text it owns apart from the text on screen. The
 * two part in pane 0, where a status message covers the stored text until it is cleared.
 * SetIndicators has to run first: until then the pane list is empty, lookups give -1 or an empty
 * text, and setting a pane's text does nothing. The gauge goes another way: SetGauge stores its
 * state, InvalidatePane repaints the widget, and that widget calls back into OnDrawPane.
 */
#include "shell/CImageStatusBar.h"

#include "shell/CGaugePane.h"
#include "shell/CStatusPaneLayout.h"
#include "shell/CStatusTextPane.h"
#include "ui/CommandIds.h"

#include <QPainter>

#include <algorithm>

namespace {

// One pane as SetIndicators builds it. Its place in kPanes becomes its index, and ShowPrompt and
// SetPaneText rely on the prompt pane being index 0.
struct PaneSetup {
    int id;
    int width; // the gauge's width; the text panes measure their texts
    int stretch;
    const char* text;
};

// Pane 0 takes all that the others leave: they are as wide as their longest
// texts already, and the prompts are the texts that run long.
constexpr PaneSetup kPanes[] = {
    {command::ID_SEPARATOR, 0, 1, "Ready"},
    {command::ID_INDICATOR_DISK, 0, 0, "1440 KB:  0 used,  0 free"},
    {command::ID_INDICATOR_GAUGE, 90, 0, "100%"},
    {command::ID_INDICATOR_FILES, 0, 0, "0 file(s) (0 bytes)"},
    {command::ID_INDICATOR_FOLDER, 0, 0, "\\"},
};

} // namespace

CImageStatusBar::CImageStatusBar(QWidget* parent) : QStatusBar(parent) {
    // Prompts of menus and buttons show in pane 0 instead of over the panes.
    connect(this, &QStatusBar::messageChanged, this, &CImageStatusBar::ShowPrompt);
}

void CImageStatusBar::SetIndicators() {
    paneArea_ = new QWidget(this);
    paneArea_->setObjectName(QStringLiteral("StatusPanes"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Lets the bar ask the layout how high it must be for its width, which is how further rows get
    // their room.
    policy.setHeightForWidth(true);
    paneArea_->setSizePolicy(policy);
    paneLayout_ = new CStatusPaneLayout(paneArea_);
    for (const PaneSetup& setup : kPanes) {
        const int index = int(panes_.size());
        const QString text = QString::fromLatin1(setup.text);
        QWidget* widget = nullptr;
        CStatusTextPane* textPane = nullptr;
        if (setup.id == command::ID_INDICATOR_GAUGE) {
            // A large font can need more than the table's 90 pixels; 24 pixels are kept around the
            // widest figure.
            const int width =
                std::max(setup.width, fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 24);
            widget = new CGaugePane(*this, index, width);
        } else {
            textPane = new CStatusTextPane(text, setup.id != command::ID_SEPARATOR, paneArea_);
            textPane->setElideMode(setup.id == command::ID_INDICATOR_FOLDER ? Qt::ElideMiddle
                                   : setup.id == command::ID_SEPARATOR      ? Qt::ElideRight
                                                                            : Qt::ElideNone);
            widget = textPane;
        }
        // CGaugePane makes the bar its parent, but the layout works on paneArea_, so the widget
        // moves there.
        widget->setParent(paneArea_);
        paneLayout_->AddPane(widget, setup.stretch);
        panes_.push_back({setup.id, widget, textPane, text});
    }
    // A permanent widget is not hidden by a temporary message, so the other panes stay readable
    // beside a prompt.
    addPermanentWidget(paneArea_, 1);
}

void CImageStatusBar::SetPaneLongestTexts(int index, const QStringList& texts) {
    if (index >= 0 && index < PaneCount() && panes_[size_t(index)].textPane)
        panes_[size_t(index)].textPane->setLongestTexts(texts);
}

QString CImageStatusBar::GetShownText(int index) const {
    if (index < 0 || index >= PaneCount())
        return QString();
    const Pane& pane = panes_[size_t(index)];
    return pane.textPane ? pane.textPane->text() : pane.text;
}

bool CImageStatusBar::IsPaneTextCut(int index) const {
    if (index < 0 || index >= PaneCount())
        return false;
    const Pane& pane = panes_[size_t(index)];
    return pane.textPane ? pane.textPane->isTextCut() : pane.widget->width() < 10;
}

int CImageStatusBar::RowCount() const {
    return paneLayout_ ? int(paneLayout_->Rows(paneArea_->contentsRect().width()).size()) : 0;
}

void CImageStatusBar::ShowPrompt(const QString& prompt) {
    if (panes_.empty() || !panes_.front().textPane)
        return;
    // The signal comes with an empty text when the message ends, and the stored text returns.
    panes_.front().textPane->setText(prompt.isEmpty() ? panes_.front().text : prompt);
}

void CImageStatusBar::paintEvent(QPaintEvent*) {}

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
    if (pane.textPane) {
        // Pane 0 keeps showing a prompt until the prompt goes.
        if (index != 0 || currentMessage().isEmpty())
            pane.textPane->setText(text);
    } else {
        // Only schedules the paint, unlike InvalidatePane, which paints before it returns.
        pane.widget->update();
    }
}

void CImageStatusBar::SetPaneDetail(int index, const QString& detail) {
    if (index < 0 || index >= PaneCount())
        return;
    const Pane& pane = panes_[size_t(index)];
    if (pane.textPane)
        pane.textPane->setDetail(detail);
    else
        pane.widget->setToolTip(detail);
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
    // gaugePaneId_ is 0 until SetGauge is called with another id, so until then the pane draws its
    // text.
    if (gaugePaneId_ == 0 || GetPaneId(index) != gaugePaneId_) {
        painter.drawText(rect.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         GetPaneText(index));
        return;
    }
    if (rect.isEmpty())
        return;
    // Counted before the frame's size is tested, so a paint too small to show a gauge counts too;
    // an empty rect does not.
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
