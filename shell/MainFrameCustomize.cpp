// The main frame's customization: commands on toolbars, user toolbars, keyboard
// shortcuts and button images from the user images file, with their storage in
// the settings.
#include "shell/CMainFrame.h"

#include "shell/CToolBarEditor.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QSettings>
#include <QToolBar>

#include <algorithm>

using namespace command;

namespace {

// The settings keys share the "Customize" group, so saving can clear them with a single remove.
// kUserToolBarPrefix is no key but the start of the user toolbars' object names.
const QString kUserToolBarsKey = QStringLiteral("Customize/UserToolBars");
const QString kStandardKey = QStringLiteral("Customize/StandardToolBar");
const QString kShortcutsGroup = QStringLiteral("Customize/Shortcuts");
const QString kImagesGroup = QStringLiteral("Customize/Images");
const QString kUserToolBarPrefix = QStringLiteral("UserToolBar");

// The largest user images file read, as the platform's loader allows.
constexpr qint64 kMaxUserImagesBytes = 819200;

// A toolbar with commands 12 and 30 and a separator between them becomes "12,0,30".
QString IdsText(const QList<int>& ids) {
    QStringList parts;
    for (int id : ids)
        parts.append(QString::number(id));
    return parts.join(QLatin1Char(','));
}

// Parts that are empty or not numbers are dropped, so "12,,x,0" gives 12 and 0. The 0 must
// survive, since it stands for a separator.
QList<int> IdsFromText(const QString& text) {
    QList<int> ids;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = part.toInt(&ok);
        if (ok)
            ids.append(id);
    }
    return ids;
}

void CollectMenuCommands(const QMenu* menu, QList<int>& ids, const QHash<int, QAction*>& actions) {
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            CollectMenuCommands(action->menu(), ids, actions);
            continue;
        }
        const int id = action->data().toInt();
        // An entry counts only if the command table holds this very action under its id. That
        // leaves out menu entries that are not commands, such as a toolbar's show and hide entry,
        // even if their data happens to match an id. A command met twice in a menu is listed once.
        if (!action->isSeparator() && actions.value(id) == action && !ids.contains(id))
            ids.append(id);
    }
}

} // namespace

QList<CMainFrame::CommandCategory> CMainFrame::CommandCategories() const {
    QList<CommandCategory> categories;
    QList<int> listed;
    for (QAction* item : menuBar()->actions()) {
        if (!item->menu())
            continue;
        // text() returns a copy, so removing the '&' marks leaves the menu title as it is.
        CommandCategory category{item->text().remove(QLatin1Char('&')), {}};
        CollectMenuCommands(item->menu(), category.ids, actions_);
        listed += category.ids;
        categories.append(category);
    }
    CommandCategory others{QStringLiteral("Other Commands"), {}};
    QList<int> all = actions_.keys();
    // The hash gives its keys in no fixed order; sorting makes both lists below the same on each
    // call.
    std::sort(all.begin(), all.end());
    // Taken out before the two lists are built, so neither offers it.
    all.removeAll(ID_FILE_MRU_FILE1);
    for (int id : all) {
        if (!listed.contains(id))
            others.ids.append(id);
    }
    if (!others.ids.isEmpty())
        categories.append(others);
    categories.append({QStringLiteral("All Commands"), all});
    return categories;
}

QString CMainFrame::CommandName(int id) const {
    // The default text comes first because the action's own text changes while the program runs,
    // as with a new shortcut. "&Open...\tCtrl+O" becomes "Open...".
    QString text = DefaultCommandText(id);
    if (text.isEmpty()) {
        if (const QAction* action = actions_.value(id))
            text = action->text();
    }
    text = text.section(QLatin1Char('\t'), 0, 0);
    text.remove(QLatin1Char('&'));
    return text;
}

QList<QToolBar*> CMainFrame::ToolBars() const {
    return QList<QToolBar*>{toolBar_} + userToolBars_;
}

