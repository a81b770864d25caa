// Makes the desktop know the program as an opener of floppy images when it runs
// without being installed: a desktop entry (and the icon it names) at user
// level, written only when no entry of that name exists anywhere on the data
// path. An existing entry is never rewritten, so a user's edits to it last. No
// MIME type is declared and the user's default application is never changed.
#pragma once

#include <QString>

class CDesktopRegistration {
public:
    // The application's id names the entry, the icon and the AppStream data.
    static constexpr const char* kEntryName = KESTRINE_APP_ID ".desktop";

    // The entry's text for a program at `executable`.
    static QString EntryText(const QString& executable);
    // Writes the entry below XDG_DATA_HOME when neither the user's folder nor
    // any folder of XDG_DATA_DIRS holds one, and the icon beside it when the
    // user has none. Returns the path of the entry written, or an empty text
    // when nothing was written.
    static QString RegisterIfMissing(const QString& executable);
};
