// Makes the installed freedesktop icon themes reachable where the platform
// does not point Qt at them (the offscreen and minimal platforms, or a window
// manager without a desktop that names a theme), so that type icons come from
// the MIME type's theme icon.
#pragma once

#include <QString>
#include <QStringList>

namespace icontheme {

// The full themes tried, in order, as the fallback behind the user's theme.
inline const QStringList kFallbackThemes = {QStringLiteral("Adwaita"), QStringLiteral("breeze"),
                                            QStringLiteral("Tango"), QStringLiteral("gnome"),
                                            QStringLiteral("oxygen")};

// Adds the XDG icon folders to Qt's search paths when they are missing, names
// "hicolor" when no theme is named, and puts the first installed full theme
// behind the user's theme. Never replaces a theme the user's desktop chose.
void UseInstalledThemes();

} // namespace icontheme
