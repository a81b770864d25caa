// The status bar's panes in order, in as many rows as the width needs: a pane
// moves to the next row rather than being cut. Within a row the panes get their
// preferred widths and share what is left by their stretch factors. A pane wider
// than the whole bar gets the bar's width (it must be able to shorten its text).
#pragma once

#include <QLayout>
#include <QList>

#include <vector>

class CStatusPaneLayout : public QLayout {
    Q_OBJECT

public:
    explicit CStatusPaneLayout(QWidget* parent = nullptr);
    ~CStatusPaneLayout() override;

    void AddPane(QWidget* pane, int stretch);
    // The rows the panes take at `width`, as indices into the layout's items.
    std::vector<std::vector<int>> Rows(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        int stretch;
    };

    int RowHeight() const;
    int HeightForRows(int rows) const;

    QList<Entry> entries_;
};
