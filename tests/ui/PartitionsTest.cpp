// Disks of several partitions in the main window: one tree item per partition,
// each FAT partition opened when selected with its own files, edits and undo
// history, the others greyed; saves that touch the current partition only;
// and the formats the engine refuses.
#include "UiTestSupport.h"

#include "document/CBrimbleDoc.h"
#include "shell/CImageStatusBar.h"
#include "shell/CMainFrame.h"
#include "ui/CBrimbleView.h"
#include "ui/CLeftView.h"
#include "ui/CommandIds.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <QUndoStack>

using namespace command;
using uitest::RunningApp;

namespace {

// The unit of the partition table and of the positions below; multiply by it to get a byte offset
// in the image.
constexpr qint64 kSector = 512;

// Where the test disk's partitions lie (sectors): a FAT16 volume at 63 as DOS
// put it, a FAT32 one at 1 MiB boundaries, and a Linux partition after them.
struct PeerPartition {
    qint64 start;
    qint64 sectors;
    const char* type; // sfdisk's type
    int fatBits;      // 0: not formatted
    const char* label;
    const char* file; // put there by mcopy
};
// The array counts from 0 but partitions from 1, so kPartitions[1] is partition 2. The first ends
// at 40,063, short of the second's start; the second ends at 40,960 + 73,728 = 114,688, exactly
// where the third begins.
constexpr PeerPartition kPartitions[] = {
    {63, 40000, "6", 16, "SYSTEM", "ONE.TXT"},
    {40960, 73728, "c", 32, "DATA", "TWO.TXT"},
    {114688, 4096, "83", 0, nullptr, nullptr},
};
// The end of the last partition, 114,688 + 4,096. It has to grow along with the table above.
constexpr qint64 kDiskSectors = 118784;

// Returns empty bytes both for an empty file and for one that cannot be opened.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held, and reports a short write as failure.
bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Overwrites `bytes` at `offset` of an existing file.
bool Patch(const QString& path, qint64 offset, const QByteArray& bytes) {
    // Opening for reading and writing keeps the rest of the disk; opening for writing alone would
    // cut the file to nothing first.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(offset) &&
           file.write(bytes) == bytes.size();
}

QStringList TopLevelTexts(const CLeftView& tree) {
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts << tree.topLevelItem(i)->text(0);
    return texts;
}

// Selects a partition's item as a click does, and lets the switch run.
void ClickPartition(RunningApp& running, unsigned number) {
    // Takes the partition's number, from 1, not its index. A failed check leaves this helper but
    // not the test that called it.
    QTreeWidgetItem* item = running.tree().PartitionItem(number);
    QVERIFY(item);
    running.tree().setCurrentItem(item);
    // Two rounds, so that events posted while the first is being handled are delivered too before
    // the caller looks at the result.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

// initTestCase builds one disk with sfdisk, mkfs.fat and mcopy, so what the window shows is
// checked against other programs' work. The tests share that disk: those that only edit in memory
// open it directly, while those that save or patch bytes take a copy.
class PartitionsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString disk;
    // Why the disk could not be built; empty when it was. Set by initTestCase and read by init
    // before each test.
    QString failure;

    QString Path(const QString& name) const { return dir.filePath(name); }

    // A copy of the peers' disk that a test may change.
    QString CopyOfDisk(const QString& name) const {
        // QFile::copy will not overwrite, so an earlier copy is removed first. An empty path means
        // the copy failed.
        const QString copy = Path(name);
        QFile::remove(copy);
        return QFile::copy(disk, copy) ? copy : QString();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        disk = Path("disk.img");
        {
            // The inner block closes the file before sfdisk opens it. Resizing gives zeros up to
            // the full 60,817,408 bytes.
            QFile file(disk);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(kDiskSectors * kSector));
        }
        QByteArray script = "label: dos\n";
        // Each partition becomes one line, such as "start=63, size=40000, type=6".
        for (const PeerPartition& partition : kPartitions)
            script += QStringLiteral("start=%1, size=%2, type=%3\n")
                          .arg(partition.start)
                          .arg(partition.sectors)
                          .arg(QLatin1String(partition.type))
                          .toUtf8();
        // A missing tool is recorded rather than failed here, so init can skip the tests with the
        // reason.
        if (uitest::RunPeer("sfdisk", {"-q", disk}, script) != 0) {
            failure = "sfdisk is missing or failed";
            return;
        }
        // Each partition gets a file of its own name, which tells the tests which volume is on
        // show. The second text is 14 bytes long, the figure the status bar test expects.
        QVERIFY(WriteAll(Path("ONE.TXT"), "partition one\n"));
        QVERIFY(WriteAll(Path("TWO.TXT"), "partition two\n"));
        for (const PeerPartition& partition : kPartitions) {
            if (partition.fatBits == 0)
                continue;
            QStringList mkfs{"-F", QString::number(partition.fatBits), "-n", partition.label};
            // One sector per cluster keeps the 73,728-sector volume above the 65,525 clusters
            // FAT32 needs; two would leave fewer than 37,000.
            if (partition.fatBits == 32)
                mkfs << "-s"
                     << "1";
            // mkfs.fat takes the offset in sectors but the size in blocks of 1 KiB, hence the
            // halving: 40,000 sectors are 20,000 blocks.
            mkfs << "--offset" << QString::number(partition.start) << disk
                 << QString::number(partition.sectors / 2);
            // The mtools suffix takes bytes, not sectors: partition 1 is at 63 * 512 = 32,256.
            const QString at = disk + "@@" + QString::number(partition.start * kSector);
            if (uitest::RunPeer("mkfs.fat", mkfs) != 0 ||
                uitest::RunPeer("mcopy", {"-i", at, Path(partition.file), "::/"}) != 0) {
                failure = "mkfs.fat or mcopy is missing or failed";
                return;
            }
        }
    }

