// The file list's image commands and its context menu.
#include "ui/CBrimbleView.h"

#include "document/CBrimbleDoc.h"
#include "engine/fat/boot_sector.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/entry_names.h"
#include "engine/fat/tree_editing.h"
#include "engine/fat/volume_label.h"
#include "engine/host/extraction.h"
#include "engine/host/host_files.h"
#include "ui/CBootSectorDlg.h"
#include "ui/CLabelDlg.h"
#include "ui/CPrompt.h"
#include "ui/CommandIds.h"
#include "ui/CommandPrompts.h"
#include "ui/ExtractionItems.h"
#include "ui/LastFolders.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStandardItemModel>
#include <QStatusTipEvent>

#include <optional>

using kestrine::DiskEntry;
using namespace command;

namespace {

// Carries out the image commands of the file list, whether they come in by id or from the context
// menu. Every id passes OnCommand, which drops unknown or disabled ones and then calls one
// handler. A handler takes the selection or the current folder, asks the user through prompt_, and
// leaves the change to document_; a cancelled question ends it without touching the image. The
// context menu settles the selection first, because the enabled state of its items depends on it,
// and sends the chosen id back through OnCommand.
struct PopupItem {
    const char* text; // null for a separator
    int id;
};

// Menu 311.
constexpr PopupItem kImagePopup[] = {
    {"&Extract...", ID_IMAGE_EXTRACT},
    {"&Delete\tDel", ID_IMAGE_DELETE},
    {"Re&name\tF2", ID_IMAGE_RENAME},
    {nullptr, 0},
    {"Add &Files...", ID_IMAGE_ADD_FILES},
    {"Add F&older...", ID_IMAGE_ADD_FOLDER},
    {"&New Folder", ID_IMAGE_NEW_FOLDER},
    {nullptr, 0},
    {"&Up One Level\tBackspace", ID_IMAGE_UP_ONE_LEVEL},
    {"Select &All\tCtrl+A", ID_EDIT_SELECT_ALL},
};

} // namespace

// Relies on the ids from ID_IMAGE_ADD_FILES to ID_IMAGE_DEFRAGMENT forming one numeric range. A
// new command numbered outside it must be added here, or OnCommand will ignore it.
bool CBrimbleView::HasCommand(int id) const {
    return (id >= ID_IMAGE_ADD_FILES && id <= ID_IMAGE_DEFRAGMENT) || id == ID_EDIT_SELECT_ALL;
}

bool CBrimbleView::IsCommandEnabled(int id) const {
    // Long work owns the image while it runs.
    if (document_.IsBusy())
        return false;
    switch (id) {
    case ID_IMAGE_EXTRACT:
    case ID_IMAGE_DELETE:
        return GetSelectedCount() >= 1;
    // One name is edited at a time, so two selected items disable this while they still allow
    // extracting and deleting.
    case ID_IMAGE_RENAME:
        return GetSelectedCount() == 1;
    case ID_IMAGE_UP_ONE_LEVEL:
        // The root folder has no parent, so there is nothing above it to go to.
        return document_.GetCurrentFolder()->parent != nullptr;
    default:
        // An id that belongs to another part of the program ends up here and counts as disabled.
        return HasCommand(id);
    }
}

void CBrimbleView::OnCommand(int id) {
    // The state is checked again here, because it may have changed since a menu was drawn and an
    // id need not come from a menu.
    if (!HasCommand(id) || !IsCommandEnabled(id))
        return;
    switch (id) {
    case ID_IMAGE_ADD_FILES:
        OnImageAddFiles();
        break;
    case ID_IMAGE_ADD_FOLDER:
        OnImageAddFolder();
        break;
    case ID_IMAGE_NEW_FOLDER:
        OnImageNewFolder();
        break;
    case ID_IMAGE_EXTRACT:
        OnImageExtract();
        break;
    case ID_IMAGE_CHANGE_LABEL:
        OnImageChangeLabel();
        break;
    case ID_IMAGE_BOOT_SECTOR:
        OnImageBootSector();
        break;
    case ID_IMAGE_DEFRAGMENT:
        OnImageDefragment();
        break;
    case ID_IMAGE_DELETE:
        OnImageDelete();
        break;
    case ID_IMAGE_RENAME:
        OnImageRename();
        break;
    case ID_IMAGE_UP_ONE_LEVEL:
        OnImageUpOneLevel();
        break;
    case ID_EDIT_SELECT_ALL:
        OnEditSelectAll();
        break;
    default:
        break;
    }
}

