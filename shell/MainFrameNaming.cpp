// How names are read, shown and given: long names on or off and the OEM code
// page, both kept in the settings and held by the document's image.
#include "shell/CMainFrame.h"

#include "document/CBrimbleDoc.h"
#include "engine/fat/code_page.h"
#include "engine/fat/disk_image.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QActionGroup>
#include <QSettings>

using namespace command;

namespace {

const QString kLongNamesKey = QStringLiteral("Names/LongFileNames");
const QString kCodePageKey = QStringLiteral("Names/CodePage");

struct CodePageCommand {
    int id;
    unsigned number;
};
constexpr CodePageCommand kCodePages[] = {{ID_VIEW_CODEPAGE_437, 437}, {ID_VIEW_CODEPAGE_850, 850}};

} // namespace

void CMainFrame::SetUpNamingCommands() {
    const QSettings settings;
    QAction* longNames = actions_.value(ID_VIEW_LONG_NAMES);
    longNames->setCheckable(true);
    longNames->setChecked(settings.value(kLongNamesKey, true).toBool());
    connect(longNames, &QAction::toggled, this, &CMainFrame::ApplyNamingCommands);

    const unsigned saved = settings.value(kCodePageKey, 437u).toUInt();
    bool known = false;
    auto* group = new QActionGroup(this);
    for (const CodePageCommand& page : kCodePages)
        known = known || page.number == saved;
    for (const CodePageCommand& page : kCodePages) {
        QAction* action = actions_.value(page.id);
        action->setCheckable(true);
        group->addAction(action);
        action->setChecked(known ? page.number == saved : page.number == 437);
        connect(action, &QAction::toggled, this, [this](bool checked) {
            // Each switch unchecks one page and checks another: apply once.
            if (checked)
                ApplyNamingCommands();
        });
    }
    ApplyNamingCommands();
}

void CMainFrame::ApplyNamingCommands() {
    kestrine::NamingOptions naming;
    naming.longNames = actions_.value(ID_VIEW_LONG_NAMES)->isChecked();
    unsigned number = 437;
    for (const CodePageCommand& page : kCodePages) {
        if (actions_.value(page.id)->isChecked())
            number = page.number;
    }
    // A page glibc cannot build leaves the default (437) in use.
    naming.codePage = kestrine::CodePage::find(number);

    QSettings settings;
    settings.setValue(kLongNamesKey, naming.longNames);
    settings.setValue(kCodePageKey, number);

    kestrine::NamingOptions& current = document_.image.naming;
    if (current.longNames == naming.longNames && current.codePage == naming.codePage)
        return;
    current = naming;
    document_.UpdateAllViews(CBrimbleDoc::kHintContents);
}