    void init() {
        // Cleared before each test, so that window or dialog settings do not carry over.
        uitest::ClearSettings();
        if (!failure.isEmpty())
            QSKIP(qPrintable(failure));
    }

    void partitionsAreTopLevelItemsAndTheFirstFatOneOpens() {
        RunningApp running({disk});
        QVERIFY(running.started);
        // The sizes are rounded to whole units of 1,048,576 bytes: 40,000 sectors are about 19.5
        // and show as 20 MB, while 73,728 are exactly 36.
        QCOMPARE(TopLevelTexts(running.tree()),
                 (QStringList{"1: SYSTEM (FAT16, 20 MB)", "2: DATA (FAT32, 36 MB)",
                              "3: Linux (not FAT)"}));
        QCOMPARE(running.doc().CurrentPartition(), 1u);
        QCOMPARE(running.ListNames(), QStringList{"ONE.TXT"});
        // The [*] is where Qt shows the modified mark; windowTitle() returns it as it was set,
        // changed or not.
        QCOMPARE(running.frame().windowTitle(),
                 QStringLiteral("disk.img (partition 1)[*] - Kestrine"));
        QCOMPARE(running.tree().currentItem(), running.tree().PartitionItem(1));
        // The Linux partition is there, greyed, with what it is.
        const QTreeWidgetItem* linux = running.tree().PartitionItem(3);
        QVERIFY(!(linux->flags() & Qt::ItemIsEnabled));
        QVERIFY2(linux->toolTip(0).contains("Linux (0x83)"), qPrintable(linux->toolTip(0)));
        // Partition 2 can be selected although it has not been opened yet.
        QVERIFY(running.tree().PartitionItem(2)->flags() & Qt::ItemIsEnabled);
        // A hard-disk volume is no floppy format to move into another.
        QVERIFY(!running.frame().CommandAction(ID_IMAGE_CHANGE_FORMAT)->isEnabled());
        QVERIFY(running.status().GetPaneText(1).startsWith("20 MB FAT16:  "));
        // The tree, sized for 8.3 names, widens to show the partitions' names.
        const QFontMetrics metrics = running.tree().fontMetrics();
        QVERIFY(running.tree().width() > metrics.horizontalAdvance("2: DATA (FAT32, 36 MB)"));
        QVERIFY(running.prompt.messages.isEmpty());
    }

