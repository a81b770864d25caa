// The status bar: a prompt pane, then the disk, gauge, files and folder panes.
// Each text pane is as wide as the longest text it may have to show in the
// font in use, and the text panes share the room that is left; when the window
// is too narrow for one row, the panes flow onto more rows instead of cutting
// their texts. The prompt pane alone takes what room it gets and shortens a
// long prompt at its end (whole in its tooltip). The gauge pane is painted by OnDrawPane once
// UpdateDiskStatus has given it an id; before that it shows its text.
#pragma once

#include <QColor>
#include <QStatusBar>
#include <QString>
#include <QStringList>

#include <vector>

class CStatusPaneLayout;
class CStatusTextPane;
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
    // The texts pane `index` must be wide enough for (its current text counts
    // too). The folder pane may still shorten a text wider than the whole bar.
    void SetPaneLongestTexts(int index, const QStringList& texts);
    // The text pane `index` shows: its own text, or for pane 0 the prompt showing.
    QString GetShownText(int index) const;
    // True when pane `index` cannot show its text whole at its current width.
    bool IsPaneTextCut(int index) const;
    // The number of rows the panes take at the bar's current width.
    int RowCount() const;
    int PaneCount() const { return int(panes_.size()); }
    // The index of the pane with `id`, or -1.
    int CommandToIndex(int id) const;
    int GetPaneId(int index) const;
    QString GetPaneText(int index) const;
    void SetPaneText(int index, const QString& text);
    // What the pane's tooltip tells beyond its text (exact byte counts).
    void SetPaneDetail(int index, const QString& detail);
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

protected:
    // Draws nothing of its own: prompts show in pane 0, not over the panes.
    void paintEvent(QPaintEvent* event) override;

private:
    struct Pane {
        int id;
        QWidget* widget;
        CStatusTextPane* textPane; // null for the painted pane
        QString text;
    };

    void ShowPrompt(const QString& prompt);

    std::vector<Pane> panes_;
    QWidget* paneArea_ = nullptr;
    CStatusPaneLayout* paneLayout_ = nullptr;
    int gaugePaneId_ = 0;
    int gaugePercent_ = 0;
    QColor gaugeColour_ = QColor(kGaugeNormal);
    int gaugePaintCount_ = 0;
};
