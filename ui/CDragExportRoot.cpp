/*
 * Creates the per-process export folder, hands out subfolders of it and clears away those of dead
 * processes. The process id in the folder name links the two halves: FolderTemplate writes it and
 * RemoveStaleFolders parses it back, so both must agree on the format.
 */
#include "ui/CDragExportRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <cerrno>
#include <cstdlib>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral("kestrine-drag-");

// Process 4321 gets "kestrine-drag-4321-XXXXXX"; QTemporaryDir replaces the six X's with a unique
// ending.
QString FolderTemplate(const QString& parentFolder) {
    return QDir(parentFolder)
        .filePath(kPrefix + QString::number(QCoreApplication::applicationPid()) +
                  QStringLiteral("-XXXXXX"));
}

// EPERM means the process exists but belongs to someone else.
bool ProcessExists(qint64 pid) {
    // kill() takes zero and negative numbers as process groups, so they are refused. The round
    // trip through pid_t refuses numbers too large for it, which would otherwise be cut down to
    // some other process's id.
    if (pid <= 0 || pid != qint64(pid_t(pid)))
        return false;
    // Signal 0 delivers nothing and only checks that the process can be reached.
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// Lets the clean-up run inside the constructor's initializer list, before folder_ is created.
QString ClearedFolderTemplate(const QString& parentFolder) {
    CDragExportRoot::RemoveStaleFolders(parentFolder);
    return FolderTemplate(parentFolder);
}

} // namespace

CDragExportRoot::CDragExportRoot(const QString& parentFolder, QObject* parent)
    : QObject(parent), folder_(ClearedFolderTemplate(parentFolder)) {}

CDragExportRoot::~CDragExportRoot() = default;

CDragExportRoot* CDragExportRoot::Instance() {
    // Cleared automatically when the application object deletes the root, so no dangling pointer
    // is returned afterwards.
    static QPointer<CDragExportRoot> instance;
    QCoreApplication* application = QCoreApplication::instance();
    if (!instance && application)
        instance = new CDragExportRoot(QDir::tempPath(), application);
    return instance;
}

QString CDragExportRoot::Path() const {
    return folder_.isValid() ? folder_.path() : QString();
}

QString CDragExportRoot::NewExportFolder() const {
    if (!folder_.isValid())
        return QString();
    // mkdtemp overwrites the X's in place, so the name needs a writable buffer, which then holds
    // the real path.
    QByteArray pattern = QFile::encodeName(QDir(folder_.path()).filePath(QStringLiteral("XXXXXX")));
    // mkdtemp makes the folder with mode 0700 under a name nobody else can take.
    if (!::mkdtemp(pattern.data()))
        return QString();
    return QFile::decodeName(pattern);
}

void CDragExportRoot::RemoveStaleFolders(const QString& parentFolder) {
    const QDir parent(parentFolder);
    const QStringList names =
        parent.entryList({kPrefix + QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // In "kestrine-drag-4321-ab12CD" the prefix takes 14 characters and the dash is found at
        // 18, so the id is the four characters between. A missing dash (-1) or an empty id (14)
        // skips the folder.
        const qsizetype dash = name.indexOf(u'-', kPrefix.size());
        if (dash <= kPrefix.size())
            continue;
        bool isNumber = false;
        const qint64 pid = name.mid(kPrefix.size(), dash - kPrefix.size()).toLongLong(&isNumber);
        // If the id has since been reused by another running process, the folder stays until a
        // later clean-up.
        if (!isNumber || pid == QCoreApplication::applicationPid() || ProcessExists(pid))
            continue;
        // A shared temporary folder may hold another user's folder of that name,
        // or a link planted in its place; only our own real folders go.
        const QString path = parent.filePath(name);
        struct stat info {};
        // lstat describes a link itself rather than its target, so a link to a folder fails the
        // S_ISDIR test.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        QDir(path).removeRecursively();
    }
}