    void selectingAPartitionMakesItTheCurrentVolume() {
        RunningApp running({disk});
        ClickPartition(running, 2);
        QCOMPARE(running.doc().CurrentPartition(), 2u);
        QCOMPARE(running.ListNames(), QStringList{"TWO.TXT"});
        QCOMPARE(running.frame().windowTitle(),
                 QStringLiteral("disk.img (partition 2)[*] - Kestrine"));
        QCOMPARE(QString::fromStdU16String(running.doc().image.label), QStringLiteral("DATA"));
        QCOMPARE(running.doc().image.format->fatType(), 32u);
        // A hard disk's sizes in the unit that suits them, the bytes in the tooltip.
        const QString diskText = running.status().GetPaneText(1);
        // The used kilobyte is two clusters of one sector, one for the root directory and one for
        // TWO.TXT.
        QVERIFY2(diskText.startsWith("36 MB FAT32:  1.0 KB used,  ") &&
                     diskText.endsWith(" MB free"),
                 qPrintable(diskText));
        const QString detail = running.status().PaneWidget(1)->toolTip();
        // 73,728 sectors of 512 bytes make the 37,748,736 bytes.
        QVERIFY2(detail.startsWith("37,748,736 bytes: 1,024 used, "), qPrintable(detail));
        QCOMPARE(running.status().GetPaneText(3), QStringLiteral("1 file(s) (14 bytes)"));
        QCOMPARE(running.status().GetPaneText(4), QStringLiteral("DATA  \\"));
        // The current partition's item stands for its root and holds its folders.
        QCOMPARE(running.tree().currentItem(), running.tree().PartitionItem(2));
        // Just the current partition's item leads to a directory entry; the others give null until
        // they are selected.
        QCOMPARE(CLeftView::EntryOf(running.tree().PartitionItem(2)), &running.doc().image.root);
        QVERIFY(!CLeftView::EntryOf(running.tree().PartitionItem(1)));

        // The greyed partition cannot be made current, by the tree or otherwise.
        QVERIFY(!running.doc().SelectPartition(3));
        ClickPartition(running, 3);
        QCOMPARE(running.doc().CurrentPartition(), 2u);
        QVERIFY(running.prompt.messages.isEmpty());
    }

    // Edits partition 1, then 2, and undoes them in the same order. Each undo must touch its own
    // volume, while the document and the window title stay modified as long as either partition
    // has a change.
    void eachPartitionKeepsItsOwnEditsAndUndo() {
        RunningApp running({disk});
        QString message;
        QVERIFY(running.doc().CreateFolder(nullptr, "FIRST", message));
        ClickPartition(running, 2);
        // The edit just made belongs to partition 1's history, so there is nothing to undo here.
        QVERIFY(!running.doc().UndoStack().canUndo());
        QVERIFY(running.doc().IsModified()); // partition 1 still has a change
        QVERIFY(running.frame().isWindowModified());
        QVERIFY(running.doc().CreateFolder(nullptr, "SECOND", message));
        QCOMPARE(running.ListNames(), (QStringList{"SECOND", "TWO.TXT"}));
        QCOMPARE(running.tree().PartitionItem(2)->childCount(), 1);

        ClickPartition(running, 1);
        QCOMPARE(running.ListNames(), (QStringList{"FIRST", "ONE.TXT"}));
        QCOMPARE(running.frame().CommandAction(ID_EDIT_UNDO)->text(),
                 QStringLiteral("&Undo New Folder"));
        running.Trigger(ID_EDIT_UNDO);
        QCOMPARE(running.ListNames(), QStringList{"ONE.TXT"});
        // Undoing its one edit makes partition 1 clean again, but the folder in partition 2 keeps
        // the document modified.
        QVERIFY(!running.doc().IsPartitionModified(1));
        QVERIFY(running.doc().IsPartitionModified(2));
        QVERIFY(running.doc().IsModified());

        ClickPartition(running, 2);
        QCOMPARE(running.ListNames(), (QStringList{"SECOND", "TWO.TXT"}));
        running.Trigger(ID_EDIT_UNDO);
        QCOMPARE(running.ListNames(), QStringList{"TWO.TXT"});
        QVERIFY(!running.doc().IsModified());
        QVERIFY(!running.frame().isWindowModified());
        // Redo makes the document modified again, so that closing has something to ask about.
        running.Trigger(ID_EDIT_REDO);
        QCOMPARE(running.ListNames(), (QStringList{"SECOND", "TWO.TXT"}));
        // Closing asks once for the whole disk.
        running.prompt.answers = {CPrompt::Answer::No};
        running.frame().close();
        QCOMPARE(running.prompt.questions, QStringList{"Save changes to disk.img?"});
    }

    void aFolderOpenedInAPartitionIsCurrentAgainWhenItComesBack() {
        RunningApp running({disk});
        QString message;
        kestrine::DiskEntry* folder = running.doc().CreateFolder(nullptr, "DEEP", message);
        QVERIFY(folder);
        // Setting the folder does not tell the views; the update with this hint does, as when a
        // folder is opened in the window.
        running.doc().currentFolder = folder;
        running.doc().UpdateAllViews(CBrimbleDoc::kHintCurrentFolder);
        ClickPartition(running, 2);
        // Partition 2 starts at its own root instead of taking over the other's folder.
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\"));
        ClickPartition(running, 1);
        QCOMPARE(running.CurrentFolderPath(), QStringLiteral("\\DEEP"));
    }

