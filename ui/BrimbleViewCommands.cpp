// The file list's image commands and its context menu.
#include "ui/CBrimbleView.h"

#include "document/CBrimbleDoc.h"
#include "engine/boot_sector.h"
#include "engine/disk_image.h"
#include "engine/extraction.h"
#include "engine/host_files.h"
#include "engine/tree_editing.h"
#include "ui/CBootSectorDlg.h"
#include "ui/CLabelDlg.h"
#include "ui/CPrompt.h"
#include "ui/CommandIds.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStandardItemModel>

using kestrine::DiskEntry;
using namespace command;

namespace {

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

bool CBrimbleView::HasCommand(int id) const {
    return (id >= ID_IMAGE_ADD_FILES && id <= ID_IMAGE_DEFRAGMENT) || id == ID_EDIT_SELECT_ALL;
}

bool CBrimbleView::IsCommandEnabled(int id) const {
    switch (id) {
    case ID_IMAGE_EXTRACT:
    case ID_IMAGE_DELETE:
        return GetSelectedCount() >= 1;
    case ID_IMAGE_RENAME:
        return GetSelectedCount() == 1;
    case ID_IMAGE_UP_ONE_LEVEL:
        return document_.GetCurrentFolder()->parent != nullptr;
    default:
        return HasCommand(id);
    }
}

void CBrimbleView::OnCommand(int id) {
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
    const QStringList paths = prompt_.ChooseOpenFiles(QStringLiteral("Add Files to Image"),
                                                      QStringLiteral("All files (*)"));
    if (paths.isEmpty())
        return;
    document_.AddPaths(paths, document_.GetCurrentFolder());
}

void CBrimbleView::OnImageAddFolder() {
    const QString path =
        prompt_.ChooseFolder(QStringLiteral("Choose a folder to add to the image"));
    if (path.isEmpty())
        return;
    document_.AddPaths(QStringList(path), document_.GetCurrentFolder());
}

void CBrimbleView::OnImageNewFolder() {
    DiskEntry* target = document_.GetCurrentFolder();
    if (!target->isFolder)
        target = &document_.image.root;
    std::u16string message;
    if (!kestrine::createFolder(document_.image, *target, u"NEWDIR", message)) {
        prompt_.ShowMessage(QString::fromStdU16String(message),
                            CUserFeedback::MessageIcon::Exclamation);
        return;
    }
    document_.SetModifiedFlag(true);
    document_.UpdateAllViews(CBrimbleDoc::kHintContents);
    FillList();

    DiskEntry* current = document_.GetCurrentFolder();
    if (current->children.empty())
        return;
    const DiskEntry* last = current->children.back().get();
    for (int row = 0; row < model_->rowCount(); ++row) {
        DiskEntry* entry = EntryAt(row);
        if (entry == last && document_.ContainsEntry(entry) && entry->isFolder) {
            QAbstractItemView* view = ActiveItemView();
            view->setFocus(Qt::OtherFocusReason);
            const QModelIndex index = model_->index(row, 0);
            selection_->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                   QItemSelectionModel::Rows);
            view->edit(index);
            return;
        }
    }
}

void CBrimbleView::OnImageExtract() {
    std::vector<DiskEntry*> entries;
    GetSelectedEntries(entries);
    if (entries.empty())
        return;
    const QString folder = prompt_.ChooseFolder(QStringLiteral("Extract the selected items to"));
    if (folder.isEmpty())
        return;
    const std::u16string hostFolder = folder.toStdU16String();
    prompt_.BeginWait();
    for (const DiskEntry* entry : entries) {
        std::u16string message;
        if (!kestrine::extractEntry(*entry, hostFolder, message, document_.image.naming)) {
            // The cursor goes before the message, so the box is not shown busy.
            prompt_.EndWait();
            prompt_.ShowMessage(QString::fromStdU16String(message),
                                CUserFeedback::MessageIcon::Exclamation);
            return;
        }
    }
    prompt_.EndWait();
}

