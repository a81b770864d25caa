/*
 * Starts the program in a fixed order: names and icons, then the document, its manager and the
 * main frame, then the image to show. The manager is built on the document and the frame on both,
 * so they cannot be created in another order. The frame is shown only once an image is open;
 * otherwise InitInstance returns false and no window appears.
 */
#include "shell/CBrimbleApp.h"

#include "document/CBrimbleDoc.h"
#include "shell/CAboutDlg.h"
#include "shell/CDesktopRegistration.h"
#include "shell/CDocManager.h"
#include "shell/CMainFrame.h"
#include "ui/CDragExportRoot.h"
#include "ui/CIconPainter.h"
#include "ui/CPrompt.h"
#include "ui/CommandIds.h"
#include "ui/IconTheme.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>

CBrimbleApp::CBrimbleApp(CPrompt& prompt, QObject* parent) : QObject(parent), prompt_(prompt) {}

// Defined here, where the owned classes are complete; the header only declares them, and
// unique_ptr cannot delete an incomplete type.
CBrimbleApp::~CBrimbleApp() = default;

bool CBrimbleApp::InitInstance(const QStringList& arguments) {
    // QSettings takes its default location from these two names, so they are set before other
    // objects are made.
    QCoreApplication::setOrganizationName(QString::fromLatin1(kRegistryKey));
    QCoreApplication::setApplicationName(QString::fromLatin1(kProfileName));
    icontheme::UseInstalledThemes();
    QApplication::setWindowIcon(CIconPainter::Painted(CIconPainter::Shape::Application));
    CDesktopRegistration::RegisterAtStart(QCoreApplication::applicationFilePath());
    CDragExportRoot::RemoveStaleFolders(QDir::tempPath());

    // The members are destroyed in reverse order of declaration: the frame goes first and the
    // document, which the others refer to, last.
    document_ = std::make_unique<CBrimbleDoc>(&prompt_);
    docManager_ = std::make_unique<CDocManager>(*document_, prompt_);
    mainFrame_ = std::make_unique<CMainFrame>(*document_, *docManager_, prompt_);
    connect(mainFrame_->CommandAction(command::ID_APP_ABOUT), &QAction::triggered, this,
            &CBrimbleApp::OnAppAbout);

    bool opened = false;
    if (arguments.isEmpty()) {
        opened = docManager_->OnFileNew();
    } else {
        // A name that does not exist yet starts a new image under that name, as
        // a text editor starts a new file; a dangling link is an error to show.
        const QFileInfo file(arguments.first());
        // exists() follows a link and is false when its target is gone, so isSymLink() is asked
        // too. Arguments after the first are ignored.
        opened = file.exists() || file.isSymLink()
                     ? docManager_->OpenDocumentFile(arguments.first())
                     : docManager_->NewDocumentNamed(arguments.first());
    }
    if (!opened)
        return false;
    mainFrame_->show();
    return true;
}

void CBrimbleApp::OnAppAbout() {
    CAboutDlg dialog(mainFrame_.get());
    prompt_.RunModal(dialog);
}
