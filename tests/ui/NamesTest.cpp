// Names as people see them: long names and case bits in the list, the tree and
// the status bar; the 8.3-only switch; the 8.3 and attribute columns; labels
// DOS would refuse.
#include "UiTestSupport.h"

#include "document/CBrimbleDoc.h"
#include "engine/fat/code_page.h"
#include "shell/CImageStatusBar.h"
#include "shell/CMainFrame.h"
#include "ui/CBrimbleView.h"
#include "ui/CLabelDlg.h"
#include "ui/CLeftView.h"
#include "ui/CommandIds.h"
#include "ui/FileListColumns.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>

using uitest::AddFile;
using uitest::AddFolder;
using uitest::RunningApp;

namespace {

// A folder "My Documents" (MYDOCU~1) holding a long-named file whose alias
// sorts last, a lower-case 8.3 name and a plain one: shown and 8.3 orders differ.
void FillNamed(kestrine::DiskImage& image) {
    // Long names are set apart from the short ones, which remain the names that uitest::Find and
    // OpenFolder look for, whatever the view shows.
    kestrine::DiskEntry& folder = AddFolder(image.root, u"MYDOCU~1");
    folder.longName = u"My Documents";
    kestrine::DiskEntry& aardvark = AddFile(folder, u"ZOO~1.TXT", 3);
    aardvark.longName = u"Aardvark notes.txt";
    aardvark.attributes = kestrine::kAttrReadOnly | kestrine::kAttrArchive;
    kestrine::DiskEntry& alpha = AddFile(folder, u"ALPHA.TXT", 2);
    // This file has no long name: the two bits alone make ALPHA.TXT appear as alpha.txt.
    alpha.caseBits = kestrine::kLowerCaseBase | kestrine::kLowerCaseExtension;
    alpha.attributes = kestrine::kAttrHidden | kestrine::kAttrSystem;
    AddFile(folder, u"BETA.TXT", 1);
}

// Looks for the short name among the root's direct children, so it works in both name modes. If
// the folder is missing, QVERIFY leaves the helper before the document is changed.
void OpenFolder(RunningApp& running, const char16_t* shortName) {
    kestrine::DiskEntry* folder = nullptr;
    for (const auto& child : running.doc().image.root.children) {
        if (child->shortName == shortName)
            folder = child.get();
    }
    QVERIFY(folder);
    running.doc().currentFolder = folder;
    // The list shows the new folder only after this update, so names can be read or selected from
    // here on.
    running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
}

// `name` is the name as shown at the moment, which depends on the name mode. The column is found
// by its content, so the tests do not rely on column positions.
QString Cell(const RunningApp& running, const QString& name, filelist::Content content) {
    return running.list().Model()->item(running.RowOf(name), filelist::ColumnOf(content))->text();
}

// Gives the text of the first folder below the root, or an empty string when the tree has none.
QString TreeChildText(const RunningApp& running) {
    const QTreeWidgetItem* root = running.tree().topLevelItem(0);
    return root && root->childCount() > 0 ? root->child(0)->text(0) : QString();
}

void SetLongNames(RunningApp& running, bool on) {
    QAction* toggle = running.frame().CommandAction(command::ID_VIEW_LONG_NAMES);
    QVERIFY(toggle && toggle->isCheckable());
    // trigger() flips the state, so it must be left out when the switch is already as wanted.
    if (toggle->isChecked() != on)
        toggle->trigger();
    QCOMPARE(toggle->isChecked(), on);
}

} // namespace

class NamesTest : public QObject {
    Q_OBJECT

private slots:
    void init() { uitest::ClearSettings(); }

    void longNamesShowInTheListTreeAndStatusBar() {
        RunningApp running;
        running.Edit(FillNamed);
        QCOMPARE(running.ListNames(), QStringList{"My Documents"});
        QCOMPARE(TreeChildText(running), QStringLiteral("My Documents"));
        OpenFolder(running, u"MYDOCU~1");
        QCOMPARE(running.ListNames(), (QStringList{"Aardvark notes.txt", "alpha.txt", "BETA.TXT"}));
        // The path in the status bar uses the shown name of the folder too, not its alias
        // MYDOCU~1.
        QVERIFY(running.status().GetPaneText(4).endsWith(QStringLiteral("\\My Documents")));
    }

