// The folder each host chooser opened in last, kept in the settings, so that
// adding files, adding a folder, extracting and opening images each start where
// the user last went for that purpose.
#pragma once

#include <QString>

namespace lastfolders {

enum class Kind { Open, AddFiles, AddFolder, Extract };

// The remembered folder when it still exists, else the current directory.
QString Get(Kind kind);
void Remember(Kind kind, const QString& folder);

} // namespace lastfolders
