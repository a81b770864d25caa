#include "shell/CCustomizeDlg.h"

#include "shell/CImageStatusBar.h"
#include "shell/CMainFrame.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

CCustomizeDlg::CCustomizeDlg(CMainFrame& frame) : QDialog(&frame), frame_(frame) {
    setObjectName(QStringLiteral("CustomizeDialog"));
    setWindowTitle(QStringLiteral("Customize"));

    auto* group = new QGroupBox(QStringLiteral("&Bars:"), this);
    auto* barsLayout = new QVBoxLayout(group);
    // Each box drives the bar's own toggle action, so the View menu and the
    // pane context menu always agree with it.
    QList<QAction*> toggles;
    for (QToolBar* bar : frame_.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        toggles.append(bar->toggleViewAction());
    if (QAction* statusToggle = frame_.CommandAction(command::ID_VIEW_STATUS_BAR))
        toggles.append(statusToggle);
    for (QAction* toggle : toggles) {
        QString text = toggle->text();
        text.remove(QLatin1Char('&'));
        auto* box = new QCheckBox(text, group);
        barsLayout->addWidget(box);
        boxes_.append(box);
        connect(box, &QCheckBox::clicked, toggle, [toggle](bool checked) {
            if (toggle->isChecked() != checked)
                toggle->trigger();
        });
        connect(toggle, &QAction::toggled, box, &QCheckBox::setChecked);
    }

    resetButton_ = new QPushButton(QStringLiteral("&Restore Default Layout"), this);
    connect(resetButton_, &QPushButton::clicked, this, [this] {
        frame_.RestoreDefaultLayout();
        Refresh();
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(resetButton_, 0, Qt::AlignLeft);
    layout->addWidget(buttons);
    Refresh();
}

void CCustomizeDlg::Refresh() {
    int index = 0;
    for (QToolBar* bar : frame_.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        boxes_.at(index++)->setChecked(!bar->isHidden());
    if (index < boxes_.size())
        boxes_.at(index)->setChecked(!frame_.GetStatusBar()->isHidden());
}

void CCustomizeDlg::showEvent(QShowEvent* event) {
    Refresh();
    QDialog::showEvent(event);
}
