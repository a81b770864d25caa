// The window around the views: the application looks, the pane context menu,
// the customization dialog, the saved layout and the desktop entry.
#include "UiTestSupport.h"

#include "shell/CBrimbleApp.h"
#include "shell/CCustomizeDlg.h"
#include "shell/CDesktopRegistration.h"
#include "shell/CImageStatusBar.h"
#include "shell/CMainFrame.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolBar>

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

    void theDesktopEntryIsWrittenOnlyWhenNoneExists() {
        QTemporaryDir dataDirs;
        qputenv("XDG_DATA_DIRS", dataDirs.path().toUtf8());
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        // The tests' private folder, never the user's own.
        QVERIFY(!folder.startsWith(QDir::homePath() + "/.local"));
        const QString path = QDir(folder).filePath(EntryName());
        const QString icon =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                .filePath("icons/hicolor/scalable/apps/" KESTRINE_APP_ID ".svg");
        QFile::remove(path);
        QFile::remove(icon);

        QCOMPARE(CDesktopRegistration::RegisterIfMissing("/opt/a/kestrine"), path);
        QCOMPARE(ReadAll(path), CDesktopRegistration::EntryText("/opt/a/kestrine"));
        QVERIFY(ReadAll(icon).contains("<svg"));
        QVERIFY(CDesktopRegistration::EntryText("/x").contains("Exec=/x %f\n"));
        QVERIFY(CDesktopRegistration::EntryText("/x").contains("Icon=" KESTRINE_APP_ID "\n"));
        QVERIFY(CDesktopRegistration::EntryText("/x").contains(
            "MimeType=application/x-raw-disk-image;application/x-raw-floppy-disk-image;\n"));

        // The user's edits last, even when the program has moved since.
        const QString edited =
            ReadAll(path).replace("Name=Kestrine", "Name=Floppies") + "NoDisplay=true\n";
        WriteAll(path, edited);
        WriteAll(icon, "<svg>the user's own</svg>");
        QCOMPARE(CDesktopRegistration::RegisterIfMissing("/opt/a/kestrine"), QString());
        QCOMPARE(CDesktopRegistration::RegisterIfMissing("/opt/b/kestrine"), QString());
        QCOMPARE(ReadAll(path), edited);

        // Without an entry of the user's, another icon of the user's is kept too.
        QFile::remove(path);
        QCOMPARE(CDesktopRegistration::RegisterIfMissing("/opt/b/kestrine"), path);
        QCOMPARE(ReadAll(icon), QStringLiteral("<svg>the user's own</svg>"));

        // An entry installed for everybody is enough when the user has none.
        QFile::remove(path);
        QVERIFY(QDir(dataDirs.path()).mkpath("applications"));
        const QString shared = QDir(dataDirs.path()).filePath("applications/" + EntryName());
        WriteAll(shared, CDesktopRegistration::EntryText("kestrine"));
        QCOMPARE(CDesktopRegistration::RegisterIfMissing("/opt/a/kestrine"), QString());
        QVERIFY(!QFile::exists(path));
    }

    void theDesktopEntryQuotesAProgramPathThatNeedsIt_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/kestrine-0.1/bin/kestrine"
                               << "Exec=/opt/kestrine-0.1/bin/kestrine %f";
        QTest::newRow("space") << "/home/me/My Builds/kestrine"
                               << "Exec=\"/home/me/My Builds/kestrine\" %f";
        QTest::newRow("dollar_and_quote") << "/tmp/a$b\"c/kestrine"
                                          << "Exec=\"/tmp/a\\\\$b\\\\\"c/kestrine\" %f";
        QTest::newRow("percent") << "/tmp/100%/kestrine"
                                 << "Exec=\"/tmp/100%%/kestrine\" %f";
    }

    void theDesktopEntryQuotesAProgramPathThatNeedsIt() {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QVERIFY2(CDesktopRegistration::EntryText(program).contains(exec + "\n"),
                 qPrintable(CDesktopRegistration::EntryText(program)));
    }

private:
    static QString EntryName() { return QString::fromLatin1(CDesktopRegistration::kEntryName); }
    static QString ReadAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    static void WriteAll(const QString& path, const QString& text) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
};

KESTRINE_UI_TEST_MAIN(WindowLayoutTest)
#include "WindowLayoutTest.moc"