QToolBar* CMainFrame::CreateUserToolBar(const QString& name) {
    int number = 1;
    // A number is taken if a toolbar has its object name or, for an unnamed toolbar, its title. If
    // "UserToolBar1" exists the next gets 2 and, without a name, the title "Custom 2". A name
    // given by the caller may repeat; the object name may not, since QMainWindow tells toolbars
    // apart by it when it restores its state.
    auto taken = [this](const QString& objectName, const QString& title) {
        for (const QToolBar* bar : ToolBars()) {
            if (bar->objectName() == objectName || bar->windowTitle() == title)
                return true;
        }
        return false;
    };
    while (taken(kUserToolBarPrefix + QString::number(number),
                 name.isEmpty() ? QStringLiteral("Custom %1").arg(number) : QString()))
        ++number;
    auto* bar = new QToolBar(name.isEmpty() ? QStringLiteral("Custom %1").arg(number) : name, this);
    bar->setObjectName(kUserToolBarPrefix + QString::number(number));
    bar->setIconSize(toolBar_->iconSize());
    addToolBar(Qt::TopToolBarArea, bar);
    bar->show();
    userToolBars_.append(bar);
    if (toolBarEditor_ && toolBarEditor_->IsActive())
        toolBarEditor_->Watch(bar);
    // The new toolbar is already counted, so the first user toolbar goes before the menu entry at
    // index 1 and the second before index 2, which keeps them in creation order after the first
    // entry. Past the end, value() gives null and insertAction appends.
    if (QMenu* bars = menuBar()->findChild<QMenu*>(QStringLiteral("ToolbarsMenu")))
        bars->insertAction(bars->actions().value(userToolBars_.size()), bar->toggleViewAction());
    return bar;
}

bool CMainFrame::RenameUserToolBar(QToolBar* toolBar, const QString& name) {
    const QString trimmed = name.trimmed();
    // The membership test refuses the Standard toolbar, and a name of nothing but spaces counts as
    // empty.
    if (!userToolBars_.contains(toolBar) || trimmed.isEmpty())
        return false;
    toolBar->setWindowTitle(trimmed);
    return true;
}

bool CMainFrame::DeleteUserToolBar(QToolBar* toolBar) {
    if (!userToolBars_.contains(toolBar))
        return false;
    userToolBars_.removeAll(toolBar);
    removeToolBar(toolBar);
    // Deletion waits for the event loop, so calls still running for this toolbar can finish. Its
    // command actions are shared and live on.
    toolBar->deleteLater();
    return true;
}

QList<int> CMainFrame::ToolBarCommands(const QToolBar* toolBar) {
    QList<int> ids;
    for (const QAction* action : toolBar->actions())
        ids.append(action->isSeparator() ? 0 : action->data().toInt());
    return ids;
}

void CMainFrame::SetToolBarCommands(QToolBar* toolBar, const QList<int>& ids) {
    toolBar->clear();
    // Ids without an action are skipped, so a stored list may name commands the program does not
    // have.
    for (int id : ids) {
        if (id == 0)
            toolBar->addSeparator();
        else if (QAction* action = actions_.value(id))
            toolBar->addAction(action);
    }
}

void CMainFrame::InsertToolBarCommand(QToolBar* toolBar, int id, int position) {
    QAction* action = actions_.value(id);
    if (!toolBar || !action)
        return;
    const QList<QAction*> buttons = toolBar->actions();
    // The index is turned into an action before anything moves, so it stays right when the button
    // comes from the same toolbar: with A, B, C, moving A to index 2 gives B, A, C. Null means the
    // end.
    QAction* before = position >= 0 && position < buttons.size() ? buttons.at(position) : nullptr;
    // insertAction takes a present action out first and could then not find it as the place to
    // insert, so a button dropped on itself stays put.
    if (before == action)
        return;
    toolBar->insertAction(before, action);
}

void CMainFrame::RemoveToolBarButton(QToolBar* toolBar, int position) {
    const QList<QAction*> buttons = toolBar ? toolBar->actions() : QList<QAction*>();
    // Also covers an index of -1 from a failed search, and a null toolbar, whose list is empty.
    if (position < 0 || position >= buttons.size())
        return;
    QAction* action = buttons.at(position);
    toolBar->removeAction(action);
    // Separators belong to the toolbar; commands are shared and stay.
    if (action->isSeparator())
        action->deleteLater();
}

QList<QKeySequence> CMainFrame::DefaultShortcuts(int id) const {
    return defaultShortcuts_.value(id);
}

// Replaces the whole list, and an empty one leaves the command without keys. Keys are not taken
// from other commands here; AssignShortcut does that, because Qt triggers neither of two actions
// sharing a key in one window.
void CMainFrame::SetCommandShortcuts(int id, const QList<QKeySequence>& keys) {
    QAction* action = actions_.value(id);
    if (!action)
        return;
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only for an action of a visible widget of the window.
    addAction(action);
    ShowCommandShortcut(id);
}

