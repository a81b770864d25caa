// The file list: contents, sorting, opening folders, keys, in-place renaming,
// selection across refills, view modes and the context menu.
#include "UiTestSupport.h"

#include "document/CBrimbleDoc.h"
#include "shell/CImageStatusBar.h"
#include "shell/CMainFrame.h"
#include "ui/CBrimbleView.h"
#include "ui/CLeftView.h"
#include "ui/CShellTypeInfo.h"
#include "ui/CommandIds.h"
#include "ui/FileListColumns.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMap>
#include <QMenu>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTreeView>
#include <QUndoStack>

using uitest::AddFile;
using uitest::AddFolder;
using uitest::RunningApp;

namespace {

// "ZDIR/ B.TXT=5@3": a folder, then a 5-byte file dated the 3rd of the month.
void Populate(kestrine::DiskEntry& folder, const QString& layout) {
    // Empty parts are skipped, so extra spaces in a layout do no harm.
    for (const QString& token : layout.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token.endsWith(QLatin1Char('/'))) {
            // Drops the slash, so "ZDIR/" makes ZDIR. A folder token carries no size or day.
            AddFolder(folder, token.chopped(1).toStdU16String());
            continue;
        }
        // A file token must have an equals sign, as at(1) needs a second part. "A.TXT=1@9" splits
        // into A.TXT and "1@9", then into size 1 and day 9.
        const QStringList nameAndRest = token.split(QLatin1Char('='));
        const QStringList sizeAndDay = nameAndRest.at(1).split(QLatin1Char('@'));
        // Without an @ part the file is dated the 1st.
        const unsigned day = sizeAndDay.size() > 1 ? sizeAndDay.at(1).toUInt() : 1;
        // A FAT date holds the years since 1980 from bit 9 up, the month from bit 5 and the day in
        // the low five bits. 45 and 1 with day 9 give 9 January 2025, so files made here differ in
        // the day only.
        AddFile(folder, nameAndRest.at(0).toStdU16String(), sizeAndDay.at(0).toUInt(),
                uint16_t((45u << 9) | (1u << 5) | day));
    }
}

// The name must be in the list. The item is used without a check, so an unknown row would crash
// the test rather than fail it.
QString Cell(const RunningApp& running, const QString& name, int column) {
    return running.list().Model()->item(running.RowOf(name), column)->text();
}

// Gives the stored short names, not the text shown in the list, and in the order the view reports
// them. The tests compare that order too.
QStringList SelectedNames(const RunningApp& running) {
    QStringList names;
    std::vector<kestrine::DiskEntry*> entries;
    for (const kestrine::DiskEntry* entry : running.list().GetSelectedEntries(entries))
        names.append(QString::fromStdU16String(entry->shortName));
    return names;
}

// The point lies in the name column, in the coordinates of the details view's viewport. Ask for it
// again after each rebuild, because the row may have moved.
QPoint CentreOf(const RunningApp& running, const QString& name) {
    return running.list()
        .DetailsView()
        ->visualRect(running.list().Model()->index(running.RowOf(name), 0))
        .center();
}

// Through the window system, as a real double-click arrives: press, release,
// press, double-click, release.
void DoubleClickAsTheSystemDoes(QWidget* widget, QPoint position) {
    // Events for the window need a position relative to the top-level window, so the point is
    // mapped up from the widget.
    QWidget* top = widget->window();
    QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, position));
}

// Lets a pending slow-click rename start, if one was wrongly started.
void WaitPastDoubleClickInterval() {
    // Qt's item views wait one double-click interval before a slow click becomes an edit. Twice
    // that is enough for the timer to fire, and it also keeps the next click from being paired
    // with the last one. The wait runs the event loop, without which no timer would fire.
    QTest::qWait(2 * QApplication::doubleClickInterval());
}

void FillThreeFiles(kestrine::DiskImage& image) {
    AddFile(image.root, u"A.TXT", 10);
    AddFile(image.root, u"B.TXT", 5);
    AddFile(image.root, u"C.TXT", 1);
}

// Sends only the context menu event, with no mouse press before it. Any change of selection
// therefore comes from the handling of the menu event itself.
void SendContextMenu(RunningApp& running, const QString& name) {
    QTreeView* view = running.list().DetailsView();
    const QRect rect = view->visualRect(running.list().Model()->index(running.RowOf(name), 0));
    // The event needs the same point twice: in viewport coordinates to find the item, and in
    // screen coordinates to place the menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(),
                            view->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(view->viewport(), &event);
}

} // namespace

