/*
 * Gives the tests an isolated environment, disk images built in memory and a running application
 * to drive. Find, AddFile and AddFolder work on the entry tree, where a folder owns its children
 * and each child points back at its parent. RunningApp starts the application with its scripted
 * prompt and reaches the document and views through the main frame, so its accessors need a start
 * that succeeded. Edit changes the image directly and then refreshes the views, while Trigger goes
 * through the command's action as a user would.
 */
#include "UiTestSupport.h"

#include "document/CBrimbleDoc.h"
#include "engine/fat/image_writer.h"
#include "shell/CBrimbleApp.h"
#include "shell/CMainFrame.h"
#include "ui/CBrimbleView.h"
#include "ui/CLeftView.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace uitest {

void IsolateUserFolders() {
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral("data")).toUtf8());
    // A platform already named in the environment is kept, so the tests can also run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void ClearSettings() {
    QSettings settings(QString::fromLatin1(CBrimbleApp::kRegistryKey),
                       QString::fromLatin1(CBrimbleApp::kProfileName));
    settings.clear();
}

kestrine::DiskEntry& AddFile(kestrine::DiskEntry& folder, std::u16string name, size_t size,
                             uint16_t date, uint16_t time) {
    auto entry = std::make_unique<kestrine::DiskEntry>();
    entry->shortName = std::move(name);
    entry->data.assign(size, 0x41);
    entry->date = date;
    entry->time = time;
    entry->parent = &folder;
    folder.children.push_back(std::move(entry));
    // The entry belongs to the folder, not the caller. The reference lasts as long as the entry
    // does, even when more siblings are added.
    return *folder.children.back();
}

kestrine::DiskEntry& AddFolder(kestrine::DiskEntry& folder, std::u16string name) {
    auto entry = std::make_unique<kestrine::DiskEntry>();
    entry->shortName = std::move(name);
    entry->isFolder = true;
    entry->date = kSomeDate;
    entry->time = kSomeTime;
    entry->parent = &folder;
    folder.children.push_back(std::move(entry));
    return *folder.children.back();
}

kestrine::DiskEntry* Find(kestrine::DiskImage& image, const QString& path) {
    kestrine::DiskEntry* entry = &image.root;
    for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        kestrine::DiskEntry* next = nullptr;
        for (const auto& child : entry->children) {
            // Names are compared exactly, upper and lower case included. The search does not stop
            // at a match, so the last of several equal names wins.
            if (QString::fromStdU16String(child->shortName) == name)
                next = child.get();
        }
        if (!next)
            return nullptr;
        entry = next;
    }
    return entry;
}

bool WriteImage(const QString& path, const std::function<void(kestrine::DiskImage&)>& fill,
                const char16_t* formatKey) {
    kestrine::DiskImage image;
    image.resetBlank(*kestrine::findFormat(formatKey), u"");
    fill(image);
    std::u16string message;
    return kestrine::writeImageFile(image, path.toStdU16String(), message);
}

int RunPeer(const QString& program, const QStringList& arguments, const QByteArray& input) {
    const QString found =
        QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    if (found.isEmpty())
        return -1;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MTOOLS_SKIP_CHECK", "1");
    process.setProcessEnvironment(environment);
    process.start(found, arguments);
    if (process.waitForStarted(60000)) {
        process.write(input);
        // Closing the channel gives the tool its end of input; one that reads to the end would
        // otherwise wait until the time limit.
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// The prompt is declared before app_, so it exists when the application receives it and is
// destroyed after it.
RunningApp::RunningApp(const QStringList& arguments) : app_(std::make_unique<CBrimbleApp>(prompt)) {
    started = app_->InitInstance(arguments);
    if (started) {
        frame().activateWindow();
        // A start counts as successful once the window is active too, because focus and keyboard
        // shortcuts depend on it.
        started = QTest::qWaitForWindowActive(&frame());
        list().setFocus();
    }
}

// Defined here, where CBrimbleApp is complete: unique_ptr must see the whole type to delete it,
// and the header merely declares it.
RunningApp::~RunningApp() = default;

CMainFrame& RunningApp::frame() const {
    return *app_->MainFrame();
}
CBrimbleDoc& RunningApp::doc() const {
    return *app_->Document();
}
CBrimbleView& RunningApp::list() const {
    return *frame().GetRightPane();
}
CLeftView& RunningApp::tree() const {
    return *frame().GetLeftPane();
}
CImageStatusBar& RunningApp::status() const {
    return *frame().GetStatusBar();
}

void RunningApp::Edit(const std::function<void(kestrine::DiskImage&)>& fill) {
    fill(doc().image);
    // The flag is set before the update, so views that read it while refreshing see the new state.
    // No undo command is made here.
    doc().SetModifiedFlag(true);
    doc().UpdateAllViews(CBrimbleDoc::kHintContents);
}

QStringList RunningApp::ListNames() const {
    QStringList names;
    const QStandardItemModel* model = list().Model();
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->item(row, 0)->text());
    return names;
}

int RunningApp::RowOf(const QString& name) const {
    return int(ListNames().indexOf(name));
}

void RunningApp::SelectNames(const QStringList& names) {
    QItemSelectionModel* selection = list().DetailsView()->selectionModel();
    selection->clearSelection();
    for (const QString& name : names) {
        const int row = RowOf(name);
        // On failure QVERIFY2 returns from this helper, not from the test that called it; the test
        // is marked failed but runs on.
        QVERIFY2(row >= 0, qPrintable(name));
        selection->select(list().Model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

QString RunningApp::CurrentFolderPath() const {
    return QString::fromStdU16String(kestrine::imagePath(*doc().GetCurrentFolder()));
}

void RunningApp::Trigger(int id) {
    QAction* action = frame().CommandAction(id);
    QVERIFY(action);
    // Enabled states are refreshed before the check. QAction::trigger does nothing on a disabled
    // action, so without the check a test could go on as if the command had run.
    frame().UpdateCommandUi();
    QVERIFY2(action->isEnabled(), qPrintable(action->text()));
    action->trigger();
}

} // namespace uitest