    void theNameColumnSortsByShownNames() {
        RunningApp running;
        running.Edit(FillNamed);
        OpenFolder(running, u"MYDOCU~1");
        const int name = filelist::ColumnOf(filelist::Content::Name);
        // The list starts out ascending by name, so a click on that same column turns the order
        // round.
        running.list().OnColumnClick(name); // descending
        QCOMPARE(running.ListNames(), (QStringList{"BETA.TXT", "alpha.txt", "Aardvark notes.txt"}));
        // A different column starts ascending again. The order follows the aliases ALPHA.TXT,
        // BETA.TXT, ZOO~1.TXT, which puts Aardvark notes.txt last.
        running.list().OnColumnClick(filelist::ColumnOf(filelist::Content::ShortName));
        QCOMPARE(running.ListNames(), (QStringList{"alpha.txt", "BETA.TXT", "Aardvark notes.txt"}));
    }

    void detailsShowThe83NameAndAttributes() {
        RunningApp running;
        running.Edit(FillNamed);
        OpenFolder(running, u"MYDOCU~1");
        using filelist::Content;
        QCOMPARE(Cell(running, "Aardvark notes.txt", Content::ShortName),
                 QStringLiteral("ZOO~1.TXT"));
        QCOMPARE(Cell(running, "alpha.txt", Content::ShortName), QStringLiteral("ALPHA.TXT"));
        // One letter for each attribute set: read-only and archive give RA, hidden and system give
        // HS, and BETA.TXT, to which the setup gave none, has an empty cell.
        QCOMPARE(Cell(running, "Aardvark notes.txt", Content::Attributes), QStringLiteral("RA"));
        QCOMPARE(Cell(running, "alpha.txt", Content::Attributes), QStringLiteral("HS"));
        QCOMPARE(Cell(running, "BETA.TXT", Content::Attributes), QString());
        const QStandardItemModel* model = running.list().Model();
        QCOMPARE(model->horizontalHeaderItem(filelist::ColumnOf(Content::ShortName))->text(),
                 QStringLiteral("8.3 Name"));
        QCOMPARE(model->horizontalHeaderItem(filelist::ColumnOf(Content::Attributes))->text(),
                 QStringLiteral("Attributes"));
    }

    void renameStartsWithTheLongName() {
        RunningApp running;
        running.Edit(FillNamed);
        OpenFolder(running, u"MYDOCU~1");
        running.SelectNames({"Aardvark notes.txt"});
        running.list().StartLabelEdit();
        // The editor opened by the list has the focus; the cast gives null if the edit did not
        // start.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("Aardvark notes.txt"));
        editor->setText(QStringLiteral("Zebra crossing.txt"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Lets queued events run before the result is read.
        QCoreApplication::processEvents();
        // The renamed file moves from the first place to the last, so the list is sorted again
        // after a rename.
        QCOMPARE(running.ListNames(), (QStringList{"alpha.txt", "BETA.TXT", "Zebra crossing.txt"}));
        QVERIFY(running.doc().IsModified());
    }

    // F2 and Enter on an unchanged name: the alias ZOO~1.TXT (which a new alias
    // would not be) and, in 8.3 mode, the long name stay; nothing is modified.
    void anUnchangedRenameKeepsAliasAndLongName_data() {
        QTest::addColumn<bool>("longNames");
        QTest::addColumn<QString>("shown");
        QTest::newRow("long_names") << true << "Aardvark notes.txt";
        QTest::newRow("eight_dot_three") << false << "ZOO~1.TXT";
    }
    void anUnchangedRenameKeepsAliasAndLongName() {
        QFETCH(bool, longNames);
        QFETCH(QString, shown);
        RunningApp running;
        running.Edit(FillNamed);
        // Cleared after the setup edit; otherwise the check at the end could not tell whether the
        // rename changed anything.
        running.doc().SetModifiedFlag(false);
        // The mode is set before SelectNames, because `shown` is the name in that mode.
        SetLongNames(running, longNames);
        OpenFolder(running, u"MYDOCU~1");
        running.SelectNames({shown});
        QTreeView* view = running.list().DetailsView();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), shown);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        // Finding the entry by its alias is itself the check that ZOO~1.TXT has survived.
        const kestrine::DiskEntry* entry = uitest::Find(running.doc().image, "MYDOCU~1/ZOO~1.TXT");
        QVERIFY(entry);
        QCOMPARE(entry->longName, std::u16string(u"Aardvark notes.txt"));
        QVERIFY(!running.doc().IsModified());
        QVERIFY(running.prompt.messages.isEmpty());
    }

