/*
 * Decides whether dropped data is wanted, turns its URLs into local paths and recognises a lone
 * disk image. The functions keep no state; a null data pointer is refused by the first and gives
 * an empty list in the second.
 */
#include "ui/DroppedPaths.h"

#include "document/CUserFeedback.h"
#include "engine/host/host_files.h"
#include "ui/CImgDataSource.h"

#include <QMimeData>
#include <QUrl>

namespace droppedpaths {

bool IsAcceptable(const QMimeData* data) {
    return data && data->hasUrls() && !CImgDataSource::IsOwnDrag(data);
}

QStringList LocalPaths(const QMimeData* data, CUserFeedback* feedback) {
    QStringList paths;
    QStringList others;
    if (!data)
        return paths;
    for (const QUrl& url : data->urls()) {
        // A file URL whose path is empty counts as not local and is named in the message.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
        else
            others.append(url.toDisplayString());
    }
    if (!others.isEmpty() && feedback) {
        feedback->ShowMessage(
            QStringLiteral("Only files on this computer can be added. Left out:\n\n%1")
                .arg(others.join(QLatin1Char('\n'))),
            CUserFeedback::MessageIcon::Exclamation);
    }
    return paths;
}

bool IsSingleImage(const QStringList& paths) {
    // The size test comes first, so front() is never called on an empty list.
    return paths.size() == 1 && kestrine::probeImageFile(paths.front().toStdU16String());
}

} // namespace droppedpaths
