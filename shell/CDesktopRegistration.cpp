#include "shell/CDesktopRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

// The icon's resource lives in a static library: naming it keeps the linker from
// dropping it.
static bool InitIconResource() {
    Q_INIT_RESOURCE(kestrine);
    return true;
}

namespace {

bool WriteNew(const QString& path, const QByteArray& contents) {
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(contents);
    return file.commit();
}

// The icon goes where the icon theme looks for the user's own icons; one that
// is there already stays as it is.
void WriteIconIfMissing() {
    static const bool initialized = InitIconResource();
    Q_UNUSED(initialized);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString path =
        QDir(data).filePath(QStringLiteral("icons/hicolor/scalable/apps/" KESTRINE_APP_ID ".svg"));
    QFile icon(QStringLiteral(":/kestrine/kestrine.svg"));
    if (data.isEmpty() || QFile::exists(path) || !icon.open(QIODevice::ReadOnly))
        return;
    WriteNew(path, icon.readAll());
}

// The program's path as one argument of Exec=: quoted when it holds anything but
// plain path characters, with the quoting rules of the desktop entry format
// applied first and the escapes of its string values after them.
QString ExecArgument(const QString& path) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    QString argument = path;
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (plain.match(path).hasMatch())
        return argument;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

} // namespace

QString CDesktopRegistration::EntryText(const QString& executable) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kestrine\n"
                          "GenericName=Floppy Disk Image Editor\n"
                          "Comment=Browse and edit FAT12 floppy disk images\n"
                          "Keywords=floppy;diskette;disk image;FAT;FAT12;DOS;img;\n"
                          "Exec=%1 %f\n"
                          "Icon=" KESTRINE_APP_ID "\n"
                          "Terminal=false\n"
                          "Categories=Utility;Archiving;\n"
                          "MimeType=application/x-raw-disk-image;"
                          "application/x-raw-floppy-disk-image;\n")
        .arg(ExecArgument(executable));
}

QString CDesktopRegistration::RegisterIfMissing(const QString& executable) {
    const QString name = QString::fromLatin1(kEntryName);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    // locate() looks in the user's folder first, then in every system folder.
    if (folder.isEmpty() ||
        !QStandardPaths::locate(QStandardPaths::ApplicationsLocation, name).isEmpty())
        return QString();
    const QString path = QDir(folder).filePath(name);
    if (!WriteNew(path, EntryText(executable).toUtf8()))
        return QString();
    WriteIconIfMissing();
    return path;
}
