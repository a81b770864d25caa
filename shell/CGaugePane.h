// The status bar pane that CImageStatusBar paints itself.
#pragma once

#include <QWidget>

class CImageStatusBar;

class CGaugePane : public QWidget {
    Q_OBJECT

public:
    CGaugePane(CImageStatusBar& bar, int index, int width);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CImageStatusBar& bar_;
    int index_;
};
