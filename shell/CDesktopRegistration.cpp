#include "shell/CDesktopRegistration.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

QString CDesktopRegistration::EntryText(const QString& executable) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kestrine\n"
                          "GenericName=Floppy Disk Image Editor\n"
                          "Comment=Browse and edit FAT12 floppy disk images\n"
                          "Exec=%1 %f\n"
                          "Icon=media-floppy\n"
                          "Terminal=false\n"
                          "Categories=Utility;System;\n"
                          "MimeType=application/x-raw-disk-image;"
                          "application/x-raw-floppy-disk-image;\n")
        .arg(executable);
}

QString CDesktopRegistration::RegisterIfMissing(const QString& executable) {
    const QString name = QString::fromLatin1(kEntryName);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    if (folder.isEmpty())
        return QString();
    const QString path = QDir(folder).filePath(name);
    const QByteArray text = EntryText(executable).toUtf8();
    QFile existing(path);
    if (existing.exists()) {
        // Our own entry is kept up to date (the program may have moved); an
        // unchanged one is not rewritten, so starting costs no write.
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text)
            return QString();
    } else if (!QStandardPaths::locate(QStandardPaths::ApplicationsLocation, name).isEmpty()) {
        // An entry installed for everybody already serves the user.
        return QString();
    }
    if (!QDir().mkpath(folder))
        return QString();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return QString();
    file.write(text);
    return file.commit() ? path : QString();
}
