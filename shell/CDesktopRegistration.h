// Makes the desktop know the program as an opener of floppy images when it runs
// without being installed: a desktop entry (and the icon it names) at user
// level, written only when no entry of that name exists anywhere on the data
// path. An existing entry is never rewritten, so a user's edits to it last. No
// MIME type is declared and the user's default application is never changed.
//
// An entry written here carries a mark, so that it can be told from one the
// user or an installation put there; only a marked entry is ever removed.
#pragma once

#include <QString>

class CDesktopRegistration {
public:
    // The application's id names the entry, the icon and the AppStream data.
    static constexpr const char* kEntryName = KESTRINE_APP_ID ".desktop";
    // The key that marks an entry as written by this class.
    static constexpr const char* kMarkKey = "X-Kestrine-Registered";

    // The entry's text for a program at `executable`, with the mark.
    static QString EntryText(const QString& executable);
    // The program an entry's text starts (its Exec= line, unquoted); empty when
    // there is none.
    static QString ExecProgram(const QString& entryText);
    // True when `executable` lies below a CMake build folder (one holding
    // CMakeCache.txt): a program that moves or goes with its source tree.
    static bool IsInBuildTree(const QString& executable);

    // Writes the entry below XDG_DATA_HOME when neither the user's folder nor
    // any folder of XDG_DATA_DIRS holds one, and the icon beside it when the
    // user has none. Returns the path of the entry written, or an empty text
    // when nothing was written.
    static QString RegisterIfMissing(const QString& executable);
    // What the editor does at every start: removes a stale entry of its own
    // (RemoveStaleEntry), then registers `executable` unless it runs from a
    // build tree. Returns the path written, or an empty text.
    static QString RegisterAtStart(const QString& executable);
    // Removes the user-level entry when it carries the mark and the program its
    // Exec= line names no longer exists, with the icon written beside it when
    // that is still the program's own. True when the entry was removed.
    static bool RemoveStaleEntry();
    // The entry that the desktop uses for the application: the user's, else the
    // first on XDG_DATA_DIRS; empty when there is none.
    static QString ExistingEntry();
};
