// The status bar: its five panes, the usage gauge with its colours, and the
// selection summary.
#include "UiTestSupport.h"

#include "document/CBrimbleDoc.h"
#include "shell/CImageStatusBar.h"
#include "shell/CMainFrame.h"
#include "ui/CBrimbleView.h"
#include "ui/CLeftView.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QImage>
#include <QLayout>
#include <QLocale>
#include <QTreeView>

using uitest::AddFile;
using uitest::AddFolder;
using uitest::RunningApp;

namespace {

// Cluster size in bytes and cluster count of a 1440 image: 2847 * 512 = 1,457,664, the free bytes
// that the blank_1440 row expects. The usage rows multiply by these, so a file can be sized to end
// exactly on a cluster boundary.
constexpr uint32_t kCluster1440 = 512;
constexpr uint32_t kClusters1440 = 2847;

// Looks the pane up by its command id, so it does not depend on the pane order, and has the widget
// render itself into an image. The colours can then be read on the offscreen platform too.
QImage GrabGauge(RunningApp& running) {
    CImageStatusBar& bar = running.status();
    return bar.PaneWidget(bar.CommandToIndex(command::ID_INDICATOR_GAUGE))->grab().toImage();
}

// Inside the gauge's frame: 4 + 1 pixels from the left, in the middle row.
QRgb FillPixel(const QImage& gauge) {
    // QImage::pixel returns the alpha in the top byte. The mask drops it, so the result compares
    // with plain red, green and blue values.
    return gauge.pixel(6, gauge.height() / 2) & 0xFFFFFF;
}
// Mirrors FillPixel: with columns counted from 0, width - 7 is as far from the right edge as 6 is
// from the left. In a gauge 90 pixels wide it reads column 83.
QRgb EmptyPixel(const QImage& gauge) {
    return gauge.pixel(gauge.width() - 7, gauge.height() / 2) & 0xFFFFFF;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for its partner. Each test starts an application of its own and reads the bar by pane index: 0
// prompt, 1 disk, 2 gauge, 3 files, 4 label and folder. Moving a pane means changing those literal
// indexes throughout.
class StatusBarTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and again before each data row, so settings stored by one run
    // do not reach the next.
    void init() { uitest::ClearSettings(); }

    void panesHaveTheirIdsAndInitialTexts() {
        RunningApp running;
        QVERIFY(running.started);
        const CImageStatusBar& bar = running.status();
        // The position in this array is the expected pane index, so the test fixes the order as
        // well as the set of ids.
        const int ids[] = {command::ID_SEPARATOR, command::ID_INDICATOR_DISK,
                           command::ID_INDICATOR_GAUGE, command::ID_INDICATOR_FILES,
                           command::ID_INDICATOR_FOLDER};
        QCOMPARE(bar.PaneCount(), 5);
        for (int index = 0; index < 5; ++index)
            QCOMPARE(bar.GetPaneId(index), ids[index]);
        // The pane's own text and the shown text agree here because no message is up; a prompt
        // given to showMessage changes the shown text.
        QCOMPARE(bar.GetPaneText(0), QStringLiteral("Ready"));
        QCOMPARE(bar.GetShownText(0), QStringLiteral("Ready"));
        QVERIFY(bar.PaneWidget(2)->width() >= 90);
    }

    // A long label, a deep path, a selection and the longest menu prompt: at the
    // first start's size and at half a small screen, no pane but the prompt's
    // cuts its text (the prompt is shortened, whole in its tooltip), the panes
    // stay inside the bar and do not overlap.
    void noPaneCutsItsLongestText_data() {
        QTest::addColumn<int>("width");
        // Width 0 stands for leaving the frame at its starting size; the test resizes for positive
        // widths alone.
        QTest::newRow("default_size") << 0;
        QTest::newRow("half_screen_500") << 500;
        QTest::newRow("wide_1600") << 1600;
    }
    void noPaneCutsItsLongestText() {
        QFETCH(int, width);
        RunningApp running;
        CMainFrame& frame = running.frame();
        // Nine files in all: two in DOCS\OLD with 1,000,000 + 35 bytes, and F0.BIN to F6.BIN,
        // which raise the count but add no bytes. That gives the files pane a long text whose
        // figures are easy to check.
        running.Edit([](kestrine::DiskImage& image) {
            image.setLabel(u"ABCDEFGHIJK");
            // The references stay valid while more entries are added, because a folder holds its
            // children through unique_ptr and a growing vector moves the pointers, not the
            // entries.
            kestrine::DiskEntry& docs = AddFolder(image.root, u"DOCS");
            kestrine::DiskEntry& old = AddFolder(docs, u"OLD");
            AddFile(old, u"A.TXT", 1000000);
            AddFile(old, u"B.TXT", 35);
            for (int i = 0; i < 7; ++i)
                AddFile(image.root, u"F" + std::u16string(1, char16_t(u'0' + i)) + u".BIN", 0);
        });
        // Setting currentFolder tells nobody, so the views are updated by hand. This has to come
        // before SelectNames, which looks the names up in the rows the list holds at that moment.
        running.doc().currentFolder = uitest::Find(running.doc().image, "DOCS/OLD");
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        running.SelectNames({"A.TXT", "B.TXT"});
        if (width > 0)
            frame.resize(width, frame.height());
        CImageStatusBar& bar = running.status();
        QString longestPrompt;
        // The longest prompt is measured in pixels with the bar's own font, since the one with the
        // most characters need not be the widest. Actions without a status tip measure 0 and are
        // never taken.
        for (QAction* action : frame.findChildren<QAction*>()) {
            if (bar.fontMetrics().horizontalAdvance(action->statusTip()) >
                bar.fontMetrics().horizontalAdvance(longestPrompt))
                longestPrompt = action->statusTip();
        }
        bar.showMessage(longestPrompt);
        // The texts grew since the window was laid out: it lays the bar out
        // again in its next turn of the event loop, done here at once.
        frame.layout()->activate();
        QApplication::processEvents();
        QCOMPARE(bar.GetShownText(0), longestPrompt);
        // The total counts files on the whole disk, while the selection counts the two chosen
        // ones. Both come to 1,000,035 bytes because the other seven files are empty.
        QCOMPARE(bar.GetShownText(3),
                 QStringLiteral("9 file(s) (1,000,035 bytes)  -  2 selected (1,000,035 bytes)"));
        QCOMPARE(bar.GetShownText(4), QStringLiteral("ABCDEFGHIJK  \\DOCS\\OLD"));
        // A layout whose minimum width had grown with the texts would push the window wider than
        // asked. The frame must have kept the requested width.
        if (width > 0)
            QCOMPARE(frame.width(), width);

        // Areas of the panes already visited. Comparing each new pane with these covers each pair
        // once, ten pairs for five panes.
        QList<QRect> taken;
        QWidget* prompt = bar.PaneWidget(0);
        // The tooltip exists to give back what was cut off, so it must be empty when the prompt
        // fits.
        QCOMPARE(prompt->toolTip(), bar.IsPaneTextCut(0) ? longestPrompt : QString());
        for (int index = 0; index < bar.PaneCount(); ++index) {
            QVERIFY2(index == 0 || !bar.IsPaneTextCut(index), qPrintable(bar.GetShownText(index)));
            QWidget* pane = bar.PaneWidget(index);
            QVERIFY(pane->isVisible());
            // A pane's own coordinates start at its top left corner. They are mapped into the
            // bar's, so that panes can be compared with the bar and with one another.
            const QRect area(pane->mapTo(&bar, QPoint(0, 0)), pane->size());
            QVERIFY2(bar.rect().contains(area),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7, %8 rows, frame %9x%10")
                                    .arg(bar.GetShownText(index))
                                    .arg(area.x())
                                    .arg(area.y())
                                    .arg(area.width())
                                    .arg(area.height())
                                    .arg(bar.width())
                                    .arg(bar.height())
                                    .arg(bar.RowCount())
                                    .arg(frame.width())
                                    .arg(frame.height())));
            for (const QRect& other : std::as_const(taken))
                QVERIFY(!other.intersects(area));
            // Added after the overlap check, or the pane would be found to intersect itself.
            taken.append(area);
        }
        // The bar is as tall as its rows, and the rows are no more than needed.
        QVERIFY(bar.height() >= bar.RowCount() * bar.PaneWidget(1)->height());
        // At 1600 pixels a second row would be waste. The narrower cases leave the number of rows
        // open and check that the bar is tall enough for it.
        if (width == 1600)
            QCOMPARE(bar.RowCount(), 1);
        bar.clearMessage();
        QCOMPARE(bar.GetShownText(0), QStringLiteral("Ready"));
    }

