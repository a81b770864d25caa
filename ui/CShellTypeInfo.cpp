/*
 * Turns an entry's name into a type name and an icon. Lookup reduces the name to its upper-case
 * extension and answers from a cache; on a miss FileInfo tries its sources in turn and IconFor
 * finds an icon to match. Folders share one record, built on the first call. The cache has no lock
 * and its filling creates icons, so calls belong on the GUI thread.
 */
#include "ui/CShellTypeInfo.h"

#include "ui/CIconPainter.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QStyle>

#include <map>

namespace {

// A row of the fallback table. iconName also decides which shape is painted when the theme lacks
// the icon: text-x-generic gives a plain file, another name a program.
struct DosType {
    const char* extension;
    const char* typeName;
    const char* iconName;
};

// Types the MIME database does not know but every DOS disk is full of.
constexpr DosType kDosTypes[] = {
    {"COM", "MS-DOS program", "application-x-executable"},
    {"EXE", "MS-DOS executable", "application-x-executable"},
    {"BAT", "MS-DOS batch file", "application-x-shellscript"},
    {"SYS", "MS-DOS system file", "application-x-sharedlib"},
    {"BAS", "BASIC program", "text-x-generic"},
    {"OVL", "Program overlay", "application-x-sharedlib"},
    {"DRV", "Device driver", "application-x-sharedlib"},
    {"CPI", "Code page information", "application-x-sharedlib"},
};

// fromTheme gives a null icon for a name the theme does not have, and that moves the search on to
// the next source. An empty genericName skips the second step.
QIcon IconFor(const QString& themeName, const QString& genericName, CIconPainter::Shape shape) {
    QIcon icon = QIcon::fromTheme(themeName);
    if (icon.isNull() && !genericName.isEmpty())
        icon = QIcon::fromTheme(genericName);
    if (icon.isNull())
        icon = CIconPainter::Painted(shape);
    // Only folders are told apart here, so a Program shape gets the style's file icon.
    if (icon.isNull() && QApplication::style()) {
        icon = QApplication::style()->standardIcon(
            shape == CIconPainter::Shape::Folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    }
    return icon;
}

CShellTypeInfo::Info FolderInfo() {
    const QMimeType folderType = QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory"));
    CShellTypeInfo::Info info;
    info.typeName = folderType.isValid() && !folderType.comment().isEmpty()
                        ? CShellTypeInfo::SentenceCase(folderType.comment())
                        : QStringLiteral("File folder");
    info.icon = IconFor(QStringLiteral("folder"), QString(), CIconPainter::Shape::Folder);
    return info;
}

CShellTypeInfo::Info FileInfo(const QString& extension) {
    CShellTypeInfo::Info info;
    if (!extension.isEmpty()) {
        // DOS names are stored in upper case; the database's case-sensitive globs
        // (such as *.C for C++) are meant for lower-case names.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(
            QStringLiteral("name.") + extension.toLower(), QMimeDatabase::MatchExtension);
        // For an extension it does not know the database returns its default type, which is valid
        // too. Without the isDefault test that answer would be taken and the DOS table never
        // reached.
        if (type.isValid() && !type.isDefault()) {
            info.typeName = CShellTypeInfo::SentenceCase(type.comment());
            info.icon = IconFor(type.iconName(), type.genericIconName(), CIconPainter::Shape::File);
            return info;
        }
        for (const DosType& dos : kDosTypes) {
            if (extension.compare(QLatin1String(dos.extension), Qt::CaseInsensitive) == 0) {
                info.typeName = QString::fromLatin1(dos.typeName);
                info.icon = IconFor(QString::fromLatin1(dos.iconName), QString(),
                                    dos.iconName == QLatin1String("text-x-generic")
                                        ? CIconPainter::Shape::File
                                        : CIconPainter::Shape::Program);
                return info;
            }
        }
    }
    info.typeName = QStringLiteral("File");
    info.icon = IconFor(QStringLiteral("text-x-generic"), QString(), CIconPainter::Shape::File);
    return info;
}

} // namespace

QString CShellTypeInfo::SentenceCase(const QString& typeName) {
    // The MIME database writes most comments in lower case ("plain text
    // document") and some capitalised ("JPEG image"); an upper-case first letter
    // gives them one style without touching acronyms.
    if (typeName.isEmpty() || !typeName.front().isLower())
        return typeName;
    return typeName.front().toUpper() + typeName.mid(1);
}

const CShellTypeInfo::Info& CShellTypeInfo::Lookup(const QString& name, bool isFolder) {
    static const Info folder = FolderInfo();
    if (isFolder)
        return folder;
    // A node-based map: references handed out earlier survive later insertions.
    static std::map<QString, Info> byExtension;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts no extension, so ".PROFILE" gives an empty one, as do "README"
    // (dot is -1) and a name ending in a dot. "A.B.txt" gives "TXT".
    const QString extension = dot > 0 ? name.mid(dot + 1).toUpper() : QString();
    // The key is upper case, so "a.txt" and "B.TXT" share a record; names without an extension
    // share the one under the empty key.
    auto found = byExtension.find(extension);
    // FileInfo runs only on a miss, which keeps the costly database search to one per extension.
    if (found == byExtension.end())
        found = byExtension.emplace(extension, FileInfo(extension)).first;
    return found->second;
}
