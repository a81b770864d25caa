// Makes the desktop know the program as an opener of floppy images: a desktop
// entry at user level, written when it is missing or differs from what this
// program would write; when only an entry installed for all users exists, it is
// left to serve. No MIME type is declared and the user's default application is
// never changed.
#pragma once

#include <QString>

class CDesktopRegistration {
public:
    static constexpr const char* kEntryName = "kestrine.desktop";

    // The entry's text for a program at `executable`.
    static QString EntryText(const QString& executable);
    // Writes the entry below XDG_DATA_HOME when it is missing there (and no
    // other entry is found on the data path) or holds another text.
    // Returns the path written, or an empty text when nothing was written.
    static QString RegisterIfMissing(const QString& executable);
};
