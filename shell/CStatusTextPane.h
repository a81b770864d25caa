// A text pane of the status bar. Its preferred width is that of the longest text
// it is told it may have to show, so the bar does not move while texts change;
// it grows beyond that when the bar has room. An elidable pane may be narrower
// than its text: the text is then shortened (in the middle, or at the end) and
// shown whole in the tooltip. A pane that elides at the end asks for no more
// than its longest texts whatever it shows: a long menu prompt is shortened
// rather than pushing the other panes onto another row.
#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

class CStatusTextPane : public QFrame {
    Q_OBJECT

public:
    CStatusTextPane(const QString& text, bool framed, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // The texts whose width the pane asks for; the current text always counts too.
    void setLongestTexts(const QStringList& texts);
    // ElideNone shows texts whole; ElideMiddle or ElideRight shortens them.
    void setElideMode(Qt::TextElideMode mode);
    // What the tooltip adds to the text (exact byte counts); empty for nothing.
    void setDetail(const QString& detail);

    // The width the pane needs to show `text` without cutting it.
    int widthFor(const QString& text) const;
    // True when the text showing is cut or shortened.
    bool isTextCut() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateToolTip();

    QString text_;
    QString detail_;
    QStringList longestTexts_;
    int longestWidth_ = 0;
    Qt::TextElideMode elideMode_ = Qt::ElideNone;
};
