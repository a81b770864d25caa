// Type names and icons for entry names, looked up by name only (no file is
// touched) and cached per extension, because one lookup in the MIME database
// costs far more than a list refill can afford per item.
#pragma once

#include <QIcon>
#include <QString>

class CShellTypeInfo {
public:
    struct Info {
        QString typeName;
        QIcon icon;
    };

    // Files: the MIME database's comment for the extension, then the DOS table,
    // then "File". Folders: the folder type whatever the name, else "File folder".
    // Icons: the theme's, then our painted ones, then the style's standard icons.
    // Type names are in sentence case. The reference stays valid for the life of
    // the program.
    static const Info& Lookup(const QString& name, bool isFolder);
    // `typeName` with an upper-case first letter.
    static QString SentenceCase(const QString& typeName);
};