// The tests share a pattern: start a RunningApp, fill its image through Edit, act through events
// or commands, then compare the list, the selection and what the prompt recorded. Edit marks the
// document modified, so tests that check the flag clear it first. Answers and menu choices must be
// set before the action that asks for them.
class FileListTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each data row as well, so each one starts from the defaults. The sort rows rely
    // on this: they count clicks from name ascending.
    void init() { uitest::ClearSettings(); }

    void sortsByColumnClicks_data() {
        QTest::addColumn<QString>("layout");
        // The columns clicked, in order: 0 is the name, 1 the size, 2 the type and 3 the modified
        // date.
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QStringList>("expected");
        // ZDIR comes last by name, so finding it first shows that folders are kept ahead of files.
        const QString mixed = QStringLiteral("B.TXT=5 ZDIR/ A.TXT=10");
        QTest::newRow("name_ascending")
            << mixed << QList<int>{} << QStringList{"ZDIR", "A.TXT", "B.TXT"};
        QTest::newRow("size_ascending")
            << mixed << QList<int>{1} << QStringList{"ZDIR", "B.TXT", "A.TXT"};
        QTest::newRow("size_descending_keeps_folder_first")
            << mixed << QList<int>{1, 1} << QStringList{"ZDIR", "A.TXT", "B.TXT"};
        // One click is enough for descending order, because the list already starts on name
        // ascending.
        QTest::newRow("name_descending_keeps_folder_first")
            << mixed << QList<int>{0} << QStringList{"ZDIR", "B.TXT", "A.TXT"};
        // B.TXT and C.TXT are both 5 bytes long, so only the name can decide between them.
        const QString ties = QStringLiteral("C.TXT=5 A.TXT=10 B.TXT=5");
        QTest::newRow("equal_sizes_by_name")
            << ties << QList<int>{1} << QStringList{"B.TXT", "C.TXT", "A.TXT"};
        // Descending turns the tie-break around as well: A.TXT with 10 bytes comes first, then
        // C.TXT before B.TXT.
        QTest::newRow("equal_sizes_name_flips_with_direction")
            << ties << QList<int>{1, 1} << QStringList{"A.TXT", "C.TXT", "B.TXT"};
        // The days are 9, 2 and 5, so the order by date is B.TXT, C.TXT, A.TXT, which no sort by
        // name would give.
        QTest::newRow("modified_by_date")
            << QStringLiteral("A.TXT=1@9 B.TXT=1@2 C.TXT=1@5") << QList<int>{3}
            << QStringList{"B.TXT", "C.TXT", "A.TXT"};
        // The three files share one type, so two clicks on the type column show in the reversed
        // names alone. SUB still stays on top.
        QTest::newRow("same_type_by_name_descending")
            << QStringLiteral("B.TXT=1 A.TXT=1 C.TXT=1 SUB/") << QList<int>{2, 2}
            << QStringList{"SUB", "C.TXT", "B.TXT", "A.TXT"};
        // Two clicks leave the size descending. The click on the name column then starts at
        // ascending again instead of taking over the direction.
        QTest::newRow("other_column_resets_direction")
            << mixed << QList<int>{1, 1, 0} << QStringList{"ZDIR", "A.TXT", "B.TXT"};
    }
    void sortsByColumnClicks() {
        QFETCH(QString, layout);
        QFETCH(QList<int>, clicks);
        QFETCH(QStringList, expected);
        RunningApp running;
        QVERIFY(running.started);
        running.Edit([&](kestrine::DiskImage& image) { Populate(image.root, layout); });
        for (int column : clicks) {
            QHeaderView* header = running.list().DetailsView()->header();
            // Five pixels in from the left edge of the section is meant to be past the resize grip
            // at its border, where a press would start a resize instead of a sort.
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        }
        QCOMPARE(running.ListNames(), expected);
        // The order survives a rebuild.
        running.doc().UpdateAllViews(CBrimbleDoc::kHintContents);
        QCOMPARE(running.ListNames(), expected);
    }

    void showsColumns() {
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) {
            AddFile(image.root, u"BIG.DAT", 1000000);
            // Date and time are both zero, the way FAT marks a missing date, so the cell has to
            // stay empty.
            AddFile(image.root, u"NODATE.TXT", 1, 0, 0);
            // 13 fits the four bits of the month field but is no month, so this cell stays empty
            // too.
            AddFile(image.root, u"MONTH13.TXT", 1, uint16_t((45u << 9) | (13u << 5) | 1u));
            AddFolder(image.root, u"DIR.EXT");
            AddFolder(image.root, u"PLAIN");
        });
        const QStringList captions{"Name", "Size", "Type", "Modified"};
        for (int column = 0; column < 4; ++column) {
            QCOMPARE(running.list().Model()->headerData(column, Qt::Horizontal).toString(),
                     captions.at(column));
            // A column may start wider than its default to fit its contents, but never narrower.
            QVERIFY(running.list().DetailsView()->header()->sectionSize(column) >=
                    filelist::kColumns[column].defaultWidth);
        }
        QCOMPARE(Cell(running, "BIG.DAT", 1), QStringLiteral("1,000,000"));
        QCOMPARE(Cell(running, "DIR.EXT", 1), QString());
        QVERIFY(!Cell(running, "BIG.DAT", 2).isEmpty());
        QVERIFY(!Cell(running, "BIG.DAT", 3).isEmpty());
        QCOMPARE(Cell(running, "NODATE.TXT", 3), QString());
        QCOMPARE(Cell(running, "MONTH13.TXT", 3), QString());
        // A folder's type does not depend on its name's extension.
        QCOMPARE(Cell(running, "DIR.EXT", 2), Cell(running, "PLAIN", 2));
        const QStandardItemModel* model = running.list().Model();
        QVERIFY(!model->item(running.RowOf("DIR.EXT"), 0)->icon().isNull());
        // Equal cache keys mean that both items share the same icon data, which is a stronger
        // check than icons that merely look alike.
        QCOMPARE(model->item(running.RowOf("DIR.EXT"), 0)->icon().cacheKey(),
                 model->item(running.RowOf("PLAIN"), 0)->icon().cacheKey());
    }

    // Every cell shows its whole text when the list starts, in the C locale's
    // long stamps and with the MIME database's long type names.
    void columnsStartWideEnoughForTheirContents_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("c_locale") << "C";
        QTest::newRow("german") << "de_DE";
        QTest::newRow("us_english") << "en_US";
    }
    void columnsStartWideEnoughForTheirContents() {
        QFETCH(QString, locale);
        // A default-constructed QLocale is a copy of the current default, kept so that it can be
        // put back at the end.
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        {
            // The inner block ends the program before the default locale is put back, so it runs
            // under one locale from start to finish.
            RunningApp running;
            running.Edit([](kestrine::DiskImage& image) {
                // 46 years after 1980, month 12, day 15: 15 December 2026. The long month name and
                // two-digit day make for a long stamp.
                const uint16_t december = uint16_t((46u << 9) | (12u << 5) | 15u);
                // Seconds are stored in steps of two, so 29 stands for 58 and the time is
                // 22:22:58, with two digits in each part.
                const uint16_t lateTime = uint16_t((22u << 11) | (22u << 5) | 29u);
                for (const char16_t* name : {u"PROGRAM.EXE", u"PHOTO.JPG", u"NOTES.TXT",
                                             u"SHEET.XLS", u"PAGE.HTM", u"AUTOEXEC.BAT"})
                    AddFile(image.root, name, 1234567, december, lateTime);
                AddFolder(image.root, u"SUBDIR");
            });
            QTreeView* details = running.list().DetailsView();
            const QFontMetrics metrics = details->fontMetrics();
            for (int row = 0; row < running.list().Model()->rowCount(); ++row) {
                for (int column = 0; column < filelist::kColumnCount; ++column) {
                    const QModelIndex index = running.list().Model()->index(row, column);
                    const QString text = index.data().toString();
                    // The text can't use the whole cell: the name column loses the icon and 8
                    // pixels, and every column another 6. With a 16-pixel icon, a name cell 120
                    // pixels wide leaves 120 - 24 - 6 = 90 for the text.
                    const int room = details->visualRect(index).width() -
                                     (column == 0 ? details->iconSize().width() + 8 : 0) - 6;
                    QVERIFY2(metrics.horizontalAdvance(text) <= room, qPrintable(text));
                }
            }
            // Confirms that a long MIME type name was among the texts measured. With short names
            // the width check would prove little.
            QCOMPARE(Cell(running, "PROGRAM.EXE", 2), QStringLiteral("DOS/Windows executable"));
        }
        QLocale::setDefault(before);
    }

    void typeNamesAreInSentenceCase_data() {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower_case_comment") << "plain text document"
                                            << "Plain text document";
        // Only the first letter may change. Lowering the rest would turn JPEG into Jpeg.
        QTest::newRow("acronym_kept") << "JPEG image"
                                      << "JPEG image";
        QTest::newRow("slash_name") << "DOS/Windows executable"
                                    << "DOS/Windows executable";
        // An empty name has no first letter to raise and must come back empty.
        QTest::newRow("empty") << ""
                               << "";
    }
    void typeNamesAreInSentenceCase() {
        QFETCH(QString, typeName);
        QFETCH(QString, expected);
        QCOMPARE(CShellTypeInfo::SentenceCase(typeName), expected);
        // The second half checks the type names in the real list, which come from the system's
        // MIME database. Their exact wording isn't fixed here, only that they are not empty and
        // don't start with a lower-case letter.
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) {
            AddFile(image.root, u"README.TXT", 1);
            AddFile(image.root, u"MAIN.C", 1);
            AddFile(image.root, u"COMMAND.COM", 1);
            AddFolder(image.root, u"DOCS");
        });
        for (const char* name : {"README.TXT", "MAIN.C", "COMMAND.COM", "DOCS"}) {
            const QString shown = Cell(running, name, 2);
            QVERIFY2(!shown.isEmpty() && !shown.front().isLower(), qPrintable(shown));
        }
    }

    void aJpegGetsTheThemesImageIcon() {
        RunningApp running;
        // The icon comes from the desktop's theme, so without a theme that has it there is nothing
        // to compare, and the test is skipped rather than failed.
        if (QIcon::fromTheme("image-x-generic").isNull())
            QSKIP("no icon theme with image-x-generic is installed");
        running.Edit([](kestrine::DiskImage& image) {
            AddFile(image.root, u"PHOTO.JPG", 1);
            AddFile(image.root, u"NOTES.TXT", 1);
        });
        const QStandardItemModel* model = running.list().Model();
        const QIcon photo = model->item(running.RowOf("PHOTO.JPG"), 0)->icon();
        // Only the start of the name is checked, since a theme may have an icon for JPEG itself or
        // just the general one for images.
        QVERIFY(photo.name().startsWith("image-"));
        QVERIFY(model->item(running.RowOf("NOTES.TXT"), 0)->icon().name().startsWith("text-"));
    }

    void theHeaderShowsTheSortArrow() {
        RunningApp running;
        QHeaderView* header = running.list().DetailsView()->header();
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), 0);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        // Presses a header section at the same spot as the sort test, clear of its left border.
        auto click = [&](int column) {
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        };
        // Column 2 wasn't the sort column, so the first click on it gives ascending. The second
        // one turns it to descending.
        click(2);
        QCOMPARE(header->sortIndicatorSection(), 2);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        click(2);
        QCOMPARE(header->sortIndicatorSection(), 2);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        // The view keeps its own direction flag, which has to agree with the arrow in the header.
        QVERIFY(!running.list().SortAscending());
    }

    // A column the user narrows keeps its width across refills; its cells are
    // shortened and show the whole text as a tooltip.
    void aNarrowedColumnElidesWithATooltip() {
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) { AddFile(image.root, u"PROGRAM.EXE", 1); });
        QTreeView* details = running.list().DetailsView();
        // Resizing the section stands for the user dragging its border, and the view records it as
        // the user's own width.
        details->header()->resizeSection(2, 40);
        // A refill may fit the columns to their contents again, so the 40 pixels last only if the
        // view remembers them.
        running.doc().UpdateAllViews(CBrimbleDoc::kHintContents);
        QCOMPARE(details->header()->sectionSize(2), 40);
        QCOMPARE(running.list().UserColumnWidths().at(2), 40);
        // 0 stands for a column the user hasn't resized.
        QCOMPARE(running.list().UserColumnWidths().at(0), 0);

        const QModelIndex type = running.list().Model()->index(running.RowOf("PROGRAM.EXE"), 2);
        const QPoint inside = details->visualRect(type).center();
        // The tooltip event is sent straight to the viewport, which saves waiting for the hover
        // delay.
        QHelpEvent tip(QEvent::ToolTip, inside, details->viewport()->mapToGlobal(inside));
        QApplication::sendEvent(details->viewport(), &tip);
        QCOMPARE(QToolTip::text(), QStringLiteral("DOS/Windows executable"));
        QVERIFY(QToolTip::isVisible());
        QToolTip::hideText();
        // Qt hides a tooltip after a short delay. It has to be gone before the second half, or the
        // old tip would be taken for one of the size cell.
        QTRY_VERIFY(!QToolTip::isVisible());

        // A cell that fits has no tooltip.
        const QModelIndex size = running.list().Model()->index(running.RowOf("PROGRAM.EXE"), 1);
        const QPoint sizePoint = details->visualRect(size).center();
        QHelpEvent noTip(QEvent::ToolTip, sizePoint, details->viewport()->mapToGlobal(sizePoint));
        QApplication::sendEvent(details->viewport(), &noTip);
        QVERIFY(!QToolTip::isVisible());
    }

    // The name editor stands out in the icon and list modes, whatever the look.
    void theNameEditorHasAFrameInIconModes_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("large_icons") << int(CBrimbleView::ViewMode::LargeIcons);
        QTest::newRow("small_icons") << int(CBrimbleView::ViewMode::SmallIcons);
        QTest::newRow("list") << int(CBrimbleView::ViewMode::List);
    }
    void theNameEditorHasAFrameInIconModes() {
        QFETCH(int, mode);
        RunningApp running;
        // The look is switched before the editor is made, so the checks below see the editor as it
        // comes out under that look.
        running.frame().CommandAction(command::ID_VIEW_APPLOOK_OFF_2007_BLACK)->trigger();
        running.Edit([](kestrine::DiskImage& image) { AddFile(image.root, u"A.TXT", 1); });
        running.list().SetViewMode(CBrimbleView::ViewMode(mode));
        running.SelectNames({"A.TXT"});
        running.list().StartLabelEdit();
        // The icon view serves all three of these modes, and an item view makes its editors
        // children of its viewport.
        auto* editor = running.list().IconView()->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QVERIFY(editor->hasFrame());
        QVERIFY(editor->autoFillBackground());
        QCOMPARE(editor->backgroundRole(), QPalette::Base);
        // The base colour differs from the window colour the icons lie on.
        QVERIFY(editor->palette().color(QPalette::Base) !=
                running.list().IconView()->palette().color(QPalette::Window));
    }

    void formatsSizes_data() {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << quint64(0) << "0";
        QTest::newRow("three_digits") << quint64(999) << "999";
        // The separator appears from four digits on: 999 stays as it is, 1023 becomes 1,023.
        QTest::newRow("four_digits") << quint64(1023) << "1,023";
        QTest::newRow("five_digits") << quint64(65536) << "65,536";
        QTest::newRow("one_million") << quint64(1000000) << "1,000,000";
        QTest::newRow("disk_capacity") << quint64(1457664) << "1,457,664";
        // This is 2^64 - 1. It comes out right only if the number stays unsigned all the way; as a
        // signed value it would be -1.
        QTest::newRow("largest") << quint64(18446744073709551615ull)
                                 << "18,446,744,073,709,551,615";
    }
    void formatsSizes() {
        QFETCH(quint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(CBrimbleView::FormatSize(bytes), expected);
    }

    void formatsDatesInTheUsersLocale_data() {
        QTest::addColumn<int>("date");
        QTest::addColumn<int>("time");
        QTest::addColumn<QString>("expected");
        // Years count from 1980, so 15 stands for 1995.
        const int date = (15 << 9) | (1 << 5) | 2;  // 2 January 1995
        // The seconds field counts steps of two, so 3 means 6 seconds. The short format shows
        // hours and minutes only.
        const int time = (15 << 11) | (4 << 5) | 3; // 15:04:06
        QTest::newRow("valid") << date << time << "02.01.95 15:04";
        // A field outside its range, here and in the next four rows, empties the whole text, even
        // if the other half is valid.
        QTest::newRow("date_zero") << 0 << time << "";
        QTest::newRow("month_zero") << ((15 << 9) | 2) << time << "";
        QTest::newRow("month_13") << ((15 << 9) | (13 << 5) | 2) << time << "";
        QTest::newRow("day_zero") << ((15 << 9) | (1 << 5)) << time << "";
        QTest::newRow("hour_24") << date << (24 << 11) << "";
        // Month 2 and day 31 are each within range, so the field checks let them through. As a
        // date, 31 February doesn't exist and formats to nothing, which leaves the space and the
        // time.
        QTest::newRow("impossible_day_leaves_date_part_empty")
            << ((15 << 9) | (2 << 5) | 31) << time << " 15:04";
    }
    void formatsDatesInTheUsersLocale() {
        QFETCH(int, date);
        QFETCH(int, time);
        QFETCH(QString, expected);
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        kestrine::DiskEntry entry;
        entry.date = uint16_t(date);
        entry.time = uint16_t(time);
        const QString text = CBrimbleView::FormatDosDateTime(entry);
        // The locale is put back before the compare, because a failing QCOMPARE returns at once
        // and would leave the later tests in German.
        QLocale::setDefault(previous);
        QCOMPARE(text, expected);
    }

    void opensFoldersAndGoesUp_data() {
        // The folder to start in, with an empty path for the root.
        QTest::addColumn<QString>("start");
        // The item to make current first; empty leaves the current item alone.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");
        QTest::newRow("enter_opens_folder") << ""
                                            << "ZDIR"
                                            << "enter"
                                            << "\\ZDIR";
        QTest::newRow("double_click_opens_folder") << ""
                                                   << "ZDIR"
                                                   << "double-click"
                                                   << "\\ZDIR";
        QTest::newRow("double_click_on_file_does_nothing") << ""
                                                           << "A.TXT"
                                                           << "double-click"
                                                           << "\\";
        QTest::newRow("enter_on_file_does_nothing") << ""
                                                    << "A.TXT"
                                                    << "enter"
                                                    << "\\";
        QTest::newRow("backspace_goes_up") << "ZDIR"
                                           << ""
                                           << "backspace"
                                           << "\\";
        QTest::newRow("backspace_in_root_does_nothing") << ""
                                                        << ""
                                                        << "backspace"
                                                        << "\\";
        // Backspace goes up one level only, so from ZDIR/INNER it ends in ZDIR and not in the
        // root.
        QTest::newRow("backspace_from_nested_folder") << "ZDIR/INNER"
                                                      << ""
                                                      << "backspace"
                                                      << "\\ZDIR";
    }
    void opensFoldersAndGoesUp() {
        QFETCH(QString, start);
        QFETCH(QString, focus);
        QFETCH(QString, action);
        QFETCH(QString, expected);
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) {
            AddFolder(AddFolder(image.root, u"ZDIR"), u"INNER");
            AddFile(image.root, u"A.TXT", 10);
        });
        running.doc().currentFolder = uitest::Find(running.doc().image, start);
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        // Edit has set the flag. It is cleared here because moving between folders must not count
        // as a change to the image.
        running.doc().SetModifiedFlag(false);
        QTreeView* view = running.list().DetailsView();
        view->setFocus();
        if (!focus.isEmpty()) {
            view->setCurrentIndex(running.list().Model()->index(running.RowOf(focus), 0));
        }
        if (action == "enter") {
            QTest::keyClick(view, Qt::Key_Return);
        } else if (action == "backspace") {
            QTest::keyClick(view, Qt::Key_Backspace);
        } else {
            // Any action other than "enter" and "backspace" is taken as a double-click on the
            // focus item.
            const QPoint centre =
                view->visualRect(running.list().Model()->index(running.RowOf(focus), 0)).center();
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
        }
        QCOMPARE(running.CurrentFolderPath(), expected);
        QVERIFY(!running.doc().IsModified());
        QCOMPARE(running.prompt.messages.size(), 0);
    }

    void renamesInPlace_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("modified");
        // -1 means that no message is expected. Such rows leave the message text empty, and it
        // isn't compared.
        const int none = -1;
        const int information = int(CUserFeedback::MessageIcon::Information);
        const int exclamation = int(CUserFeedback::MessageIcon::Exclamation);
        QTest::newRow("new_name_is_stored")
            << "NEW.TXT" << QStringList{"B.TXT", "NEW.TXT"} << "" << none << true;
        // B.TXT belongs to the other file, so the renamed one is stored as B~1.TXT. The rename
        // still goes through, which is why the document counts as modified and the notice is only
        // information.
        QTest::newRow("taken_name_gets_a_tail_and_a_notice")
            << "B.TXT" << QStringList{"B.TXT", "B~1.TXT"}
            << "B.TXT is already taken; stored as B~1.TXT" << information << true;
        // A refused name leaves both files as they were, and the modified flag stays off.
        QTest::newRow("empty_name_is_refused")
            << "" << QStringList{"A.TXT", "B.TXT"} << "The name cannot be empty" << exclamation
            << false;
        // Ending the edit with the old name must not set the modified flag.
        QTest::newRow("same_stored_name_changes_nothing")
            << "A.TXT" << QStringList{"A.TXT", "B.TXT"} << "" << none << false;
        // With long names on, a lower-case name is kept as the 8.3 name with case
        // bits, and the list shows it in lower case.
        QTest::newRow("lower_case_name_is_stored_with_case_bits")
            << "a.txt" << QStringList{"a.txt", "B.TXT"} << "" << none << true;
        // new.txt is expected after B.TXT, and a.txt in the row above before it, so the list sorts
        // names without regard to case.
        QTest::newRow("new_lower_case_name_shows_as_typed")
            << "new.txt" << QStringList{"B.TXT", "new.txt"} << "" << none << true;
        QTest::newRow("new_long_name_shows_as_typed")
            << "New notes.txt" << QStringList{"B.TXT", "New notes.txt"} << "" << none << true;
    }
    void renamesInPlace() {
        QFETCH(QString, typed);
        QFETCH(QStringList, names);
        QFETCH(QString, message);
        QFETCH(int, icon);
        QFETCH(bool, modified);
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) {
            AddFile(image.root, u"A.TXT", 10);
            AddFile(image.root, u"B.TXT", 5);
        });
        // Adding the two files set the flag. Clearing it lets the last column of the data tell
        // whether the rename itself changed the document.
        running.doc().SetModifiedFlag(false);
        running.SelectNames({"A.TXT"});
        QTreeView* view = running.list().DetailsView();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F2);
        // F2 gives the focus to the name editor, so the focus widget is the way to reach it. The
        // cast yields null if no editor was opened.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("A.TXT"));
        editor->setText(typed);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits a line edit's text from the event loop.
        QCoreApplication::processEvents();

        QCOMPARE(running.ListNames(), names);
        QCOMPARE(running.doc().IsModified(), modified);
        if (icon < 0) {
            QCOMPARE(running.prompt.messages.size(), 0);
        } else {
            QCOMPARE(running.prompt.messages.size(), 1);
            QCOMPARE(running.prompt.messages.at(0).text, message);
            QCOMPARE(int(running.prompt.messages.at(0).icon), icon);
        }
    }

    void cancelledRenameKeepsTheName() {
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) { AddFile(image.root, u"A.TXT", 10); });
        running.SelectNames({"A.TXT"});
        running.list().StartLabelEdit();
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setText(QStringLiteral("OTHER"));
        QTest::keyClick(editor, Qt::Key_Escape);
        // A committed edit arrives through the event loop, so it gets its chance here. Without
        // this, a rename that slipped through could go unnoticed.
        QCoreApplication::processEvents();
        QCOMPARE(running.ListNames(), QStringList{"A.TXT"});
        QCOMPARE(running.prompt.messages.size(), 0);
    }

    void keepsSelectionAcrossRefills() {
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) {
            AddFolder(image.root, u"ZDIR");
            AddFile(image.root, u"A.TXT", 10);
            AddFile(image.root, u"B.TXT", 5);
        });
        running.SelectNames({"ZDIR", "B.TXT"});
        // Edit makes the list fill again. C.TXT joins at the end, and the two selected items have
        // to be found again among the new rows.
        running.Edit([](kestrine::DiskImage& image) { AddFile(image.root, u"C.TXT", 1); });
        QCOMPARE(running.ListNames(), (QStringList{"ZDIR", "A.TXT", "B.TXT", "C.TXT"}));
        QCOMPARE(SelectedNames(running), (QStringList{"ZDIR", "B.TXT"}));
        // A new image forgets the old selection.
        running.prompt.answers = {CPrompt::Answer::No};
        running.frame().CommandAction(command::ID_FILE_NEW)->trigger();
        QCOMPARE(running.list().GetSelectedCount(), 0);
    }

    // After the list is rebuilt, the item the user acted on is the current and
    // only selected item, and a Shift+click extends from it, never from the
    // first row: folders AAA, ZDIR, files A.TXT to F.TXT.
    void theItemActedOnStaysCurrentAfterARebuild_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("current");
        // The names expected after a Shift+click on F.TXT: everything from the current item down
        // to it.
        QTest::addColumn<QStringList>("shiftClickedToF");
        // C.TXT becomes E2.TXT and moves down between E.TXT and F.TXT, so the range has just two
        // items.
        QTest::newRow("rename") << "rename"
                                << "E2.TXT" << QStringList{"E2.TXT", "F.TXT"};
        // NEWDIR sorts between AAA and ZDIR. The range starts there and leaves AAA out, which a
        // range from the first row would include.
        QTest::newRow("new_folder")
            << "new_folder"
            << "NEWDIR"
            << QStringList{"NEWDIR", "ZDIR", "A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT"};
        // D2.TXT falls between D.TXT and E.TXT, away from C.TXT, the item clicked before.
        QTest::newRow("add_files") << "add_files"
                                   << "D2.TXT" << QStringList{"D2.TXT", "E.TXT", "F.TXT"};
        // C.TXT is first renamed to Z.TXT, which puts it last. Undo brings it back to its old row,
        // and the current item has to follow.
        QTest::newRow("undo_of_a_rename")
            << "undo"
            << "C.TXT" << QStringList{"C.TXT", "D.TXT", "E.TXT", "F.TXT"};
    }
    void theItemActedOnStaysCurrentAfterARebuild() {
        QFETCH(QString, action);
        QFETCH(QString, current);
        QFETCH(QStringList, shiftClickedToF);
        QTemporaryDir host;
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) {
            Populate(image.root, "AAA/ ZDIR/ A.TXT=1 B.TXT=1 C.TXT=1 D.TXT=1 E.TXT=1 F.TXT=1");
        });
        QTreeView* view = running.list().DetailsView();
        view->setFocus();
        // Whatever was selected before, the range must not start from it either.
        running.SelectNames({"AAA"});
        // C.TXT is now both current and the start of a Shift range. Each action then has to move
        // both to its own item, or back to C.TXT for the undo.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CentreOf(running, "C.TXT"));
        if (action == "rename" || action == "undo") {
            QTest::keyClick(view, Qt::Key_F2);
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            QVERIFY(editor);
            editor->setText(action == "rename" ? "E2.TXT" : "Z.TXT");
            QTest::keyClick(editor, Qt::Key_Return);
            QCoreApplication::processEvents();
            if (action == "undo")
                running.Trigger(command::ID_EDIT_UNDO);
        } else if (action == "new_folder") {
            running.Trigger(command::ID_IMAGE_NEW_FOLDER);
            // The new folder's name is open for editing at this point, and Return accepts the name
            // offered, NEWDIR.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCoreApplication::processEvents();
        } else if (action == "add_files") {
            QFile file(QDir(host.path()).filePath("D2.TXT"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            // The file chooser is answered in advance with this path, so no dialog waits for
            // input.
            running.prompt.chosenPaths = {file.fileName()};
            running.Trigger(command::ID_IMAGE_ADD_FILES);
        }
        QVERIFY(running.prompt.messages.isEmpty());
        kestrine::DiskEntry* focused = running.list().GetFocusedEntry();
        QVERIFY(focused);
        QCOMPARE(QString::fromStdU16String(focused->shortName), current);
        QCOMPARE(SelectedNames(running), QStringList{current});

        // The action may have left the focus elsewhere, for instance on the closed editor, so the
        // view gets it back before the click.
        view->setFocus();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          CentreOf(running, "F.TXT"));
        QCOMPARE(SelectedNames(running), shiftClickedToF);
    }

    // Shift+Up after a rename extends from the renamed item by one row.
    void shiftUpAfterARenameExtendsFromTheRenamedItem() {
        RunningApp running;
        running.Edit(
            [](kestrine::DiskImage& image) { Populate(image.root, "A.TXT=1 B.TXT=1 C.TXT=1"); });
        QTreeView* view = running.list().DetailsView();
        view->setFocus();
        running.SelectNames({"C.TXT"});
        // Hands the new name straight to the end of the edit, without opening an editor. B2.TXT
        // sorts after B.TXT and stays in the last row.
        running.list().OnEndLabelEdit(running.RowOf("C.TXT"), QStringLiteral("B2.TXT"));
        QCOMPARE(running.ListNames(), (QStringList{"A.TXT", "B.TXT", "B2.TXT"}));
        // From B2.TXT the range grows up by one row to B.TXT. If the rebuild had lost the current
        // item, the range would begin somewhere else.
        QTest::keyClick(view, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(SelectedNames(running), (QStringList{"B.TXT", "B2.TXT"}));
    }

    void viewModesShareOneSelection_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("mode");
        QTest::newRow("large_icons")
            << command::ID_VIEW_LARGEICON << int(CBrimbleView::ViewMode::LargeIcons);
        QTest::newRow("small_icons")
            << command::ID_VIEW_SMALLICON << int(CBrimbleView::ViewMode::SmallIcons);
        QTest::newRow("list") << command::ID_VIEW_LIST << int(CBrimbleView::ViewMode::List);
        QTest::newRow("details") << command::ID_VIEW_DETAILS
                                 << int(CBrimbleView::ViewMode::Details);
    }
    void viewModesShareOneSelection() {
        QFETCH(int, command);
        QFETCH(int, mode);
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) {
            AddFile(image.root, u"A.TXT", 10);
            AddFile(image.root, u"B.TXT", 5);
        });
        // Starts from the list mode, so that the other three rows really switch. The list row
        // checks that choosing the mode already in use changes nothing.
        running.list().SetViewMode(CBrimbleView::ViewMode::List);
        running.SelectNames({"B.TXT"});
        running.frame().CommandAction(command)->trigger();
        QCOMPARE(int(running.list().GetViewMode()), mode);
        QVERIFY(running.list().ActiveItemView()->isVisible());
        QVERIFY(running.frame().CommandAction(command)->isChecked());
        QCOMPARE(SelectedNames(running), QStringList{"B.TXT"});
        // Both views hold the very same selection model, so there is no selection to copy when the
        // mode changes.
        QCOMPARE(running.list().IconView()->selectionModel(),
                 running.list().DetailsView()->selectionModel());
        // Lining up icons makes sense only where they can be placed freely, so the command is off
        // in the list and details modes.
        const bool arrangeable = mode == int(CBrimbleView::ViewMode::LargeIcons) ||
                                 mode == int(CBrimbleView::ViewMode::SmallIcons);
        QCOMPARE(running.frame().CommandAction(command::ID_VIEW_LINEUP)->isEnabled(), arrangeable);
    }

    void contextMenuOffersMenu311() {
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) {
            AddFile(image.root, u"A.TXT", 10);
            AddFile(image.root, u"B.TXT", 5);
            AddFile(image.root, u"C.TXT", 1);
        });
        running.SelectNames({"A.TXT", "B.TXT"});
        // A right-click on an item that is already selected keeps the whole selection, so the menu
        // acts on both files.
        SendContextMenu(running, "B.TXT");
        QCOMPARE(SelectedNames(running), (QStringList{"A.TXT", "B.TXT"}));
        // The empty texts are separators, and the part after a tab is the shortcut shown at the
        // right of the item.
        QCOMPARE(running.prompt.menuTexts,
                 (QStringList{"&Extract...", "&Delete\tDel", "Re&name\tF2", "", "Add &Files...",
                              "Add F&older...", "&New Folder", "", "&Up One Level\tBackspace",
                              "Select &All\tCtrl+A"}));

        // A right-click outside the selection replaces it with the item under the mouse.
        SendContextMenu(running, "C.TXT");
        QCOMPARE(SelectedNames(running), QStringList{"C.TXT"});

        // The callback gets the open menu and returns the action to choose. The choice is then
        // carried out as if it had been clicked.
        running.prompt.menuChoice = [](QMenu& menu) {
            return menu.actions().constLast(); // Select All
        };
        SendContextMenu(running, "C.TXT");
        QCOMPARE(SelectedNames(running), (QStringList{"A.TXT", "B.TXT", "C.TXT"}));
    }

    // Double-clicking a file does nothing, even when the file was selected
    // before: the first click of the two must not become a rename.
    void doubleClickOnASelectedFileDoesNothing() {
        RunningApp running;
        running.Edit(FillThreeFiles);
        running.doc().SetModifiedFlag(false);
        QTreeView* view = running.list().DetailsView();
        view->setFocus();
        // The file is selected first, so the double-click starts on an item that is already
        // selected, just what a slow-click rename looks for.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CentreOf(running, "B.TXT"));
        QCOMPARE(SelectedNames(running), QStringList{"B.TXT"});
        // Goes through the window, because only the full series of events includes the first press
        // and release that could start a rename.
        DoubleClickAsTheSystemDoes(view->viewport(), CentreOf(running, "B.TXT"));
        // A rename begins after a delay, so checking at once would prove nothing.
        WaitPastDoubleClickInterval();
        QVERIFY(!running.list().IsEditingLabel());
        QCOMPARE(running.ListNames(), (QStringList{"A.TXT", "B.TXT", "C.TXT"}));
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\"));
        QVERIFY(!running.doc().IsModified());
    }

    void plainClickInAMultipleSelectionSelectsThatItemOnly() {
        RunningApp running;
        running.Edit(FillThreeFiles);
        QTreeView* view = running.list().DetailsView();
        view->setFocus();
        running.SelectNames({"A.TXT", "B.TXT", "C.TXT"});
        // The press lands on a selected item, but one of three. It has to narrow the selection and
        // must not count as the second click of a rename.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CentreOf(running, "B.TXT"));
        QCOMPARE(SelectedNames(running), QStringList{"B.TXT"});
        WaitPastDoubleClickInterval();
        QVERIFY(!running.list().IsEditingLabel());
        // A following Delete acts on the one item.
        running.prompt.answers = {CPrompt::Answer::No};
        // The question names B.TXT alone, which shows that the narrowed selection is what the
        // command sees. The answer No keeps the file.
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(running.prompt.questions, QStringList{"Remove B.TXT from the image?"});
    }

    void slowSecondClickOnTheOneSelectedItemRenamesIt() {
        RunningApp running;
        running.Edit(FillThreeFiles);
        QTreeView* view = running.list().DetailsView();
        view->setFocus();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CentreOf(running, "A.TXT"));
        // The pause keeps the two clicks from being taken as a double-click. It also shows that
        // the first click only selects and starts no edit.
        WaitPastDoubleClickInterval();
        QVERIFY(!running.list().IsEditingLabel());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CentreOf(running, "A.TXT"));
        // The edit begins only when the double-click interval has run out, so the test waits for
        // it.
        QTRY_VERIFY(running.list().IsEditingLabel());
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("A.TXT"));
        // Closes the editor without a rename before the program ends.
        QTest::keyClick(editor, Qt::Key_Escape);
    }

    void keysInsideTheNameEditorBelongToIt_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text"); // the editor's text afterwards
        // Each of these keys could also be a command of the window. None of them may get past the
        // editor while it is open.
        QTest::newRow("insert") << int(Qt::Key_Insert) << 0 << "A.TXT";
        QTest::newRow("f2") << int(Qt::Key_F2) << 0 << "A.TXT";
        // The cursor is at the end of the text, so Delete has nothing to remove. It must not
        // remove the file instead.
        QTest::newRow("delete_at_the_end") << int(Qt::Key_Delete) << 0 << "A.TXT";
        // The editor takes away its last letter. The list itself would use the key to go up one
        // level.
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << 0 << "A.TX";
        QTest::newRow("ctrl_a") << int(Qt::Key_A) << int(Qt::ControlModifier) << "A.TXT";
        // The editor has no typing of its own to take back, so its text stays. The document's last
        // change must not be undone in its place.
        QTest::newRow("ctrl_z") << int(Qt::Key_Z) << int(Qt::ControlModifier) << "A.TXT";
        QTest::newRow("alt_backspace") << int(Qt::Key_Backspace) << int(Qt::AltModifier) << "A.TXT";
        QTest::newRow("ctrl_y") << int(Qt::Key_Y) << int(Qt::ControlModifier) << "A.TXT";
        QTest::newRow("ctrl_s") << int(Qt::Key_S) << int(Qt::ControlModifier) << "A.TXT";
        QTest::newRow("f6") << int(Qt::Key_F6) << 0 << "A.TXT";
        QTest::newRow("shift_f10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "A.TXT";
        // An empty text marks the one key that closes the editor.
        QTest::newRow("return_commits_only_the_edit") << int(Qt::Key_Return) << 0 << "";
    }
    void keysInsideTheNameEditorBelongToIt() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        RunningApp running;
        running.Edit(FillThreeFiles);
        running.doc().SetModifiedFlag(false);
        // One change to undo, which no key in the editor may undo.
        running.SelectNames({"C.TXT"});
        // Deletes through the document, so no question is asked and the prompt's records stay
        // empty for the checks below.
        running.doc().DeleteEntries({uitest::Find(running.doc().image, "C.TXT")});
        // The position in the undo stack moves with each undo or redo, so an equal index later
        // means that neither ran.
        const int undoIndex = running.doc().UndoStack().index();
        running.SelectNames({"A.TXT"});
        QTreeView* view = running.list().DetailsView();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        // The edit may open with text selected, and then Backspace or Delete would remove all of
        // it. Clearing the selection and going to the end makes the result of each key definite.
        editor->deselect();
        editor->end(false);

        QTest::keyClick(editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCoreApplication::processEvents();

        // A key that got through would leave its trace in one of these: a file chooser, a
        // question, a menu, an undo step, another folder or the focus in the left pane.
        QVERIFY(running.prompt.chooserTitles.isEmpty());
        QVERIFY(running.prompt.questions.isEmpty());
        QVERIFY(running.prompt.menuTexts.isEmpty());
        QCOMPARE(running.doc().UndoStack().index(), undoIndex);
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\"));
        QVERIFY(running.frame().GetLeftPane()->hasFocus() == false);
        if (text.isEmpty()) {
            // Return ends the edit with the name unchanged, and nothing else.
            QVERIFY(!running.list().IsEditingLabel());
        } else {
            // It has to be the same editor, still open and focused, not a second one opened by the
            // key.
            QCOMPARE(QApplication::focusWidget(), editor);
            QCOMPARE(editor->text(), text);
            // Escape gives up the edit, so the letter removed by Backspace doesn't turn into a
            // rename.
            QTest::keyClick(editor, Qt::Key_Escape);
            QCoreApplication::processEvents();
        }
        // C.TXT is still gone, so its deletion wasn't undone, and A.TXT has kept its name.
        QCOMPARE(running.ListNames(), (QStringList{"A.TXT", "B.TXT"}));
        QCOMPARE(running.doc().UndoStack().index(), undoIndex);
    }

    void shiftF10OpensTheContextMenuAtTheFocusedItem() {
        RunningApp running;
        running.Edit(FillThreeFiles);
        QTreeView* view = running.list().DetailsView();
        view->setFocus();
        running.SelectNames({"B.TXT"});
        // Row 1 is B.TXT. NoUpdate moves only the current item and leaves the selection as it is.
        view->selectionModel()->setCurrentIndex(running.list().Model()->index(1, 0),
                                                QItemSelectionModel::NoUpdate);
        QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
        // Eight commands and two separators, the same menu that a right-click opens.
        QCOMPARE(running.prompt.menuTexts.size(), 10);
        QCOMPARE(SelectedNames(running), QStringList{"B.TXT"});
    }

    void contextMenuItemsShowTheirPrompt() {
        RunningApp running;
        running.Edit(FillThreeFiles);
        QMap<QString, QString> shown;
        // Runs while the menu is open, the only time its prompts can be read from the status bar.
        running.prompt.menuChoice = [&](QMenu& menu) -> QAction* {
            for (QAction* action : menu.actions()) {
                if (action->isSeparator())
                    continue;
                // Triggers the hovered signal as the mouse would, and the prompt is in the status
                // bar as soon as the call returns.
                action->hover();
                shown.insert(action->text(), running.status().currentMessage());
            }
            // Null closes the menu without choosing anything, so no command runs.
            return nullptr;
        };
        SendContextMenu(running, "A.TXT");
        QCOMPARE(shown.value("Add &Files..."), QStringLiteral("Add files from disk to the image"));
        QCOMPARE(shown.value("&Extract..."),
                 QStringLiteral("Copy the selected items out to a folder on disk"));
        QCOMPARE(shown.value("Select &All\tCtrl+A"), QStringLiteral("Select the entire document"));
        // One entry for each of the menu's commands; the two separators were skipped.
        QCOMPARE(shown.size(), 8);
        // The prompt goes with the menu.
        QCOMPARE(running.status().currentMessage(), QString());
    }

    void deleteKeyAsksFirst_data() {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("remaining");
        // A single item is asked about by name.
        QTest::newRow("one_item_yes")
            << QStringList{"A.TXT"} << int(CPrompt::Answer::Yes) << "Remove A.TXT from the image?"
            << QStringList{"B.TXT", "C.TXT"};
        // Several items are asked about by their number. No has to leave all three in place.
        QTest::newRow("three_items_no")
            << QStringList{"A.TXT", "B.TXT", "C.TXT"} << int(CPrompt::Answer::No)
            << "Remove these 3 items from the image?" << QStringList{"A.TXT", "B.TXT", "C.TXT"};
    }
    void deleteKeyAsksFirst() {
        QFETCH(QStringList, selected);
        QFETCH(int, answer);
        QFETCH(QString, question);
        QFETCH(QStringList, remaining);
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) {
            AddFile(image.root, u"A.TXT", 10);
            AddFile(image.root, u"B.TXT", 5);
            AddFile(image.root, u"C.TXT", 1);
        });
        // With the flag cleared, only a deletion that really took place can set it again.
        running.doc().SetModifiedFlag(false);
        running.SelectNames(selected);
        running.prompt.answers = {CPrompt::Answer(answer)};
        QTest::keyClick(running.list().DetailsView(), Qt::Key_Delete);
        QCOMPARE(running.prompt.questions, QStringList{question});
        QCOMPARE(running.ListNames(), remaining);
        // The document is modified after Yes only; asking alone changes nothing.
        QCOMPARE(running.doc().IsModified(), answer == int(CPrompt::Answer::Yes));
    }
};

// As the test class is defined in this source file, its moc output has to be included after it.
KESTRINE_UI_TEST_MAIN(FileListTest)
#include "FileListTest.moc"
