// The status bar: a prompt pane that stretches, then the disk, gauge, files and
// folder panes at fixed widths. The gauge pane is painted by OnDrawPane once
// UpdateDiskStatus has given it an id; before that it shows its text.
#pragma once

#include <QColor>
#include <QStatusBar>
#include <QString>

#include <vector>

class QLabel;
class QPainter;

class CImageStatusBar : public QStatusBar {
    Q_OBJECT

public:
    static constexpr QRgb kGaugeBackground = qRgb(252, 252, 252);
    static constexpr QRgb kGaugeFrame = qRgb(158, 158, 158);
    static constexpr QRgb kGaugeNormal = qRgb(110, 180, 110);
    static constexpr QRgb kGaugeNearlyFull = qRgb(214, 162, 70);
    static constexpr QRgb kGaugeFull = qRgb(198, 88, 88);
    static constexpr QRgb kGaugeText = qRgb(32, 32, 32);

    explicit CImageStatusBar(QWidget* parent = nullptr);

    // Creates the five panes with their ids, widths and initial texts.
    void SetIndicators();
    int PaneCount() const { return int(panes_.size()); }
    // The index of the pane with `id`, or -1.
    int CommandToIndex(int id) const;
    int GetPaneId(int index) const;
    QString GetPaneText(int index) const;
    void SetPaneText(int index, const QString& text);
    QWidget* PaneWidget(int index) const;

    int GaugePaneId() const { return gaugePaneId_; }
    int GaugePercent() const { return gaugePercent_; }
    QColor GaugeColour() const { return gaugeColour_; }
    // Stores the gauge's state; the caller repaints (InvalidatePane).
    void SetGauge(int paneId, int percent, const QColor& colour);
    // Repaints one pane at once.
    void InvalidatePane(int index);
    // How often the gauge pane was painted since start.
    int GaugePaintCount() const { return gaugePaintCount_; }

    // Paints pane `index` into `rect` of its own widget: the gauge when the pane
    // is the gauge pane, its text otherwise.
    void OnDrawPane(QPainter& painter, int index, const QRect& rect);

private:
    struct Pane {
        int id;
        QWidget* widget;
        QLabel* label; // null for the painted pane
        QString text;
    };

    std::vector<Pane> panes_;
    int gaugePaneId_ = 0;
    int gaugePercent_ = 0;
    QColor gaugeColour_ = QColor(kGaugeNormal);
    int gaugePaintCount_ = 0;
};