    void eightDotThreeModeShowsAndGivesShortNames() {
        RunningApp running;
        // With cleared settings long names are on.
        QVERIFY(running.frame().CommandAction(command::ID_VIEW_LONG_NAMES)->isChecked());
        running.Edit(FillNamed);
        SetLongNames(running, false);
        QVERIFY(!running.doc().image.naming.longNames);
        // The switch is stored at once, not only when the application ends.
        QCOMPARE(QSettings().value(QStringLiteral("Names/LongFileNames")).toBool(), false);
        QCOMPARE(TreeChildText(running), QStringLiteral("MYDOCU~1"));
        OpenFolder(running, u"MYDOCU~1");
        QCOMPARE(running.ListNames(), (QStringList{"ALPHA.TXT", "BETA.TXT", "ZOO~1.TXT"}));
        QVERIFY(running.status().GetPaneText(4).endsWith(QStringLiteral("\\MYDOCU~1")));

        // A new name gets neither a long name nor case bits.
        running.SelectNames({"BETA.TXT"});
        running.list().StartLabelEdit();
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        // The space is dropped and the letters become capitals: gamma ray.txt gives GAMMARAY.TXT,
        // whose base fills the eight characters exactly.
        editor->setText(QStringLiteral("gamma ray.txt"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        kestrine::DiskEntry* renamed = uitest::Find(running.doc().image, "MYDOCU~1/GAMMARAY.TXT");
        QVERIFY(renamed);
        QVERIFY(renamed->longName.empty());
        QCOMPARE(int(renamed->caseBits), 0);
        // Names read from the image keep their long names all the same.
        QVERIFY(uitest::Find(running.doc().image, "MYDOCU~1/ZOO~1.TXT")->longName ==
                u"Aardvark notes.txt");

        // Back in long mode the renamed file still reads GAMMARAY.TXT, as it has no long name or
        // case bits to show, while the other two get their long and lower-case forms back.
        SetLongNames(running, true);
        QCOMPARE(running.ListNames(),
                 (QStringList{"Aardvark notes.txt", "alpha.txt", "GAMMARAY.TXT"}));
    }

    void theLongNameSwitchIsKept() {
        {
            RunningApp running;
            // The inner scope ends this application before the next one starts, so the second can
            // know the choice only from the settings.
            SetLongNames(running, false);
        }
        RunningApp again;
        QVERIFY(!again.frame().CommandAction(command::ID_VIEW_LONG_NAMES)->isChecked());
        QVERIFY(!again.doc().image.naming.longNames);
    }

    void theCodePageIsChosenAndKept() {
        // Short names hold the character codes of the image's code page: 0x90 is É in code page
        // 437, so the list must show U+00C9.
        auto fill = [](kestrine::DiskImage& image) { AddFile(image.root, u"CAF\u0090.TXT", 1); };
        {
            RunningApp running;
            running.Edit(fill);
            QCOMPARE(running.ListNames(), QStringList{QStringLiteral("CAF\u00c9.TXT")});
            running.frame().CommandAction(command::ID_VIEW_CODEPAGE_850)->trigger();
            QCOMPARE(running.doc().image.naming.oemPage().number(), 850u);
        }
        RunningApp again;
        QVERIFY(again.frame().CommandAction(command::ID_VIEW_CODEPAGE_850)->isChecked());
        QVERIFY(!again.frame().CommandAction(command::ID_VIEW_CODEPAGE_437)->isChecked());
    }

    void theLabelDialogRefusesCharactersDosRejects() {
        RunningApp running;
        running.doc().image.setLabel(u"OLD");
        QString refusal;
        bool stayedOpen = false;
        // The prompt calls this in place of running the dialog, so it must be set before the
        // command is triggered.
        running.prompt.modalAction = [&](QDialog& dialog) {
            auto& labelDialog = dynamic_cast<CLabelDlg&>(dialog);
            labelDialog.LabelEdit()->setText(QStringLiteral("A*B?C"));
            labelDialog.accept();
            // A refused accept() leaves the result unaccepted, so the user can correct the text.
            stayedOpen = labelDialog.result() != QDialog::Accepted;
            // The dialog itself need not be on the screen here. isVisibleTo asks whether the label
            // would show together with the dialog, where isVisible would also depend on the dialog
            // being shown.
            refusal = labelDialog.ErrorLabel()->isVisibleTo(&labelDialog)
                          ? labelDialog.ErrorLabel()->text()
                          : QString();
            // The same dialog must take a valid label after the refusal, and only that one may
            // reach the image.
            labelDialog.LabelEdit()->setText(QStringLiteral("GOOD"));
            labelDialog.accept();
            return labelDialog.result();
        };
        running.frame().CommandAction(command::ID_IMAGE_CHANGE_LABEL)->trigger();
        QVERIFY(stayedOpen);
        QVERIFY2(refusal.startsWith(QStringLiteral("A label cannot contain")), qPrintable(refusal));
        QCOMPARE(QString::fromStdU16String(running.doc().image.label), QStringLiteral("GOOD"));
    }
};

KESTRINE_UI_TEST_MAIN(NamesTest)
#include "NamesTest.moc"