    // Compares raw bytes around the changed partition and has mdir look inside both, so the result
    // does not rest on the program's own reading of the disk.
    void saveWritesTheChangedPartitionsOnly() {
        const QString copy = CopyOfDisk("save.img");
        const QByteArray before = ReadAll(copy);
        // Partition 2 covers bytes 20,971,520 up to but not including 58,720,256. Anything outside
        // must survive the first save unchanged.
        const qint64 start = kPartitions[1].start * kSector;
        const qint64 end = start + kPartitions[1].sectors * kSector;
        // Takes an index into kPartitions, so 0 is partition 1. A path that mdir cannot find gives
        // a nonzero exit code and so false.
        const auto peerFinds = [&](int partition, const QString& path) {
            const QString at =
                copy + "@@" + QString::number(kPartitions[partition].start * kSector);
            return uitest::RunPeer("mdir", {"-b", "-i", at, path}) == 0;
        };
        {
            // This window lives in an inner block, so it is gone before the file is read back.
            RunningApp running({copy});
            ClickPartition(running, 2);
            QString message;
            QVERIFY(running.doc().CreateFolder(nullptr, "SAVED", message));
            // Partition 1 is current but unchanged when Save runs, so the save has to reach the
            // changed partition behind it.
            ClickPartition(running, 1);
            running.Trigger(ID_FILE_SAVE);
            QVERIFY2(running.prompt.messages.isEmpty(),
                     qPrintable(running.prompt.messages.value(0).text));
            QVERIFY(!running.doc().IsModified());
            QVERIFY(!running.frame().isWindowModified());
        }
        const QByteArray after = ReadAll(copy);
        QCOMPARE(after.size(), before.size());
        // The first part holds the partition table and partition 1, the last part the Linux
        // partition.
        QVERIFY(after.left(start) == before.left(start));
        QVERIFY(after.mid(end) == before.mid(end));
        // Without this, a save that wrote nothing would pass the two checks above.
        QVERIFY(after != before);
        QVERIFY(peerFinds(1, "::/SAVED"));
        QVERIFY(!peerFinds(0, "::/SAVED"));

        // Changes in both partitions: one Save writes both.
        RunningApp running({copy});
        QString message;
        QVERIFY(running.doc().CreateFolder(nullptr, "FIRST", message));
        ClickPartition(running, 2);
        // This removes the folder saved in the first half, so both a new entry and a deletion have
        // to reach the disk with one Save.
        QVERIFY(running.doc().DeleteEntries({uitest::Find(running.doc().image, "SAVED")}) == 1);
        running.Trigger(ID_FILE_SAVE);
        QVERIFY2(running.prompt.messages.isEmpty(),
                 qPrintable(running.prompt.messages.value(0).text));
        QVERIFY(!running.doc().IsPartitionModified(1));
        QVERIFY(!running.doc().IsPartitionModified(2));
        QVERIFY(peerFinds(0, "::/FIRST"));
        QVERIFY(!peerFinds(1, "::/SAVED"));
        QVERIFY(peerFinds(1, "::/TWO.TXT"));
    }

    // The chosen file must not be created, and the document must keep its old path.
    void saveAsIntoAnotherFileIsRefusedForAPartitionedDisk() {
        const QString copy = CopyOfDisk("saveas.img");
        RunningApp running({copy});
        running.prompt.chosenPaths = {Path("elsewhere.img")};
        running.Trigger(ID_FILE_SAVE_AS);
        QCOMPARE(running.prompt.messages.size(), 1);
        QVERIFY(
            running.prompt.messages.front().text.startsWith(copy + " holds a partitioned disk"));
        QVERIFY(!QFile::exists(Path("elsewhere.img")));
        QCOMPARE(running.doc().GetPathName(), copy);
    }