    // The panes no longer wait for the longest prompt's width: at 1280 px the
    // bar takes one row with a label, a folder path, a selection and any
    // prompt showing, whatever the locale.
    void theBarTakesOneRowAt1280_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("c") << "C";
        QTest::newRow("german") << "de_DE";
    }
    void theBarTakesOneRowAt1280() {
        QFETCH(QString, locale);
        const QLocale before;
        // The default is changed before the application is built, because a widget or QLocale made
        // earlier would keep the old one. German groups digits with points where the C locale does
        // not do so, so texts could come out at other widths.
        QLocale::setDefault(QLocale(locale));
        RunningApp running;
        CMainFrame& frame = running.frame();
        running.Edit([](kestrine::DiskImage& image) {
            image.setLabel(u"ABCDEFGHIJK");
            // Each AddFolder returns the new folder, which becomes the parent in the next call
            // out. The result is DOCUMENT\ARCHIVES\A.TXT, with names of eight letters to make the
            // path wide.
            AddFile(AddFolder(AddFolder(image.root, u"DOCUMENT"), u"ARCHIVES"), u"A.TXT", 300000);
            AddFile(image.root, u"B.TXT", 1000);
        });
        running.doc().currentFolder = uitest::Find(running.doc().image, "DOCUMENT/ARCHIVES");
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        running.SelectNames({"A.TXT"});
        frame.resize(1280, 720);
        CImageStatusBar& bar = running.status();
        // Unlike the test above, which takes the widest prompt, this one shows the prompts one
        // after another. A failure then names the prompt that brought on a second row.
        for (QAction* action : frame.findChildren<QAction*>()) {
            if (action->statusTip().isEmpty())
                continue;
            bar.showMessage(action->statusTip());
            QApplication::processEvents();
            // Checked along with the row count, since a bar could also keep to one row by forcing
            // the window wider.
            QCOMPARE(frame.width(), 1280);
            QVERIFY2(bar.RowCount() == 1, qPrintable(action->statusTip()));
        }
        bar.clearMessage();
        // Starts at 1 because pane 0, the prompt's, is the one that may be shortened.
        for (int index = 1; index < bar.PaneCount(); ++index)
            QVERIFY2(!bar.IsPaneTextCut(index), qPrintable(bar.GetShownText(index)));
        QLocale::setDefault(before);
    }

    // At the least size the window goes to, both panes show rows of names and
    // the status bar has every row it needs.
    void theLeastSizeKeepsBothPanesAndTheBar() {
        RunningApp running;
        CMainFrame& frame = running.frame();
        running.Edit([](kestrine::DiskImage& image) {
            AddFile(AddFolder(image.root, u"DOCS"), u"A.TXT", 1);
            AddFile(image.root, u"B.TXT", 1);
        });
        // Smaller than the window allows on purpose: resize() is held to the minimum size, so the
        // frame ends at its least size without the test knowing the figures.
        frame.resize(100, 100);
        QApplication::processEvents();
        QCOMPARE(frame.size(), frame.minimumSize());
        QVERIFY(frame.width() <= 500);
        // The height of the list's font serves as the measure of one row for both panes, so the
        // limits below follow the font in use.
        const int row = running.list().DetailsView()->fontMetrics().height();
        QVERIFY(running.tree().height() >= 4 * row);
        QVERIFY(running.tree().width() >= running.tree().fontMetrics().horizontalAdvance("DOCS"));
        QVERIFY(running.list().height() >= 4 * row);
        QVERIFY(running.list().width() >= 150);
        CImageStatusBar& bar = running.status();
        // Pane 1 gives the height of a row. With two rows of 20 pixels, for example, the bar must
        // be at least 40 high.
        QVERIFY(bar.height() >= bar.RowCount() * bar.PaneWidget(1)->height());
        // The bar is mapped into the frame to show that its lower rows are not pushed past the
        // window's edge.
        const QRect barArea(bar.mapTo(&frame, QPoint(0, 0)), bar.size());
        QVERIFY(frame.rect().contains(barArea));
    }

    void theWindowShrinksToHalfAScreen() {
        RunningApp running;
        // The hint is what the layout asks for, and an explicit minimum overrides it. Either could
        // keep the window wide, so both are held to 500.
        QVERIFY(running.frame().minimumSizeHint().width() <= 500);
        QVERIFY(running.frame().minimumWidth() <= 500);
    }

    void aPathWiderThanTheBarIsShortenedWithATooltip() {
        RunningApp running;
        // Grows along with the folders to "/FOLDERA/FOLDERB" and so on to FOLDERL. Find skips
        // empty parts, so the leading slash does no harm.
        QString deepest = "";
        running.Edit([&](kestrine::DiskImage& image) {
            kestrine::DiskEntry* folder = &image.root;
            for (int depth = 0; depth < 12; ++depth) {
                const std::u16string name = u"FOLDER" + std::u16string(1, char16_t(u'A' + depth));
                folder = &AddFolder(*folder, name);
                deepest += "/" + QString::fromStdU16String(name);
            }
            image.setLabel(u"DEEPDISK");
        });
        running.doc().currentFolder = uitest::Find(running.doc().image, deepest);
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        running.frame().resize(500, running.frame().height());
        QApplication::processEvents();
        CImageStatusBar& bar = running.status();
        // Still the whole text although the pane cuts it: 8 letters of label, two spaces and
        // twelve times 8 characters of path make 106. That is why the tooltip can be compared with
        // it.
        const QString text = bar.GetShownText(4);
        QVERIFY(text.startsWith("DEEPDISK  \\FOLDERA\\"));
        QWidget* pane = bar.PaneWidget(4);
        QVERIFY(pane->width() <= bar.width());
        QVERIFY(bar.IsPaneTextCut(4));
        QCOMPARE(pane->toolTip(), text);
        // Back in the root the whole text fits again and the tooltip goes.
        running.doc().currentFolder = &running.doc().image.root;
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        // The same pane widget is asked again, so a tooltip left over from the long path would
        // show up here.
        QVERIFY(!bar.IsPaneTextCut(4));
        QVERIFY(pane->toolTip().isEmpty());
    }

    void showsUsage_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<quint64>("fileBytes");
        QTest::addColumn<QString>("disk");
        QTest::addColumn<int>("percent");
        QTest::addColumn<uint>("colour");
        QTest::addColumn<QString>("files");
        // The casts matter: Qt Test requires each value to have exactly the type its column was
        // declared with, so a bare 0 would not do for a quint64 column.
        QTest::newRow("blank_1440")
            << "1440" << quint64(0) << "1440 KB:  0 used,  1,457,664 free" << 0
            << uint(CImageStatusBar::kGaugeNormal) << "0 file(s) (0 bytes)";
        QTest::newRow("blank_dmf")
            << "1680" << quint64(0) << "1680 KB:  0 used,  1,716,224 free" << 0
            << uint(CImageStatusBar::kGaugeNormal) << "0 file(s) (0 bytes)";
        // One byte takes a whole cluster, 512 bytes on this format and 1,024 on the 720 one below.
        // The disk pane counts clusters in use while the files pane counts file bytes. 512 of
        // 160,256 bytes is 0.3 percent, shown as 0.
        QTest::newRow("one_byte_on_160")
            << "160" << quint64(1) << "160 KB:  512 used,  159,744 free" << 0
            << uint(CImageStatusBar::kGaugeNormal) << "1 file(s) (1 bytes)";
        QTest::newRow("one_byte_on_720")
            << "720" << quint64(1) << "720 KB:  1,024 used,  729,088 free" << 0
            << uint(CImageStatusBar::kGaugeNormal) << "1 file(s) (1 bytes)";
        // The percentage is rounded down: 2562 of 2847 clusters is 89.99 percent and gives 89. One
        // cluster more is 90.02 percent, which gives 90 and changes the colour.
        QTest::newRow("just_below_90_percent")
            << "1440" << quint64(2562 * kCluster1440) << "1440 KB:  1,311,744 used,  145,920 free"
            << 89 << uint(CImageStatusBar::kGaugeNormal) << "1 file(s) (1,311,744 bytes)";
        QTest::newRow("at_90_percent")
            << "1440" << quint64(2563 * kCluster1440) << "1440 KB:  1,312,256 used,  145,408 free"
            << 90 << uint(CImageStatusBar::kGaugeNearlyFull) << "1 file(s) (1,312,256 bytes)";
        // 2846 of 2847 clusters is 99.96 percent. It must stay at 99 and keep the nearly full
        // colour, as 100 is for a disk with nothing free.
        QTest::newRow("one_cluster_left")
            << "1440" << quint64((kClusters1440 - 1) * kCluster1440)
            << "1440 KB:  1,457,152 used,  512 free" << 99
            << uint(CImageStatusBar::kGaugeNearlyFull) << "1 file(s) (1,457,152 bytes)";
        QTest::newRow("full_disk")
            << "1440" << quint64(kClusters1440 * kCluster1440)
            << "1440 KB:  1,457,664 used,  0 free" << 100 << uint(CImageStatusBar::kGaugeFull)
            << "1 file(s) (1,457,664 bytes)";
    }
    void showsUsage() {
        QFETCH(QString, format);
        QFETCH(quint64, fileBytes);
        QFETCH(QString, disk);
        QFETCH(int, percent);
        QFETCH(uint, colour);
        QFETCH(QString, files);
        RunningApp running;
        running.Edit([&](kestrine::DiskImage& image) {
            // The geometry is set before the file is added. The key must be one that findFormat
            // knows, for its result is dereferenced at once.
            image.resetBlank(*kestrine::findFormat(format.toStdU16String()), u"");
            // A blank row adds no entry at all; an empty file would already make the count "1
            // file(s)".
            if (fileBytes > 0)
                AddFile(image.root, u"DATA.BIN", fileBytes);
        });
        CImageStatusBar& bar = running.status();
        QCOMPARE(bar.GetPaneText(1), disk);
        QCOMPARE(bar.GaugePaneId(), command::ID_INDICATOR_GAUGE);
        QCOMPARE(bar.GaugePercent(), percent);
        QCOMPARE(bar.GaugeColour().rgb() & 0xFFFFFF, colour & 0xFFFFFF);
        QCOMPARE(bar.GetPaneText(3), files);
        QCOMPARE(bar.GetPaneText(4), QStringLiteral("\\"));

        const QImage gauge = GrabGauge(running);
        const QRgb background = CImageStatusBar::kGaugeBackground & 0xFFFFFF;
        // At 0 percent nothing is filled, even with a cluster in use, so the one-byte rows expect
        // the background here.
        QCOMPARE(FillPixel(gauge), percent == 0 ? background : (colour & 0xFFFFFF));
        // The far end is filled at 100 percent and empty up to 90. The 99 percent row is not
        // checked there, as its sliver of background may not reach the sampled column.
        if (percent == 100)
            QCOMPARE(EmptyPixel(gauge), colour & 0xFFFFFF);
        else if (percent <= 90)
            QCOMPARE(EmptyPixel(gauge), background);
    }

    void countsFilesInEveryFolder() {
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) {
            AddFile(image.root, u"A.TXT", 100);
            kestrine::DiskEntry& docs = AddFolder(image.root, u"DOCS");
            AddFile(docs, u"B.TXT", 2000);
            AddFile(AddFolder(docs, u"OLD"), u"C.TXT", 5);
        });
        // 100 + 2,000 + 5 bytes from three levels, though the list shows the root alone. The
        // folders DOCS and OLD are not counted as files.
        QCOMPARE(running.status().GetPaneText(3), QStringLiteral("3 file(s) (2,105 bytes)"));
    }

    void appendsTheSelection() {
        RunningApp running;
        running.Edit([](kestrine::DiskImage& image) {
            AddFile(image.root, u"SMALL.TXT", 100);
            AddFile(image.root, u"LARGE.TXT", 2000);
            AddFile(AddFolder(image.root, u"SUB"), u"INNER.TXT", 7);
        });
        // The folder counts as a selected item but adds no bytes: 100 + 2,000 = 2,100 for three
        // items. INNER.TXT's 7 bytes appear in the disk's total alone.
        running.SelectNames({"SMALL.TXT", "LARGE.TXT", "SUB"});
        QCOMPARE(running.status().GetPaneText(3),
                 QStringLiteral("3 file(s) (2,107 bytes)  -  3 selected (2,100 bytes)"));
        // An empty selection must remove the whole suffix, not leave "0 selected" behind.
        running.SelectNames({});
        QCOMPARE(running.status().GetPaneText(3), QStringLiteral("3 file(s) (2,107 bytes)"));
    }

    void showsLabelAndFolder_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("label_and_nested_folder") << "MYDISK"
                                                 << "DOCS/OLD"
                                                 << "MYDISK  \\DOCS\\OLD";
        // An empty path has no parts to follow, so Find returns the root, shown as a lone
        // backslash. Without a label, as in the next row, the two separating spaces go too.
        QTest::newRow("label_in_root") << "MYDISK"
                                       << ""
                                       << "MYDISK  \\";
        QTest::newRow("no_label") << ""
                                  << "DOCS"
                                  << "\\DOCS";
    }
    void showsLabelAndFolder() {
        QFETCH(QString, label);
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        RunningApp running;
        running.Edit([&](kestrine::DiskImage& image) {
            image.setLabel(label.toStdU16String());
            AddFolder(AddFolder(image.root, u"DOCS"), u"OLD");
        });
        running.doc().currentFolder = uitest::Find(running.doc().image, folder);
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        QCOMPARE(running.status().GetPaneText(4), expected);
    }

    void repaintsTheGaugeOnlyWhenItChanges() {
        RunningApp running;
        CImageStatusBar& bar = running.status();
        const int before = bar.GaugePaintCount();
        // Nothing in the image has changed since the count was taken, so refreshing the status
        // must not paint the gauge again.
        running.frame().UpdateDiskStatus();
        QCOMPARE(bar.GaugePaintCount(), before);
        running.Edit([](kestrine::DiskImage& image) {
            AddFile(image.root, u"HALF.BIN", 1400 * kCluster1440);
        });
        // No event loop turn lies between the edit and this check, so the count must have grown by
        // the time Edit returns. How many paints it took is left open. 1400 of 2847 clusters is
        // 49.2 percent, rounded down to 49.
        QVERIFY(bar.GaugePaintCount() > before);
        QCOMPARE(bar.GaugePercent(), 49);
    }
};

KESTRINE_UI_TEST_MAIN(StatusBarTest)
#include "StatusBarTest.moc"
