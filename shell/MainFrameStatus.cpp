// The main frame's status bar and its refresh from the document.
#include "shell/CMainFrame.h"

#include "document/CBrimbleDoc.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/entry_names.h"
#include "engine/fat/volume_label.h"
#include "shell/CImageStatusBar.h"
#include "ui/CBrimbleView.h"
#include "ui/CommandIds.h"
#include "ui/SizeText.h"

#include <QAction>
#include <QStringList>

#include <algorithm>
#include <utility>

using namespace command;

void CMainFrame::CreateStatusBar() {
    statusBar_ = new CImageStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("StatusBar"));
    statusBar_->SetIndicators();
    setStatusBar(statusBar_);
    // Pane 0 shows the prompt of whatever the pointer is on in the room the
    // other panes leave, shortened where it must be: reserving the longest
    // prompt's width would push the other panes onto a second row.
    statusBar_->SetPaneLongestTexts(0, {statusBar_->GetPaneText(0)});
}

namespace {

struct TreeTally {
    uint64_t entries = 0;
    QStringList folderPaths;
};

void TallyTree(const kestrine::DiskEntry& folder, const kestrine::NamingOptions& naming,
               TreeTally& tally) {
    tally.folderPaths.append(QString::fromStdU16String(kestrine::shownPath(folder, naming)));
    for (const auto& child : folder.children) {
        ++tally.entries;
        if (child->isFolder)
            TallyTree(*child, naming, tally);
    }
}

} // namespace

void CMainFrame::UpdateDiskStatus() {
    // The image belongs to long work while it runs.
    if (!statusBar_ || document_.IsBusy())
        return;
    CBrimbleView* view = GetRightPane();
    CBrimbleDoc* document = view ? view->GetDocument() : &document_;
    const kestrine::DiskImage& image = document->image;
    if (!image.format)
        return;
    const kestrine::DiskFormat& format = *image.format;

    const uint64_t capacity = format.dataCapacityBytes();
    const uint64_t used = image.usedBytes();
    const uint64_t free = used < capacity ? capacity - used : 0;

    // A layout of no row has no name; its size and the words "custom layout"
    // stand in, or the FAT type for a hard-disk volume, which no row describes.
    // Floppies count in bytes, as their formats are known by; hard disks in
    // the unit that suits their size, with the bytes in the tooltips.
    const bool hardDisk = image.hardDiskVolume;
    const auto sizeText = [hardDisk](uint64_t bytes) {
        return hardDisk ? sizetext::Readable(bytes) : CBrimbleView::FormatSize(bytes);
    };
    const QString kind = hardDisk            ? QStringLiteral(" FAT%1").arg(format.fatType())
                         : format.isCustom() ? QStringLiteral(" custom layout")
                                             : QString();
    const QString diskSize = hardDisk ? sizetext::Readable(format.imageBytes())
                                      : QStringLiteral("%1 KB").arg(format.imageBytes() / 1024);
    const QString diskText = QStringLiteral("%1%2:  %3 used,  %4 free").arg(diskSize, kind);
    statusBar_->SetPaneText(1, diskText.arg(sizeText(used), sizeText(free)));
    statusBar_->SetPaneDetail(1, hardDisk ? QStringLiteral("%1: %2 used, %3 free")
                                                .arg(sizetext::Bytes(format.imageBytes()),
                                                     CBrimbleView::FormatSize(used),
                                                     CBrimbleView::FormatSize(free))
                                          : QString());
    // Used and free never exceed the capacity, so the pane keeps its width
    // however the disk fills.
    // The widest a size of KB, MB or GB gets: four digits.
    const QString widestSize = sizetext::Readable(uint64_t(1023) << 20);
    const QString capacityText = hardDisk ? widestSize : sizeText(capacity);
    statusBar_->SetPaneLongestTexts(1, {diskText.arg(capacityText, capacityText)});

    const int percent = capacity == 0 ? 0 : int(std::min<uint64_t>(used * 100 / capacity, 100));
    const QColor colour(free == 0       ? CImageStatusBar::kGaugeFull
                        : percent >= 90 ? CImageStatusBar::kGaugeNearlyFull
                                        : CImageStatusBar::kGaugeNormal);
    if (statusBar_->GaugePaneId() != ID_INDICATOR_GAUGE || statusBar_->GaugePercent() != percent ||
        statusBar_->GaugeColour() != colour) {
        statusBar_->SetGauge(ID_INDICATOR_GAUGE, percent, colour);
        const int index = statusBar_->CommandToIndex(ID_INDICATOR_GAUGE);
        if (index >= 0)
            statusBar_->InvalidatePane(index);
    }
    statusBar_->SetPaneDetail(statusBar_->CommandToIndex(ID_INDICATOR_GAUGE),
                              QStringLiteral("%1% used: %2 of %3")
                                  .arg(percent)
                                  .arg(CBrimbleView::FormatSize(used), sizetext::Bytes(capacity)));

    uint64_t fileCount = 0;
    uint64_t fileBytes = 0;
    kestrine::tallyFiles(image.root, fileCount, fileBytes);
    // "(2,105 bytes)" on floppies, "(200 MB)" on hard disks.
    const auto filesSize = [&](uint64_t bytes) {
        return hardDisk ? sizetext::Readable(bytes)
                        : QString(CBrimbleView::FormatSize(bytes) + QStringLiteral(" bytes"));
    };
    QString files = QStringLiteral("%1 file(s) (%2)").arg(fileCount).arg(filesSize(fileBytes));
    QString filesDetail = QStringLiteral("%1 in files").arg(sizetext::Bytes(fileBytes));
    const int selected = view ? view->GetSelectedCount() : 0;
    if (selected >= 1) {
        std::vector<kestrine::DiskEntry*> entries;
        uint64_t selectedBytes = 0;
        for (const kestrine::DiskEntry* entry : view->GetSelectedEntries(entries)) {
            if (!entry->isFolder)
                selectedBytes += kestrine::fileSize(*entry);
        }
        files +=
            QStringLiteral("  -  %1 selected (%2)").arg(selected).arg(filesSize(selectedBytes));
        filesDetail += QStringLiteral(", %1 selected").arg(sizetext::Bytes(selectedBytes));
    }
    statusBar_->SetPaneText(3, files);
    statusBar_->SetPaneDetail(3, hardDisk ? filesDetail : QString());

    // The longest texts the files and folder panes can show for this tree: every
    // item selected with all the bytes, and the deepest folder's path.
    TreeTally tally;
    TallyTree(image.root, image.naming, tally);
    const QString most = QString::number(tally.entries);
    const QString allBytes = hardDisk ? widestSize : filesSize(std::max(fileBytes, capacity));
    statusBar_->SetPaneLongestTexts(
        3, {QStringLiteral("%1 file(s) (%2)  -  %1 selected (%2)").arg(most, allBytes)});
    const QString label = QString::fromStdU16String(kestrine::shownLabel(image));
    const QString labelPrefix = label.isEmpty() ? QString() : label + QStringLiteral("  ");
    for (QString& folderPath : tally.folderPaths)
        folderPath.prepend(labelPrefix);
    statusBar_->SetPaneLongestTexts(4, tally.folderPaths);

    const QString path =
        QString::fromStdU16String(kestrine::shownPath(*document->GetCurrentFolder(), image.naming));
    statusBar_->SetPaneText(4, labelPrefix + path);
    // The panes' longest texts decide how narrow the window may become.
    UpdateMinimumSize();
}