void CBrimbleView::OnImageAddFiles() {
    const QStringList paths = prompt_.ChooseOpenFiles(
        QStringLiteral("Add Files to Image"), QStringLiteral("All files (*)"),
        lastfolders::Get(lastfolders::Kind::AddFiles));
    if (paths.isEmpty())
        return;
    // The first path stands for the whole choice: for /a/b.txt the folder /a is kept. A cancelled
    // picker has already returned, so it leaves the remembered folder alone.
    lastfolders::Remember(lastfolders::Kind::AddFiles, QFileInfo(paths.front()).absolutePath());
    AddToCurrentFolder(paths);
}

void CBrimbleView::OnImageAddFolder() {
    const QString path = prompt_.ChooseFolder(QStringLiteral("Choose a folder to add to the image"),
                                              lastfolders::Get(lastfolders::Kind::AddFolder));
    if (path.isEmpty())
        return;
    // Next time the picker opens beside the folder just added.
    lastfolders::Remember(lastfolders::Kind::AddFolder, QFileInfo(path).absolutePath());
    AddToCurrentFolder(QStringList(path));
}

void CBrimbleView::OnImageNewFolder() {
    QString message;
    // On failure the result is null and the message holds the text to show.
    DiskEntry* created =
        document_.CreateFolder(document_.GetCurrentFolder(), QStringLiteral("NEWDIR"), message);
    if (!created) {
        prompt_.ShowMessage(message, CUserFeedback::MessageIcon::Exclamation);
        return;
    }
    // The row is looked up after the folder exists in the document. If the list doesn't show it,
    // there is nothing to select or edit and the folder simply stays.
    const int row = RowOf(created);
    if (row < 0)
        return;
    // The new folder is the one selected and current item, its name open for
    // editing; a Shift+click after it extends from it.
    QAbstractItemView* view = ActiveItemView();
    // Focus comes before the editor opens; set afterwards, it would take the focus away from the
    // editor.
    view->setFocus(Qt::OtherFocusReason);
    SelectActedOn({created});
    view->edit(model_->index(row, 0));
}

