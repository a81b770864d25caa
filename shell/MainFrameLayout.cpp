// The main frame's saved layout: window geometry, bars, the splitter between the
// tree and the list, the list's column widths and view mode, and the toolbars,
// shortcuts and button images the user customized. Written when the
// window closes, read when it is built, and put back to a first start's layout by
// Restore Default Layout.
#include "shell/CMainFrame.h"

#include "shell/CImageStatusBar.h"
#include "ui/CBrimbleView.h"
#include "ui/CLeftView.h"

#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>

#include <algorithm>

namespace {

const QString kGeometryKey = QStringLiteral("Workspace/WindowGeometry");
const QString kStateKey = QStringLiteral("Workspace/WindowState");
const QString kStatusBarKey = QStringLiteral("Workspace/StatusBar");
const QString kSplitterKey = QStringLiteral("Workspace/Splitter");
const QString kColumnsKey = QStringLiteral("Workspace/FileListColumns");
const QString kViewModeKey = QStringLiteral("Workspace/ViewMode");

QList<int> ToInts(const QVariantList& values) {
    QList<int> ints;
    for (const QVariant& value : values)
        ints.append(value.toInt());
    return ints;
}

QVariantList ToVariants(const QList<int>& ints) {
    QVariantList values;
    for (int value : ints)
        values.append(value);
    return values;
}

} // namespace

QSize CMainFrame::DefaultSize() const {
    // Wide enough for the status bar's panes in one row where the screen allows.
    QSize size(900, 560);
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        const int barWidth = statusBar_->sizeHint().width();
        size.setWidth(std::max(size.width(), std::min(barWidth, available.width() * 9 / 10)));
    }
    return size;
}

void CMainFrame::UpdateMinimumSize() {
    // Added up from the parts: the main window's own hint leaves out the
    // panes' minimums and counts one row of status panes where the narrow
    // window needs several.
    const bool bar = !statusBar_->isHidden();
    // The panes' rows follow their texts. A height-for-width that changes at
    // the same width stays cached in the bar's inner layouts, and the window
    // hears of it only when told; then it lays the bar out again.
    for (QWidget* child : statusBar_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->updateGeometry();
    for (QLayout* layout : statusBar_->findChildren<QLayout*>())
        layout->invalidate();
    statusBar_->updateGeometry();
    int width = leftPane_->minimumWidth() + rightPane_->minimumWidth() + splitter_->handleWidth();
    width = std::max(width, menuBar()->minimumSizeHint().width());
    if (bar)
        width = std::max(width, statusBar_->minimumSizeHint().width());
    int height = menuBar()->sizeHint().height() +
                 std::max(leftPane_->minimumHeight(), rightPane_->minimumHeight());
    // Bars above or below the panes (each counted as a row of its own).
    for (QToolBar* toolBar : findChildren<QToolBar*>()) {
        if (!toolBar->isHidden() &&
            (toolBarArea(toolBar) & (Qt::TopToolBarArea | Qt::BottomToolBarArea)))
            height += toolBar->sizeHint().height();
    }
    if (bar)
        height += statusBar_->heightForWidth(width);
    const QMargins margins = contentsMargins();
    const QSize least(width + margins.left() + margins.right(),
                      height + margins.top() + margins.bottom());
    // Called at every status refresh; the window system hears of a change only.
    if (least != minimumSize())
        setMinimumSize(least);
}

QList<int> CMainFrame::DefaultSplitterSizes() const {
    // Room for an 8.3 name two levels down, with its icon and the branch lines.
    const int indentation = leftPane_->style()->pixelMetric(QStyle::PM_TreeViewIndentation);
    const int icon = leftPane_->style()->pixelMetric(QStyle::PM_SmallIconSize);
    const int left = leftPane_->fontMetrics().horizontalAdvance(QStringLiteral("ABCDEFGH.IJK")) +
                     3 * std::max(indentation, 16) + icon + 16;
    return {left, 1000};
}

void CMainFrame::RestoreWorkspace() {
    defaultState_ = saveState();
    QSettings settings;
    LoadUserImages();
    // User toolbars must exist before the bar layout that places them.
    RestoreCustomization(settings);
    const QByteArray geometry = settings.value(kGeometryKey).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        resize(DefaultSize());
    restoreState(settings.value(kStateKey).toByteArray());
    statusBar_->setVisible(settings.value(kStatusBarKey, true).toBool());
    splitter_->restoreState(settings.value(kSplitterKey).toByteArray());
    rightPane_->SetUserColumnWidths(ToInts(settings.value(kColumnsKey).toList()));
    const int mode = settings.value(kViewModeKey, int(CBrimbleView::ViewMode::Details)).toInt();
    if (mode >= int(CBrimbleView::ViewMode::LargeIcons) &&
        mode <= int(CBrimbleView::ViewMode::Details))
        rightPane_->SetViewMode(CBrimbleView::ViewMode(mode));
}

void CMainFrame::SaveWorkspace() const {
    QSettings settings;
    settings.setValue(kGeometryKey, saveGeometry());
    settings.setValue(kStateKey, saveState());
    settings.setValue(kStatusBarKey, !statusBar_->isHidden());
    settings.setValue(kSplitterKey, splitter_->saveState());
    settings.setValue(kColumnsKey, ToVariants(rightPane_->UserColumnWidths()));
    settings.setValue(kViewModeKey, int(rightPane_->GetViewMode()));
    SaveCustomization(settings);
}

void CMainFrame::RestoreDefaultLayout() {
    ResetCustomization();
    restoreState(defaultState_);
    toolBar_->setVisible(true);
    statusBar_->setVisible(true);
    splitter_->setSizes(DefaultSplitterSizes());
    rightPane_->SetUserColumnWidths({});
    rightPane_->SetViewMode(CBrimbleView::ViewMode::Details);
    UpdateCommandUi();
}
