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

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray OwnIcon() {
    static const bool initialized = InitIconResource();
    Q_UNUSED(initialized);
    return ReadFile(QStringLiteral(":/kestrine/kestrine.svg"));
}

// Where the icon theme looks for the user's own icons; empty without a home.
QString UserIconPath() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return QString();
    return QDir(data).filePath(
        QStringLiteral("icons/hicolor/scalable/apps/" KESTRINE_APP_ID ".svg"));
}

QString UserEntryPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    if (folder.isEmpty())
        return QString();
    return QDir(folder).filePath(QString::fromLatin1(CDesktopRegistration::kEntryName));
}

// One that is there already stays as it is.
void WriteIconIfMissing() {
    const QString path = UserIconPath();
    const QByteArray icon = OwnIcon();
    if (path.isEmpty() || QFile::exists(path) || icon.isEmpty())
        return;
    WriteNew(path, icon);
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
                          "application/x-raw-floppy-disk-image;\n"
                          "%2=true\n")
        .arg(ExecArgument(executable), QLatin1String(kMarkKey));
}

QString CDesktopRegistration::ExecProgram(const QString& entryText) {
    static const QRegularExpression execLine(QStringLiteral("^Exec=(.*)$"),
                                             QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = execLine.match(entryText);
    if (!match.hasMatch())
        return QString();
    // The string value's escapes first, then the quoting of the argument, as
    // ExecArgument applied them the other way round.
    QString value;
    const QString raw = match.captured(1);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == QLatin1Char('\\') && i + 1 < raw.size() && raw[i + 1] == QLatin1Char('\\'))
            ++i;
        value += raw[i];
    }
    QString program;
    if (value.startsWith(QLatin1Char('"'))) {
        for (qsizetype i = 1; i < value.size() && value[i] != QLatin1Char('"'); ++i) {
            if (value[i] == QLatin1Char('\\') && i + 1 < value.size())
                ++i;
            program += value[i];
        }
    } else {
        program = value.section(QLatin1Char(' '), 0, 0);
    }
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

bool CDesktopRegistration::IsInBuildTree(const QString& executable) {
    QDir folder = QFileInfo(executable).absoluteDir();
    do {
        if (folder.exists(QStringLiteral("CMakeCache.txt")))
            return true;
    } while (folder.cdUp());
    return false;
}

QString CDesktopRegistration::ExistingEntry() {
    // locate() looks in the user's folder first, then in every system folder.
    return QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                  QString::fromLatin1(kEntryName));
}

bool CDesktopRegistration::RemoveStaleEntry() {
    const QString path = UserEntryPath();
    if (path.isEmpty())
        return false;
    const QString text = QString::fromUtf8(ReadFile(path));
    const QString program = ExecProgram(text);
    if (!text.contains(QStringLiteral("\n%1=true\n").arg(QLatin1String(kMarkKey))) ||
        program.isEmpty() || QFileInfo::exists(program))
        return false;
    if (!QFile::remove(path))
        return false;
    // The icon went in with the entry; one the user replaced since stays.
    const QString icon = UserIconPath();
    if (!icon.isEmpty() && ReadFile(icon) == OwnIcon())
        QFile::remove(icon);
    return true;
}

QString CDesktopRegistration::RegisterAtStart(const QString& executable) {
    RemoveStaleEntry();
    // A build tree is moved, rebuilt and deleted; an entry for it would outlive
    // it and shadow the installed program's.
    if (IsInBuildTree(executable))
        return QString();
    return RegisterIfMissing(executable);
}

QString CDesktopRegistration::RegisterIfMissing(const QString& executable) {
    const QString path = UserEntryPath();
    if (path.isEmpty() || !ExistingEntry().isEmpty())
        return QString();
    if (!WriteNew(path, EntryText(executable).toUtf8()))
        return QString();
    WriteIconIfMissing();
    return path;
}
