/*
 * Extends Qt's icon search paths with the user's and the system's icon folders, then uses the
 * extended list to pick a fallback theme that is really installed.
 */
#include "ui/IconTheme.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>

namespace icontheme {

namespace {

// A theme counts as installed only if its folder holds index.theme; a bare folder of icons does
// not.
bool HasTheme(const QStringList& searchPaths, const QString& name) {
    for (const QString& path : searchPaths) {
        if (QFileInfo::exists(QDir(path).filePath(name + QStringLiteral("/index.theme"))))
            return true;
    }
    return false;
}

} // namespace

void UseInstalledThemes() {
    QStringList searchPaths = QIcon::themeSearchPaths();
    QStringList wanted{QDir::home().filePath(QStringLiteral(".icons"))};
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        wanted.append(QDir(data).filePath(QStringLiteral("icons")));
    for (const QString& path : std::as_const(wanted)) {
        if (!searchPaths.contains(path) && QFileInfo(path).isDir())
            searchPaths.append(path);
    }
    // This call replaces the whole list, which is why it was built up from Qt's existing paths.
    QIcon::setThemeSearchPaths(searchPaths);

    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("hicolor"));
    const QString fallback = QIcon::fallbackThemeName();
    // A fallback other than hicolor is kept. If none of the listed themes is found, the fallback
    // stays as it was.
    if (fallback.isEmpty() || fallback == QStringLiteral("hicolor")) {
        for (const QString& theme : kFallbackThemes) {
            if (HasTheme(searchPaths, theme)) {
                QIcon::setFallbackThemeName(theme);
                break;
            }
        }
    }
}

} // namespace icontheme