void CBrimbleView::OnImageExtract() {
    std::vector<DiskEntry*> entries;
    GetSelectedEntries(entries);
    if (entries.empty())
        return;
    const QString folder = prompt_.ChooseFolder(QStringLiteral("Extract the selected items to"),
                                                lastfolders::Get(lastfolders::Kind::Extract));
    if (folder.isEmpty())
        return;
    // Here the chosen folder itself is kept, not its parent as when adding a folder, so the next
    // extraction starts in the same destination.
    lastfolders::Remember(lastfolders::Kind::Extract, folder);
    const std::u16string hostFolder = folder.toStdU16String();

    // The answer for every further existing file, once the user chose an "All".
    std::optional<kestrine::ExistingFileAction> forAll;
    bool cancelled = false;
    // Turns the user's answer into an action for one existing file. It shows a dialog, so it has
    // to run on the user interface's thread.
    const auto ask = [&](const std::u16string& hostPath) {
        if (forAll)
            return *forAll;
        const CPrompt::ReplaceAnswer answer = prompt_.AskReplace(
            QStringLiteral("%1 already exists.\n\nReplace it with the file from the image?")
                .arg(QString::fromStdU16String(hostPath)));
        switch (answer) {
        case CPrompt::ReplaceAnswer::ReplaceAll:
            // The answer is stored for later files and then falls through, so that it also applies
            // to the file being asked about.
            forAll = kestrine::ExistingFileAction::Replace;
            [[fallthrough]];
        case CPrompt::ReplaceAnswer::Replace:
            return kestrine::ExistingFileAction::Replace;
        case CPrompt::ReplaceAnswer::SkipAll:
            forAll = kestrine::ExistingFileAction::Skip;
            [[fallthrough]];
        case CPrompt::ReplaceAnswer::Skip:
            return kestrine::ExistingFileAction::Skip;
        case CPrompt::ReplaceAnswer::Cancel:
            break;
        }
        // Reached only through Cancel. The flag keeps the end of this method from showing a
        // message about a stop the user asked for.
        cancelled = true;
        return kestrine::ExistingFileAction::Stop;
    };

    // In one call, so that two selected entries of one host name get distinct ones.
    const std::vector<const DiskEntry*> chosen(entries.begin(), entries.end());
    // Uses the same selection and naming options as the extraction below, so that the names shown
    // in the progress match the files being written.
    const ExtractionItems items(chosen, document_.image.naming);
    std::u16string message;
    // The lambda holds references to locals, and message and cancelled are read right after this
    // call, so the work must be over when RunWork returns.
    document_.RunWork(
        QStringLiteral("Extracting to %1").arg(folder),
        [&](const kestrine::WorkProgress& progress) {
            // Skipped files are never written; their bytes count as done.
            uint64_t skipped = 0;
            // The byte count last reported by the extraction. Together with skipped it gives the
            // position in the whole selection.
            uint64_t written = 0;
            const kestrine::ExistingFilePolicy onExisting = [&](const std::u16string& hostPath) {
                // The question is asked on the user interface's thread while
                // the worker waits for the answer.
                kestrine::ExistingFileAction action = kestrine::ExistingFileAction::Stop;
                // Blocks until the question is answered, so action and hostPath stay valid
                // meanwhile. Called on the view's own thread it would deadlock. If the call can't
                // be made, action keeps its starting value and the extraction stops.
                QMetaObject::invokeMethod(
                    this, [&] { action = ask(hostPath); }, Qt::BlockingQueuedConnection);
                // With files of 100, 50 and 10 bytes, skipping the first at position 0 adds 100.
                // The first byte written of the second file is then reported as 101, which items
                // resolves to that second file.
                if (action == kestrine::ExistingFileAction::Skip)
                    skipped += items.SizeOfNext(written + skipped);
                return action;
            };
            const kestrine::ExtractionProgress onBytes = [&](uint64_t done, uint64_t total) {
                written = done;
                const std::u16string item = items.At(done + skipped).toStdU16String();
                // The result goes back to the extraction unchanged, so the progress display has
                // its say in whether the work goes on.
                return progress.step(done + skipped, total, item);
            };
            return kestrine::extractEntries(document_.image, chosen, hostFolder, message,
                                            document_.image.naming, onExisting, onBytes);
        });
    // An empty message: the user stopped it, which needs no box.
    if (!message.empty() && !cancelled)
        prompt_.ShowMessage(QString::fromStdU16String(message),
                            CUserFeedback::MessageIcon::Exclamation);
}

void CBrimbleView::OnImageChangeLabel() {
    CLabelDlg dialog(this);
    // Kept apart from the dialog's copy, so that accepting the dialog without an edit can be
    // recognised and leaves the image unchanged.
    const QString label = QString::fromStdU16String(kestrine::shownLabel(document_.image));
    dialog.labelText = label;
    if (prompt_.RunModal(dialog) != QDialog::Accepted)
        return;
    if (dialog.labelText == label)
        return;
    document_.SetLabel(dialog.labelText);
}

void CBrimbleView::OnImageBootSector() {
    CBootSectorDlg dialog(this);
    // Messages from inside the dialog go through the same prompt object as the view's own.
    dialog.SetFeedback(&prompt_);
    const kestrine::DiskImage& image = document_.image;
    dialog.oemText = QString::fromStdU16String(image.oemName);
    dialog.messageText = QString::fromStdU16String(image.bootText);
    dialog.serialText = CBootSectorDlg::FormatSerial(image.serial);
    if (prompt_.RunModal(dialog) != QDialog::Accepted)
        return;
    // Edits live only in the dialog until this call, so cancelling discards them. Accepting passes
    // on all three fields, even when none was edited.
    document_.SetBootFields(dialog.oemText, dialog.messageText,
                            CBootSectorDlg::SerialFromText(dialog.serialText, image.serial));
}

void CBrimbleView::OnImageDefragment() {
    // Boot loaders such as syslinux and GRUB keep the sector numbers of their
    // files; only our own boot program is safe to move files under.
    if (!kestrine::hasOwnBootProgram(document_.image) &&
        prompt_.AskWarningYesNo(QStringLiteral(
            "The boot program of this disk is not Kestrine's. Defragmenting moves files, so a "
            "boot loader on the disk may stop working.\n\nDefragment anyway?")) !=
            CPrompt::Answer::Yes)
        return;
    // Reached without a question when the boot program is our own, and otherwise only after an
    // explicit Yes; closing the warning or answering No leaves the files where they are.
    document_.Defragment();
}

