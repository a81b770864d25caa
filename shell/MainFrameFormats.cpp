// The main frame's format commands: a blank image of any row, a new hard disk
// image, and moving the open image into another row.
#include "shell/CMainFrame.h"

#include "document/CBrimbleDoc.h"
#include "engine/fat/disk_image.h"
#include "shell/CDocManager.h"
#include "ui/CBrimbleView.h"
#include "ui/CFormatDlg.h"
#include "ui/CHardDiskDlg.h"
#include "ui/CPrompt.h"
#include "ui/LastFolders.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Compares addresses, not contents, so only a pointer into diskFormats() finds its row. An equal
// copy or a layout that lives elsewhere gives -1, and callers must test for that before they use
// the result as an index.
int RowIndex(const kestrine::DiskFormat* format) {
    const auto& rows = kestrine::diskFormats();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (&rows[i] == format)
            return int(i);
    }
    return -1;
}

} // namespace

void CMainFrame::OnFileNewOfFormat() {
    CFormatDlg dialog(QStringLiteral("New Image of Format"),
                      QStringLiteral("&Format of the new blank image:"), this);
    dialog.formatIndex = RowIndex(&kestrine::defaultFormat());
    // The row test has to come before the cast below, where a -1 would turn into a huge index.
    if (prompt_.RunModal(dialog) != QDialog::Accepted || dialog.formatIndex < 0)
        return;
    docManager_.OnFileNewOfFormat(kestrine::diskFormats()[size_t(dialog.formatIndex)]);
}

void CMainFrame::OnFileNewHardDisk() {
    CHardDiskDlg dialog(this);
    // The order matters: cancelling the dialog ends here without a question about unsaved changes,
    // and a false from SaveModified stops before a file name is asked for.
    if (prompt_.RunModal(dialog) != QDialog::Accepted || !docManager_.SaveModified())
        return;
    const QString folder = lastfolders::Get(lastfolders::Kind::Open);
    const QString path = prompt_.ChooseSaveFile(
        QStringLiteral("New Hard Disk Image"), QDir(folder).filePath(QStringLiteral("disk.img")),
        QStringLiteral("Hard disk images (*.img *.hdd *.vhd *.ima);;All files (*)"),
        QStringLiteral("img"));
    if (path.isEmpty())
        return;
    lastfolders::Remember(lastfolders::Kind::Open, QFileInfo(path).absolutePath());
    // Whatever the dialog left in vhd is overwritten from the chosen name: "DISK.VHD" sets it,
    // "disk.img" clears it.
    kestrine::HardDiskOptions options = dialog.options;
    // Emulators tell a fixed VHD by its name.
    options.vhd = path.endsWith(QStringLiteral(".vhd"), Qt::CaseInsensitive);
    docManager_.CreateHardDiskImage(path, options);
}

void CMainFrame::OnImageChangeFormat() {
    const kestrine::DiskImage& image = document_.image;
    CFormatDlg dialog(QStringLiteral("Change Format"),
                      QStringLiteral("&Move everything on this disk into the format:"), this);
    dialog.formatIndex = RowIndex(image.format);
    // A custom layout is described by its size, since -1 names no row; 1,474,560 bytes reads as
    // "1440 KB custom layout".
    const QString now =
        image.format->isCustom()
            ? QStringLiteral("%1 KB custom layout").arg(image.format->imageBytes() / 1024)
            : CFormatDlg::FormatName(dialog.formatIndex);
    dialog.usageText = QStringLiteral("Now: %1, %2 bytes used, %3 of %4 root entries.")
                           .arg(now, CBrimbleView::FormatSize(image.usedBytes()))
                           .arg(image.rootEntriesInUse())
                           .arg(image.format->rootEntries);
    if (prompt_.RunModal(dialog) != QDialog::Accepted || dialog.formatIndex < 0)
        return;
    const kestrine::DiskFormat& target = kestrine::diskFormats()[size_t(dialog.formatIndex)];
    // Choosing the row the image already has changes nothing, so the document is left alone. This
    // too compares addresses, as RowIndex does.
    if (&target == image.format)
        return;
    document_.ChangeFormat(target);
}
