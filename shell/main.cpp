// kestrine [--help | --version | --register-desktop] [--screenshot FILE | --screenshots FOLDER]
//          [IMAGE]
#include "document/CBrimbleDoc.h"
#include "engine/fat/disk_image.h"
#include "engine/host/host_files.h"
#include "shell/CAboutDlg.h"
#include "shell/CBrimbleApp.h"
#include "shell/CCustomizeDlg.h"
#include "shell/CDesktopRegistration.h"
#include "shell/CMainFrame.h"
#include "ui/CBootSectorDlg.h"
#include "ui/CBrimbleView.h"
#include "ui/CDialogPrompt.h"
#include "ui/CLabelDlg.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMenu>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

namespace {

// Pending layout and paint events run first, so that the grab shows the finished widget. False
// means the picture could not be written.
bool Save(QWidget& widget, const QString& folder, const QString& name) {
    QCoreApplication::processEvents();
    return widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// show() returns at once, where exec() would wait for the user, so the dialog can be grabbed while
// it is open.
bool SaveDialog(QDialog& dialog, const QString& folder, const QString& name) {
    dialog.show();
    const bool saved = Save(dialog, folder, name);
    dialog.hide();
    return saved;
}

// The window in every look of the menu, then each dialog and popup menu once,
// so that all of them can be looked at without clicking through the program.
bool SaveEveryScreen(CBrimbleApp& brimble, const QString& folder) {
    using namespace command;
    CMainFrame& frame = *brimble.MainFrame();
    // mkpath() also succeeds on a folder that exists. From here on &= remembers a failure but
    // skips nothing, since it evaluates its right side in any case: one unwritable picture does
    // not cost the others.
    bool saved = QDir().mkpath(folder);
    // The look ids are walked as a run of consecutive numbers, so a look must have its id inside
    // this range to be pictured. Ids without an action are passed over.
    for (int id = ID_VIEW_APPLOOK_WIN_2000; id <= ID_VIEW_APPLOOK_OFF_2007_AQUA; ++id) {
        if (QAction* look = frame.CommandAction(id)) {
            look->trigger();
            saved &= Save(frame, folder, QStringLiteral("look-%1").arg(id));
        }
    }
    // Back to one fixed look, so that the pictures below do not depend on where the loop ended.
    frame.CommandAction(ID_VIEW_APPLOOK_VS_2008)->trigger();

    CBrimbleDoc& document = *brimble.Document();
    CLabelDlg label(frame.GetRightPane());
    label.labelText = QString::fromStdU16String(document.image.label);
    saved &= SaveDialog(label, folder, QStringLiteral("dialog-label"));
    CBootSectorDlg boot(frame.GetRightPane());
    boot.oemText = QString::fromStdU16String(document.image.oemName);
    boot.serialText = CBootSectorDlg::FormatSerial(document.image.serial);
    boot.messageText = QString::fromStdU16String(document.image.bootText);
    saved &= SaveDialog(boot, folder, QStringLiteral("dialog-boot-sector"));
    CAboutDlg about(&frame);
    saved &= SaveDialog(about, folder, QStringLiteral("dialog-about"));
    // This dialog comes from the frame, so it is grabbed through Save() directly.
    // OnViewCustomize() has to return while the dialog is still open.
    frame.OnViewCustomize();
    saved &= Save(*frame.CustomizeDialog(), folder, QStringLiteral("dialog-customize"));
    frame.CustomizeDialog()->close();

    for (const QString& title : {QStringLiteral("&Image"), QStringLiteral("&Edit")}) {
        QMenu* menu = frame.MenuNamed(title);
        frame.UpdateCommandUi();
        menu->popup(frame.mapToGlobal(QPoint(40, 40)));
        // mid(1) drops the mnemonic's ampersand: "&Image" is saved as menu-image.png.
        saved &= Save(*menu, folder, QStringLiteral("menu-") + title.mid(1).toLower());
        menu->hide();
    }
    // The submenu is found by its exact text, ampersand included. If that text changes, no
    // menu-looks picture is written and the result does not show it.
    for (QAction* item : frame.MenuNamed(QStringLiteral("&View"))->actions()) {
        if (item->menu() && item->text() == QStringLiteral("&Application Look")) {
            item->menu()->popup(frame.mapToGlobal(QPoint(40, 40)));
            saved &= Save(*item->menu(), folder, QStringLiteral("menu-looks"));
            item->menu()->hide();
        }
    }
    // createPopupMenu() hands a new menu to its caller, hence the delete below.
    QMenu* bars = frame.createPopupMenu();
    bars->popup(frame.mapToGlobal(QPoint(40, 40)));
    saved &= Save(*bars, folder, QStringLiteral("menu-bars"));
    delete bars;
    return saved;
}

// Help, version and registration are answered before the window system is
// reached, so that they work without a display.
bool AsksForHelpOrVersion(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // What follows "--" is positional, so "kestrine -- --help" opens an image called --help
        // and needs the window system.
        if (argument == "--")
            return false;
        // Keep these spellings in step with DescribeCommandLine(): an option missing here is
        // answered only after QApplication has been built.
        if (argument == "-h" || argument == "--help" || argument == "-?" ||
            argument == "--help-all" || argument == "-v" || argument == "--version" ||
            argument == "--register-desktop")
            return true;
    }
    return false;
}

// --register-desktop: the desktop entry for this very program, wherever it runs
// from, unless the desktop knows an entry for the application already.
int RegisterDesktop() {
    const QString existing = CDesktopRegistration::ExistingEntry();
    if (!existing.isEmpty()) {
        // An existing entry counts as success. The note goes to stderr, so this function prints
        // nothing on stdout but the path of a newly written entry.
        std::fprintf(stderr, "kestrine: %s already exists; nothing was written\n",
                     qPrintable(existing));
        return 0;
    }
    // applicationFilePath() needs a living application object, which main() has made by then.
    const QString written =
        CDesktopRegistration::RegisterIfMissing(QCoreApplication::applicationFilePath());
    if (written.isEmpty()) {
        std::fprintf(stderr, "kestrine: the desktop entry could not be written\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(written));
    return 0;
}

// The screenshot options serve scripts/screenshot and are left out of --help.
void DescribeCommandLine(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Browse and edit FAT12 floppy disk images. Without IMAGE, starts on a "
                       "blank 1.44 MB image."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption screenshot(QStringLiteral("screenshot"), QString(), QStringLiteral("FILE"));
    QCommandLineOption screenshots(QStringLiteral("screenshots"), QString(),
                                   QStringLiteral("FOLDER"));
    // The flag must be set before addOption(), which stores a copy. Hidden options are still
    // parsed like the others.
    for (QCommandLineOption* option : {&screenshot, &screenshots}) {
        option->setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(*option);
    }
    parser.addOption(QCommandLineOption(
        QStringLiteral("register-desktop"),
        QStringLiteral("Write a desktop entry and icon for this program into your home "
                       "(~/.local/share) when the desktop knows none, then exit")));
    parser.addPositionalArgument(QStringLiteral("IMAGE"), QStringLiteral("Image file to open"),
                                 QStringLiteral("[IMAGE]"));
}

} // namespace

// Returns 1 when the registration or InitInstance() fails, and 2 when a screenshot cannot be
// saved.
int main(int argc, char* argv[]) {
    // Before anything is opened: an image must never get a closed stream's number.
    kestrine::openMissingStandardStreams();
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRINE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(KESTRINE_APP_ID));
    QCommandLineParser parser;
    DescribeCommandLine(parser);
    if (AsksForHelpOrVersion(argc, argv)) {
        // process() prints the help or the version and ends the program.
        QCoreApplication text(argc, argv);
        parser.process(text);
        // The QCoreApplication ends with this block, because Qt allows one application object at a
        // time and a QApplication may follow.
        if (parser.isSet(QStringLiteral("register-desktop")))
            return RegisterDesktop();
    }
    QApplication application(argc, argv);
    // QApplication has already taken Qt's own options, such as -platform, out of the arguments, so
    // the parser does not reject them as unknown.
    parser.process(application);
    const QStringList arguments = parser.positionalArguments();
    const QString screenshotPath = parser.value(QStringLiteral("screenshot"));
    const QString screenshotFolder = parser.value(QStringLiteral("screenshots"));

    // Declared before brimble, which is given it, and so destroyed after it. Its parent widget can
    // be set only once the main frame exists.
    CDialogPrompt prompt;
    CBrimbleApp brimble(prompt);
    if (!brimble.InitInstance(arguments))
        return 1;
    prompt.SetParentWidget(brimble.MainFrame());

    if (!screenshotPath.isEmpty() || !screenshotFolder.isEmpty()) {
        // Once the first events are through, the frame has its final layout.
        QTimer::singleShot(0, &brimble, [&brimble, screenshotPath, screenshotFolder] {
            // scripts/screenshot passes a width to show the window narrowed.
            const int width = qEnvironmentVariableIntValue("KESTRINE_SCREENSHOT_WIDTH");
            // An unset or non-numeric variable reads as 0 and leaves the size alone.
            if (width > 0) {
                brimble.MainFrame()->resize(width, brimble.MainFrame()->height());
                QCoreApplication::processEvents();
            }
            // With both options given, the folder wins and the single file is not written.
            const bool saved = screenshotFolder.isEmpty()
                                   ? brimble.MainFrame()->grab().save(screenshotPath)
                                   : SaveEveryScreen(brimble, screenshotFolder);
            // Ends the exec() below, which then returns 0 or 2. The timer fires only inside that
            // loop, so the code reaches the caller.
            QCoreApplication::exit(saved ? 0 : 2);
        });
    }
    return QApplication::exec();
}