void CBrimbleView::OnImageUpOneLevel() {
    DiskEntry* folder = document_.GetCurrentFolder();
    if (!folder->parent)
        return;
    // The folder must be set before the views are told, because the hint says only that it
    // changed, not which one it is now.
    document_.currentFolder = folder->parent;
    document_.UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
}

void CBrimbleView::OnImageRename() {
    StartLabelEdit();
}

void CBrimbleView::OnImageDelete() {
    std::vector<DiskEntry*> entries;
    GetSelectedEntries(entries);
    if (entries.empty())
        return;
    // A single item is named as the list shows it; several are only counted, so five selected
    // entries ask about "these 5 items". The count is cast to int to match %d.
    const std::u16string question =
        entries.size() == 1
            ? kestrine::formatText(u"Remove %s from the image?",
                                   kestrine::shownName(*entries.front(), document_.image.naming))
            : kestrine::formatText(u"Remove these %d items from the image?", int(entries.size()));
    if (prompt_.AskYesNo(QString::fromStdU16String(question)) != CPrompt::Answer::Yes)
        return;
    // Deletes the entries collected before the question, so the answer applies to exactly what was
    // asked about.
    document_.DeleteEntries(entries);
}

void CBrimbleView::OnEditSelectAll() {
    // Without rows the last row would be -1, which gives no valid index for the range below.
    if (model_->rowCount() == 0)
        return;
    // The range runs from corner to corner: 3 rows and 4 columns give (0, 0) to (2, 3).
    const QItemSelection all(model_->index(0, 0),
                             model_->index(model_->rowCount() - 1, model_->columnCount() - 1));
    // Select alone adds to the selection and doesn't move the current item.
    selection_->select(all, QItemSelectionModel::Select);
}

void CBrimbleView::OnContextMenu(const QPoint& screenPosition, bool keyboard) {
    QAbstractItemView* view = ActiveItemView();
    QPoint position = screenPosition;
    // A menu opened from the keyboard has no useful mouse position, so it is placed at the current
    // row, or near the view's corner if there is no current row or it has no visible rectangle.
    if (keyboard) {
        QPoint client(8, 8);
        const QModelIndex current = selection_->currentIndex();
        if (current.isValid()) {
            const QRect bounds = view->visualRect(model_->index(current.row(), 0));
            // Slightly indented and at the row's lower edge, so the row stays readable: a row with
            // left 0, top 20 and height 20 gives (16, 39).
            if (bounds.isValid())
                client = QPoint(bounds.left() + 16, bounds.bottom());
        }
        position = view->viewport()->mapToGlobal(client);
    } else {
        const QModelIndex hit = view->indexAt(view->viewport()->mapFromGlobal(screenPosition));
        // A click on an unselected row selects that row alone. A click on a selected one keeps the
        // whole selection, so the menu can act on several items, and a click on empty space
        // changes nothing.
        if (hit.isValid() && !selection_->isSelected(model_->index(hit.row(), 0))) {
            selection_->setCurrentIndex(model_->index(hit.row(), 0),
                                        QItemSelectionModel::ClearAndSelect |
                                            QItemSelectionModel::Rows);
        }
    }

    QMenu menu(QStringLiteral("Image"), this);
    menu.setObjectName(QStringLiteral("ImagePopup%1").arg(IDR_POPUP_IMAGE));
    for (const PopupItem& item : kImagePopup) {
        if (!item.text) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromLatin1(item.text));
        // The id travels with the action and is all that is needed once the menu closes.
        action->setData(item.id);
        action->setEnabled(HasCommand(item.id) && IsCommandEnabled(item.id));
        if (const char* prompt = command::ImageCommandPrompt(item.id))
            action->setStatusTip(QString::fromLatin1(prompt).section(QLatin1Char('\n'), 0, 0));
        // A popup is a window of its own, where status tips stop; sent from the
        // view they reach the main window's status bar as the main menu's do.
        connect(action, &QAction::hovered, this, [this, action] { action->showStatusText(this); });
    }
    QAction* chosen = prompt_.RunPopupMenu(menu, position);
    // An empty tip removes the text of the last hovered item. It is sent before the command runs,
    // so it can't wipe out status text the command sets.
    QStatusTipEvent cleared{QString()};
    QCoreApplication::sendEvent(this, &cleared);
    // A dismissed menu gives null. The action belongs to the menu, so its id must be read before
    // the menu goes out of scope.
    if (chosen)
        OnCommand(chosen->data().toInt());
}