void CMainFrame::ShowCommandShortcut(int id) {
    QAction* action = actions_.value(id);
    const QString text = DefaultCommandText(id);
    if (!action || text.isEmpty())
        return;
    // The menu shows the text after the tab: the first key the command has now.
    const QList<QKeySequence> keys = action->shortcuts();
    // With the default keys the original text returns unchanged. Otherwise the part after the tab
    // is rebuilt: "&Save\tCtrl+S" with Ctrl+Alt+S becomes "&Save\tCtrl+Alt+S", and with no keys
    // just "&Save".
    if (keys == DefaultShortcuts(id)) {
        action->setText(text);
        return;
    }
    const QString name = text.section(QLatin1Char('\t'), 0, 0);
    action->setText(keys.isEmpty() ? name
                                   : name + QLatin1Char('\t') +
                                         keys.first().toString(QKeySequence::NativeText));
}

int CMainFrame::CommandOfShortcut(const QKeySequence& key) const {
    for (auto it = actions_.constBegin(); it != actions_.constEnd(); ++it) {
        // Whole sequences are compared, so Ctrl+K does not find a command on Ctrl+K, Ctrl+C.
        if (it.value()->shortcuts().contains(key))
            return it.key();
    }
    return 0;
}

void CMainFrame::AssignShortcut(int id, const QKeySequence& key) {
    if (key.isEmpty() || !actions_.contains(id))
        return;
    const int owner = CommandOfShortcut(key);
    if (owner == id)
        return;
    // The former owner loses only this key, and loses it before the new command gets it, so the
    // two do not share it in between.
    if (owner != 0) {
        QList<QKeySequence> keys = actions_.value(owner)->shortcuts();
        keys.removeAll(key);
        SetCommandShortcuts(owner, keys);
    }
    // The key goes to the end of the list, so a command that had keys still shows its old first
    // one in the menu.
    SetCommandShortcuts(id, actions_.value(id)->shortcuts() << key);
}

void CMainFrame::ResetShortcuts() {
    for (auto it = actions_.constBegin(); it != actions_.constEnd(); ++it) {
        // Commands already at their defaults are left alone. SetCommandShortcuts does not change
        // actions_, so the iteration stays valid.
        if (it.value()->shortcuts() != DefaultShortcuts(it.key()))
            SetCommandShortcuts(it.key(), DefaultShortcuts(it.key()));
    }
}

QString CMainFrame::UserImagesFolder() const {
    return QFileInfo(QSettings().fileName()).absolutePath();
}

void CMainFrame::LoadUserImages() {
    userImages_.clear();
    const QDir folder(UserImagesFolder());
    // The PNG is tried first, and the first file that loads ends the search. One that is missing,
    // too large or unreadable lets the next have its turn.
    for (const QString& name :
         {QStringLiteral("UserImages.png"), QStringLiteral("UserImages.bmp")}) {
        const QFileInfo file(folder.filePath(name));
        if (!file.isFile() || file.size() > kMaxUserImagesBytes)
            continue;
        const QImage strip(file.filePath());
        if (strip.isNull() || strip.height() <= 0)
            continue;
        // A strip of square images, as tall as it is wide per image.
        const int side = strip.height();
        // A strip 70 wide and 16 high gives four images at 0, 16, 32 and 48; the last 6 columns
        // are too narrow for another and are dropped. The height check above guarantees that x
        // advances.
        for (int x = 0; x + side <= strip.width(); x += side)
            userImages_.append(QIcon(QPixmap::fromImage(strip.copy(x, 0, side, side))));
        break;
    }
}

void CMainFrame::SetCommandImage(int id, int index) {
    QAction* action = actions_.value(id);
    if (!action)
        return;
    // The command's own icon is kept on the first call, before it is replaced. Later calls must
    // not store again, or a user image would take its place.
    if (!ownIcons_.contains(id))
        ownIcons_.insert(id, action->icon());
    if (index >= 0 && index < userImages_.size()) {
        commandImages_.insert(id, index);
        action->setIcon(userImages_.at(index));
    } else {
        // An index outside the loaded images, -1 included, gives the command its own icon back and
        // forgets the choice. The action is shared, so its menu entry and buttons change together.
        commandImages_.remove(id);
        action->setIcon(ownIcons_.value(id));
    }
}

void CMainFrame::SetCustomizing(bool customizing) {
    // The editor is made on first use and belongs to the frame through its QObject parent.
    if (!toolBarEditor_)
        toolBarEditor_ = new CToolBarEditor(*this);
    toolBarEditor_->SetActive(customizing);
}

