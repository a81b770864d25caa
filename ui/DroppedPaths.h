// What a drop from a file manager carries, read the same way by the file list,
// the folder tree and the main window.
#pragma once

#include <QString>
#include <QStringList>

class CUserFeedback;
class QMimeData;

namespace droppedpaths {

// True when the data may be dropped on us: it names URLs and is not a drag
// that started in this program (its exported copies would come back in).
bool IsAcceptable(const QMimeData* data);

// The local paths of the URLs, in the order given. Any other URL is named in
// one message through `feedback` (when there is one) and left out.
QStringList LocalPaths(const QMimeData* data, CUserFeedback* feedback);

// True for exactly one path naming a file that looks like an image of a known
// format, which a drop opens rather than adds.
bool IsSingleImage(const QStringList& paths);

} // namespace droppedpaths