    void aBrokenChainOfLogicalPartitionsIsToldOnce() {
        // Partition 4 becomes an extended one whose first record is blank.
        const QString copy = CopyOfDisk("chain.img");
        // The table's entries are 16 bytes each from 0x1BE, so the fourth starts at byte 494.
        const qint64 slot4 = 0x1BE + 3 * 16;
        QByteArray entry(16, '\0');
        // Byte 4 of an entry is its type, and 0x05 marks an extended partition.
        entry[4] = 0x05;
        // In sectors. They end at 118,000, within the 118,784 of the disk, so the blank record is
        // found and not a read past the end.
        const quint32 start = 116000, count = 2000;
        for (int i = 0; i < 4; ++i) {
            // Stored lowest byte first: 116,000 is 0x1C520 and becomes 20 C5 01 00.
            entry[8 + i] = char(start >> (8 * i));
            entry[12 + i] = char(count >> (8 * i));
        }
        QVERIFY(Patch(copy, slot4, entry));
        // A blank sector lacks the 55 AA signature that ends a partition table.
        QVERIFY(Patch(copy, start * kSector, QByteArray(kSector, '\0')));
        RunningApp running({copy});
        QCOMPARE(running.prompt.messages.size(), 1);
        QVERIFY2(running.prompt.messages.front().text.contains(
                     "the chain of logical partitions in partition 4 finds no partition table"),
                 qPrintable(running.prompt.messages.front().text));
        // The three other partitions remain usable, so the message informs and opening goes on.
        QCOMPARE(running.prompt.messages.front().icon, CUserFeedback::MessageIcon::Information);
        // The extended partition holds the logical ones; it is no item itself.
        QCOMPARE(running.tree().topLevelItemCount(), 3);
        // Switching there and back must not bring the message up again.
        ClickPartition(running, 2);
        ClickPartition(running, 1);
        QCOMPARE(running.prompt.messages.size(), 1);
    }

    void aPartitionThatCannotBeReadIsGreyedOnceTried() {
        const QString copy = CopyOfDisk("broken.img");
        // Partition 2's boot sector says 0 bytes per sector.
        QVERIFY(Patch(copy, kPartitions[1].start * kSector + 11, QByteArray(2, '\0')));
        RunningApp running({copy});
        // The switch fails after the item has been selected, so the tree has to go back to
        // partition 1 and grey the item it left.
        ClickPartition(running, 2);
        QCOMPARE(running.doc().CurrentPartition(), 1u);
        QCOMPARE(running.prompt.messages.size(), 1);
        QVERIFY2(running.prompt.messages.front().text.contains("partition 2 of " + copy),
                 qPrintable(running.prompt.messages.front().text));
        QCOMPARE(running.ListNames(), QStringList{"ONE.TXT"});
        QCOMPARE(running.tree().currentItem(), running.tree().PartitionItem(1));
        QVERIFY(!(running.tree().PartitionItem(2)->flags() & Qt::ItemIsEnabled));
    }

    void aDiskOfOnePartitionShowsAsOneVolume() {
        const QString single = Path("single.img");
        QFile::remove(single);
        {
            QFile file(single);
            // 63 sectors before the partition and 40,000 in it.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(40063 * kSector));
        }
        // Without a size, sfdisk gives the partition the rest of the disk; mkfs.fat then fills it
        // with 20,000 blocks of 1 KiB.
        QCOMPARE(uitest::RunPeer("sfdisk", {"-q", single}, "label: dos\nstart=63, type=6\n"), 0);
        QCOMPARE(uitest::RunPeer("mkfs.fat", {"-F", "16", "--offset", "63", single, "20000"}), 0);
        RunningApp running({single});
        QCOMPARE(TopLevelTexts(running.tree()), QStringList{"\\"});
        QCOMPARE(running.frame().windowTitle(), QStringLiteral("single.img[*] - Kestrine"));
        // The number is 0 even though the volume lies in the table's first entry, and the title
        // names no partition either.
        QCOMPARE(running.doc().CurrentPartition(), 0u);
    }

    void refusedFormatsShowTheEnginesWayOut() {
        // One sector with just the signature and a version of 3, stored highest byte first and so
        // ending at byte 7, is enough to be recognised as qcow2.
        QByteArray qcow(kSector, '\0');
        qcow.replace(0, 4, QByteArray("QFI\xfb", 4));
        qcow[7] = 3;
        const QString path = Path("disk.qcow2");
        QVERIFY(WriteAll(path, qcow));
        RunningApp running;
        running.prompt.chosenPaths = {path};
        running.Trigger(ID_FILE_OPEN);
        QCOMPARE(running.prompt.messages.size(), 1);
        QVERIFY2(running.prompt.messages.front().text.contains("is a qcow2 image") &&
                     running.prompt.messages.front().text.contains("qemu-img convert -O raw"),
                 qPrintable(running.prompt.messages.front().text));
        // The refused file must not replace the untitled document.
        QCOMPARE(running.frame().windowTitle(), QStringLiteral("Untitled[*] - Kestrine"));
    }
};

KESTRINE_UI_TEST_MAIN(PartitionsTest)
#include "PartitionsTest.moc"
