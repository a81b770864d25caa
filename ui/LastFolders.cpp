/*
 * Stores one folder per purpose under its own settings key, and checks on reading that it still
 * exists.
 */
#include "ui/LastFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace lastfolders {

namespace {

// These keys persist between runs, so renaming one forgets the folder saved under it.
QString KeyOf(Kind kind) {
    switch (kind) {
    case Kind::Open:
        return QStringLiteral("LastFolders/Open");
    case Kind::AddFiles:
        return QStringLiteral("LastFolders/AddFiles");
    case Kind::AddFolder:
        return QStringLiteral("LastFolders/AddFolder");
    case Kind::Extract:
        return QStringLiteral("LastFolders/Extract");
    }
    return QString();
}

} // namespace

QString Get(Kind kind) {
    const QString folder = QSettings().value(KeyOf(kind)).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::currentPath();
}

void Remember(Kind kind, const QString& folder) {
    // An empty folder keeps the earlier value. The path is made absolute so that it does not
    // depend on a later current directory.
    if (!folder.isEmpty())
        QSettings().setValue(KeyOf(kind), QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
}

} // namespace lastfolders
