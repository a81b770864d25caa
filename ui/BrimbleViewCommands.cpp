// The file list's image commands and its context menu.
#include "ui/CBrimbleView.h"

#include "document/CBrimbleDoc.h"
#include "engine/disk_image.h"
#include "engine/host_files.h"
#include "engine/tree_editing.h"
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
    switch (id) {
    case ID_IMAGE_DELETE:
    case ID_IMAGE_RENAME:
    case ID_IMAGE_UP_ONE_LEVEL:
    case ID_EDIT_SELECT_ALL:
        return true;
    default:
        return false;
    }
}

bool CBrimbleView::IsCommandEnabled(int id) const {
    switch (id) {
    case ID_IMAGE_DELETE:
        return GetSelectedCount() >= 1;
    case ID_IMAGE_RENAME:
        return GetSelectedCount() == 1;
    case ID_IMAGE_UP_ONE_LEVEL:
        return document_.GetCurrentFolder()->parent != nullptr;
    case ID_EDIT_SELECT_ALL:
        return true;
    default:
        return false;
    }
}

void CBrimbleView::OnCommand(int id) {
    if (!HasCommand(id) || !IsCommandEnabled(id))
        return;
    switch (id) {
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