bool CMainFrame::IsCustomizing() const {
    return toolBarEditor_ && toolBarEditor_->IsActive();
}

void CMainFrame::SaveCustomization(QSettings& settings) const {
    // What follows writes mostly differences from the defaults, so old entries must go first;
    // otherwise a shortcut set back to its default would return at the next start.
    settings.remove(QStringLiteral("Customize"));
    settings.beginWriteArray(kUserToolBarsKey, int(userToolBars_.size()));
    for (int index = 0; index < userToolBars_.size(); ++index) {
        settings.setArrayIndex(index);
        const QToolBar* bar = userToolBars_.at(index);
        settings.setValue(QStringLiteral("name"), bar->windowTitle());
        settings.setValue(QStringLiteral("object"), bar->objectName());
        settings.setValue(QStringLiteral("commands"), IdsText(ToolBarCommands(bar)));
    }
    settings.endArray();
    // No key means the default buttons. A Standard toolbar emptied by the user is stored as an
    // empty text, which differs from a missing key.
    if (ToolBarCommands(toolBar_) != DefaultToolBarCommands())
        settings.setValue(kStandardKey, IdsText(ToolBarCommands(toolBar_)));
    for (auto it = actions_.constBegin(); it != actions_.constEnd(); ++it) {
        const QList<QKeySequence> keys = it.value()->shortcuts();
        if (keys == DefaultShortcuts(it.key()))
            continue;
        QStringList texts;
        // The portable form does not depend on the platform or language, unlike the native one
        // shown in menus, so it reads back the same anywhere.
        for (const QKeySequence& key : keys)
            texts.append(key.toString(QKeySequence::PortableText));
        // An empty list would read back as no value: a command without keys
        // keeps one empty entry.
        settings.setValue(kShortcutsGroup + QLatin1Char('/') + QString::number(it.key()),
                          texts.isEmpty() ? QStringList{QString()} : texts);
    }
    for (auto it = commandImages_.constBegin(); it != commandImages_.constEnd(); ++it)
        settings.setValue(kImagesGroup + QLatin1Char('/') + QString::number(it.key()), it.value());
}

void CMainFrame::RestoreCustomization(QSettings& settings) {
    const int count = settings.beginReadArray(kUserToolBarsKey);
    for (int index = 0; index < count; ++index) {
        settings.setArrayIndex(index);
        QToolBar* bar = CreateUserToolBar(settings.value(QStringLiteral("name")).toString());
        const QString object = settings.value(QStringLiteral("object")).toString();
        // Replaces the number just assigned by the stored one: if only "UserToolBar3" was left, it
        // is first made as "UserToolBar1" and then gets its old name, by which a saved window
        // state can find it. Names without the prefix are ignored.
        if (object.startsWith(kUserToolBarPrefix))
            bar->setObjectName(object);
        SetToolBarCommands(bar, IdsFromText(settings.value(QStringLiteral("commands")).toString()));
    }
    settings.endArray();
    if (settings.contains(kStandardKey))
        SetToolBarCommands(toolBar_, IdsFromText(settings.value(kStandardKey).toString()));

    settings.beginGroup(kShortcutsGroup);
    for (const QString& key : settings.childKeys()) {
        QList<QKeySequence> keys;
        for (const QString& text : settings.value(key).toStringList()) {
            const QKeySequence sequence(text, QKeySequence::PortableText);
            // The single empty entry saved for a command without keys is dropped here, so the list
            // stays empty and the command's default keys are removed.
            if (!sequence.isEmpty())
                keys.append(sequence);
        }
        // Ids without an action do nothing, in SetCommandImage below as well.
        SetCommandShortcuts(key.toInt(), keys);
    }
    settings.endGroup();

    // The user images must be loaded by now: an index beyond the list is treated as no choice, and
    // the command keeps its own icon.
    settings.beginGroup(kImagesGroup);
    for (const QString& key : settings.childKeys())
        SetCommandImage(key.toInt(), settings.value(key).toInt());
    settings.endGroup();
}

void CMainFrame::ResetCustomization() {
    // Loops over a copy, because DeleteUserToolBar takes each toolbar out of userToolBars_.
    for (QToolBar* bar : QList<QToolBar*>(userToolBars_))
        DeleteUserToolBar(bar);
    SetToolBarCommands(toolBar_, DefaultToolBarCommands());
    ResetShortcuts();
    // keys() is a separate list, so SetCommandImage can remove entries from commandImages_ during
    // the loop.
    for (int id : commandImages_.keys())
        SetCommandImage(id, -1);
}
