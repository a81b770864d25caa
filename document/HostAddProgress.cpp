/*
 * Turns per-file reports into a running byte count. Measure must come before the addition, since
 * it sets the total that the report callback passes on. The callback's result is the outer
 * progress's answer, so a request to stop reaches the engine.
 */
#include "document/HostAddProgress.h"

#include <QDirIterator>
#include <QFileInfo>

#include <string>

namespace {

// How many files are counted between two reports while measuring.
constexpr int kFilesPerMeasuringReport = 256;

} // namespace

// The callback captures this object's address, so the object must stay where it was built.
HostAddProgress::HostAddProgress(const kestrine::WorkProgress& outer) : outer_(outer) {
    progress_.report = [this](uint64_t, uint64_t, std::u16string_view item) {
        // With files of 100 and 50 bytes, the first report says 0 done and the second 100. A
        // folder adds 0.
        done_ += current_;
        const QString path = QString::fromStdU16String(std::u16string(item));
        const QFileInfo info(path);
        current_ = info.isFile() ? uint64_t(info.size()) : 0;
        return outer_.step(done_, total_, item);
    };
}

bool HostAddProgress::Measure(const QStringList& paths) {
    total_ = 0;
    int counted = 0;
    for (const QString& path : paths) {
        const QFileInfo top(path);
        if (top.isFile()) {
            total_ += uint64_t(top.size());
            continue;
        }
        if (!top.isDir() || top.isSymLink())
            continue;
        // Links are never followed by an addition, so they are not counted.
        QDirIterator files(path, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QFileInfo info = files.nextFileInfo();
            total_ += uint64_t(info.size());
            if (++counted % kFilesPerMeasuringReport == 0 &&
                !outer_.step(0, 0, info.filePath().toStdU16String()))
                return false;
        }
    }
    return outer_.step(0, total_);
}