void CBrimbleView::OnImageChangeLabel() {
    CLabelDlg dialog(this);
    const QString label = QString::fromStdU16String(document_.image.label);
    dialog.labelText = label;
    if (prompt_.RunModal(dialog) != QDialog::Accepted)
        return;
    if (dialog.labelText == label)
        return;
    document_.image.setLabel(dialog.labelText.toStdU16String());
    document_.SetModifiedFlag(true);
    document_.UpdateAllViews(CBrimbleDoc::kHintContents);
}

void CBrimbleView::OnImageBootSector() {
    CBootSectorDlg dialog(this);
    const kestrine::DiskImage& image = document_.image;
    dialog.oemText = QString::fromStdU16String(image.oemName);
    dialog.messageText = QString::fromStdU16String(image.bootText);
    dialog.serialText = CBootSectorDlg::FormatSerial(image.serial);
    if (prompt_.RunModal(dialog) != QDialog::Accepted)
        return;
    const uint32_t serial = CBootSectorDlg::SerialFromText(dialog.serialText, image.serial);
    document_.SetBootFields(dialog.oemText, dialog.messageText, serial);
}

void CBrimbleView::OnImageDefragment() {
    // Boot loaders such as syslinux and GRUB keep the sector numbers of their
    // files; only our own boot program is safe to move files under.
    if (!kestrine::hasOwnBootProgram(document_.image) &&
        prompt_.AskYesNo(QStringLiteral(
            "The boot program of this disk is not Kestrine's. Defragmenting moves files, so a "
            "boot loader on the disk may stop working.\n\nDefragment anyway?")) !=
            CPrompt::Answer::Yes)
        return;
    document_.Defragment();
}

void CBrimbleView::OnImageUpOneLevel() {
    DiskEntry* folder = document_.GetCurrentFolder();
    if (!folder->parent)
        return;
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
    const std::u16string question =
        entries.size() == 1
            ? kestrine::formatText(u"Remove %s from the image?", entries.front()->shortName)
            : kestrine::formatText(u"Remove these %d items from the image?", int(entries.size()));
    if (prompt_.AskYesNo(QString::fromStdU16String(question)) != CPrompt::Answer::Yes)
        return;
    bool removed = false;
    for (DiskEntry* entry : entries) {
        if (!document_.ContainsEntry(entry))
            continue;
        if (document_.currentFolder && CBrimbleDoc::Contains(*entry, document_.currentFolder))
            document_.currentFolder = entry->parent ? entry->parent : &document_.image.root;
        kestrine::removeEntry(document_.image, *entry);
        removed = true;
    }
    if (removed) {
        document_.SetModifiedFlag(true);
        document_.UpdateAllViews(CBrimbleDoc::kHintContents);
    }
}

void CBrimbleView::OnEditSelectAll() {
    if (model_->rowCount() == 0)
        return;
    const QItemSelection all(model_->index(0, 0),
                             model_->index(model_->rowCount() - 1, model_->columnCount() - 1));
    selection_->select(all, QItemSelectionModel::Select);
}

void CBrimbleView::OnContextMenu(const QPoint& screenPosition, bool keyboard) {
    QAbstractItemView* view = ActiveItemView();
    QPoint position = screenPosition;
    if (keyboard) {
        QPoint client(8, 8);
        const QModelIndex current = selection_->currentIndex();
        if (current.isValid()) {
            const QRect bounds = view->visualRect(model_->index(current.row(), 0));
            if (bounds.isValid())
                client = QPoint(bounds.left() + 16, bounds.bottom());
        }
        position = view->viewport()->mapToGlobal(client);
    } else {
        const QModelIndex hit = view->indexAt(view->viewport()->mapFromGlobal(screenPosition));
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
        action->setData(item.id);
        action->setEnabled(HasCommand(item.id) && IsCommandEnabled(item.id));
    }
    if (QAction* chosen = prompt_.RunPopupMenu(menu, position))
        OnCommand(chosen->data().toInt());
}
