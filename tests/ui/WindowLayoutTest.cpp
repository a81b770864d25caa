// The window around the views: the application looks, the pane context menu,
// the customization dialog, the saved layout and the desktop entry.
#include "UiTestSupport.h"

#include "shell/CBrimbleApp.h"
#include "shell/CCustomizeDlg.h"
#include "shell/CDesktopRegistration.h"
#include "shell/CImageStatusBar.h"
#include "shell/CMainFrame.h"
#include "ui/CBrimbleView.h"
#include "ui/CLeftView.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeView>

using namespace command;
using uitest::RunningApp;

namespace {

QSettings Settings() {
    return QSettings(QString::fromLatin1(CBrimbleApp::kRegistryKey),
                     QString::fromLatin1(CBrimbleApp::kProfileName));
}

constexpr int kMenuLooks[] = {ID_VIEW_APPLOOK_WIN_2000,        ID_VIEW_APPLOOK_OFF_XP,
                              ID_VIEW_APPLOOK_WIN_XP,          ID_VIEW_APPLOOK_OFF_2003,
                              ID_VIEW_APPLOOK_VS_2005,         ID_VIEW_APPLOOK_VS_2008,
                              ID_VIEW_APPLOOK_OFF_2007_BLUE,   ID_VIEW_APPLOOK_OFF_2007_BLACK,
                              ID_VIEW_APPLOOK_OFF_2007_SILVER, ID_VIEW_APPLOOK_OFF_2007_AQUA};

QStringList Texts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QString() : action->text());
    return texts;
}

// How far the brightest or darkest pixel of a toolbar button's icon stands out
// from the button's own background, in grey levels.
int IconContrast(CMainFrame& frame, int id) {
    QWidget* button = frame.GetToolBar()->widgetForAction(frame.CommandAction(id));
    const QImage image = button->grab().toImage();
    const int background = qGray(image.pixel(1, 1));
    int contrast = 0;
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 2; x < image.width() - 2; ++x)
            contrast = std::max(contrast, std::abs(qGray(image.pixel(x, y)) - background));
    }
    return contrast;
}

} // namespace

class WindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void init() { uitest::ClearSettings(); }

    void everyLookIsDistinctMarkedAndStored() {
        RunningApp running;
        QSet<QString> appearances;
        for (int id : kMenuLooks) {
            running.frame().CommandAction(id)->trigger();
            running.frame().UpdateCommandUi();
            QCOMPARE(running.frame().AppliedLook(), id);
            QCOMPARE(Settings().value("Workspace/ApplicationLook").toInt(), id);
            for (int other : kMenuLooks)
                QCOMPARE(running.frame().CommandAction(other)->isChecked(), other == id);
            const QPalette palette = QApplication::palette();
            appearances.insert(QApplication::style()->name() +
                               palette.color(QPalette::Window).name() +
                               palette.color(QPalette::Highlight).name());
            const bool dark = palette.color(QPalette::Window).lightness() < 100;
            QCOMPARE(dark, id == ID_VIEW_APPLOOK_OFF_2007_BLACK);
            if (dark)
                QVERIFY(palette.color(QPalette::WindowText).lightness() > 180);
        }
        QCOMPARE(appearances.size(), int(std::size(kMenuLooks)));
    }

    // The buttons of commands without a handler must look unavailable in every
    // look: their icons stand out from the bar far less than an enabled one's.
    void disabledButtonsLookDisabled_data() {
        QTest::addColumn<int>("look");
        for (int id : kMenuLooks)
            QTest::newRow(qPrintable(QString::number(id))) << id;
    }
    void disabledButtonsLookDisabled() {
        QFETCH(int, look);
        RunningApp running;
        CMainFrame& frame = running.frame();
        frame.CommandAction(look)->trigger();
        QApplication::processEvents();
        const int enabled = IconContrast(frame, ID_FILE_NEW);
        QVERIFY2(enabled > 60, qPrintable(QString::number(enabled)));
        for (int id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_FILE_PRINT}) {
            QVERIFY(!frame.CommandAction(id)->isEnabled());
            const int disabled = IconContrast(frame, id);
            QVERIFY2(
                disabled * 2 < enabled,
                qPrintable(QStringLiteral("%1: %2 against %3").arg(id).arg(disabled).arg(enabled)));
        }
        // Disabled texts are dimmer than enabled ones in the palette too.
        const QPalette palette = QApplication::palette();
        const int window = palette.color(QPalette::Window).lightness();
        QVERIFY(
            std::abs(palette.color(QPalette::Disabled, QPalette::ButtonText).lightness() - window) <
            std::abs(palette.color(QPalette::Active, QPalette::ButtonText).lightness() - window));
    }

    void theChosenLookComesBackAtTheNextStart() {
        {
            RunningApp running;
            running.frame().CommandAction(ID_VIEW_APPLOOK_OFF_2003)->trigger();
        }
        RunningApp running;
        QCOMPARE(running.frame().AppLook(), ID_VIEW_APPLOOK_OFF_2003);
        QVERIFY(running.frame().CommandAction(ID_VIEW_APPLOOK_OFF_2003)->isChecked());
    }

    void theBarAreaMenuListsTheBarsAndCustomize() {
        RunningApp running;
        std::unique_ptr<QMenu> menu(running.frame().createPopupMenu());
        QCOMPARE(Texts(menu.get()), (QStringList{"Standard", "", "Customize..."}));
        QCOMPARE(menu->actions().last(), running.frame().CommandAction(ID_VIEW_CUSTOMIZE));
        QVERIFY(menu->actions().last()->isEnabled());
    }

    void customizeShowsHidesAndRestoresTheBars() {
        RunningApp running;
        CMainFrame& frame = running.frame();
        frame.CommandAction(ID_VIEW_CUSTOMIZE)->trigger();
        CCustomizeDlg* dialog = frame.CustomizeDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->BarBoxes().size(), 2);
        QCOMPARE(dialog->BarBoxes().at(0)->text(), QStringLiteral("Standard"));
        QCOMPARE(dialog->BarBoxes().at(1)->text(), QStringLiteral("Status Bar"));
        for (QCheckBox* box : dialog->BarBoxes()) {
            QVERIFY(box->isChecked());
            box->click();
        }
        QVERIFY(frame.GetToolBar()->isHidden());
        QVERIFY(frame.GetStatusBar()->isHidden());
        frame.UpdateCommandUi();
        QVERIFY(!frame.CommandAction(ID_VIEW_STATUS_BAR)->isChecked());

        frame.removeToolBar(frame.GetToolBar());
        frame.addToolBar(Qt::LeftToolBarArea, frame.GetToolBar());
        dialog->ResetButton()->click();
        QVERIFY(!frame.GetToolBar()->isHidden());
        QVERIFY(!frame.GetStatusBar()->isHidden());
        QCOMPARE(frame.toolBarArea(frame.GetToolBar()), Qt::TopToolBarArea);
        for (QCheckBox* box : dialog->BarBoxes())
            QVERIFY(box->isChecked());

        // A second request shows the same dialog.
        frame.CommandAction(ID_VIEW_CUSTOMIZE)->trigger();
        QCOMPARE(frame.CustomizeDialog(), dialog);
    }

    void theLayoutComesBackAtTheNextStart() {
        {
            RunningApp running;
            CMainFrame& frame = running.frame();
            frame.removeToolBar(frame.GetToolBar());
            frame.addToolBar(Qt::BottomToolBarArea, frame.GetToolBar());
            frame.GetToolBar()->show();
            frame.CommandAction(ID_VIEW_STATUS_BAR)->trigger();
            QVERIFY(frame.close());
        }
        RunningApp running;
        CMainFrame& frame = running.frame();
        QCOMPARE(frame.toolBarArea(frame.GetToolBar()), Qt::BottomToolBarArea);
        QVERIFY(frame.GetStatusBar()->isHidden());
        QVERIFY(!frame.CommandAction(ID_VIEW_STATUS_BAR)->isChecked());
    }

    void theFolderTreeStartsWideEnoughForAName() {
        RunningApp running;
        QApplication::processEvents();
        const int treeWidth = running.frame().GetSplitter()->sizes().at(0);
        QVERIFY(treeWidth >=
                running.frame().GetLeftPane()->fontMetrics().horizontalAdvance("ABCDEFGH.IJK") +
                    40);
        QVERIFY(treeWidth < running.frame().width() / 2);
    }

    // The splitter, the columns the user sized and the view mode come back at the
    // next start, and Restore Default Layout puts all of them back.
    void theListLayoutComesBackAndIsReset() {
        {
            RunningApp running;
            CMainFrame& frame = running.frame();
            frame.GetSplitter()->setSizes({300, 600});
            running.list().DetailsView()->header()->resizeSection(2, 222);
            frame.CommandAction(ID_VIEW_LIST)->trigger();
            QVERIFY(frame.close());
        }
        RunningApp running;
        CMainFrame& frame = running.frame();
        QApplication::processEvents();
        QCOMPARE(frame.GetSplitter()->sizes().at(0), 300);
        QCOMPARE(running.list().DetailsView()->header()->sectionSize(2), 222);
        QCOMPARE(running.list().UserColumnWidths(), (QList<int>{0, 0, 222, 0}));
        QCOMPARE(running.list().GetViewMode(), CBrimbleView::ViewMode::List);
        frame.UpdateCommandUi();
        QVERIFY(frame.CommandAction(ID_VIEW_LIST)->isChecked());

        frame.RestoreDefaultLayout();
        QVERIFY(frame.GetSplitter()->sizes().at(0) != 300);
        QCOMPARE(running.list().UserColumnWidths(), (QList<int>{0, 0, 0, 0}));
        QVERIFY(running.list().DetailsView()->header()->sectionSize(2) >= 150);
        QCOMPARE(running.list().GetViewMode(), CBrimbleView::ViewMode::Details);
        QVERIFY(frame.CommandAction(ID_VIEW_DETAILS)->isChecked());
    }

    void theDesktopEntryIsWrittenWhenMissingOrDifferent() {
        QTemporaryDir dataDirs;
        qputenv("XDG_DATA_DIRS", dataDirs.path().toUtf8());
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        // The tests' private folder, never the user's own.
        QVERIFY(!folder.startsWith(QDir::homePath() + "/.local"));
        const QString path = QDir(folder).filePath(EntryName());
        QFile::remove(path);

        QCOMPARE(CDesktopRegistration::RegisterIfMissing("/opt/a/kestrine"), path);
        QCOMPARE(CDesktopRegistration::RegisterIfMissing("/opt/a/kestrine"), QString());
        QCOMPARE(CDesktopRegistration::RegisterIfMissing("/opt/b/kestrine"), path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 CDesktopRegistration::EntryText("/opt/b/kestrine"));
        QVERIFY(CDesktopRegistration::EntryText("/x").contains("Exec=/x %f\n"));
        QVERIFY(CDesktopRegistration::EntryText("/x").contains(
            "MimeType=application/x-raw-disk-image;application/x-raw-floppy-disk-image;\n"));

        // An entry installed for everybody is enough when the user has none.
        QFile::remove(path);
        QVERIFY(QDir(dataDirs.path()).mkpath("applications"));
        QFile shared(QDir(dataDirs.path()).filePath("applications/kestrine.desktop"));
        QVERIFY(shared.open(QIODevice::WriteOnly));
        shared.write(CDesktopRegistration::EntryText("kestrine").toUtf8());
        shared.close();
        QCOMPARE(CDesktopRegistration::RegisterIfMissing("/opt/a/kestrine"), QString());
        QVERIFY(!QFile::exists(path));
    }

private:
    static QString EntryName() { return QString::fromLatin1(CDesktopRegistration::kEntryName); }
};

KESTRINE_UI_TEST_MAIN(WindowLayoutTest)
#include "WindowLayoutTest.moc"
