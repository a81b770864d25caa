// File > New Hard Disk Image...: the dialog's fields, and the disk it makes,
// which must be what `kestrine-cli new --size` makes of the same choices.
#include "UiTestSupport.h"

#include "document/CBrimbleDoc.h"
#include "shell/CMainFrame.h"
#include "ui/CHardDiskDlg.h"
#include "ui/CommandIds.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>

#include <algorithm>

using namespace command;
using uitest::RunningApp;

namespace {

// Partition tables count in sectors of this size, and a VHD footer is one of them long. The
// volume's own sector size is read from its boot sector instead.
constexpr qint64 kSector = 512;

// A file that cannot be opened reads as empty, so a caller has to rule out emptiness before it
// compares two results.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing only drops the old contents. A short write counts as failure, and the file
// is closed by the time the caller goes on.
bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The byte ranges where two new disks made the same way may differ: what
// comes from the clock. The volume serial numbers of the boot sector and its
// FAT32 backup, the label entry's stamps, the MBR's disk signature, and a VHD
// footer's time stamp, checksum and identifier.
QList<QPair<qint64, qint64>> ClockRanges(const QByteArray& disk, bool partitioned, bool vhd) {
    // Reads a little-endian number of up to four bytes, highest byte first: 3F 00 00 00 gives 63.
    // The cast to uchar keeps bytes from 0x80 up from being sign-extended into the result. The
    // caller must keep the bytes within the disk.
    const auto le = [&](qint64 at, int bytes) {
        quint32 value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | uchar(disk[at + i]);
        return qint64(value);
    };
    QList<QPair<qint64, qint64>> ranges;
    qint64 volume = 0;
    if (partitioned) {
        ranges.append({440, 4});
        // The first partition entry starts at 0x1BE and holds its start sector 8 bytes in. A start
        // of 63 puts the volume at byte 32,256; without a table the volume starts at 0.
        volume = le(0x1BE + 8, 4) * kSector;
    }
    // FAT32 leaves the 16-bit sectors-per-FAT field at 0 and keeps the count in the 32-bit field
    // at 36, which moves the serial number from 39 to 67 as well.
    const bool fat32 = le(volume + 22, 2) == 0;
    ranges.append({volume + (fat32 ? 67 : 39), 4});
    if (fat32)
        ranges.append({volume + 6 * kSector + 67, 4});
    const qint64 sectorBytes = le(volume + 11, 2);
    const qint64 fats = uchar(disk[volume + 16]);
    const qint64 perFat = fat32 ? le(volume + 36, 4) : le(volume + 22, 2);
    // The FATs follow the reserved sectors, and on FAT12 and FAT16 the root directory follows the
    // FATs. With 1 reserved sector and 2 FATs of 128 sectors, it is 257 sectors into the volume.
    qint64 root = volume + (le(volume + 14, 2) + fats * perFat) * sectorBytes;
    // On FAT32 the root is a cluster chain in the data area, which begins where the sum above
    // ends. Clusters are numbered from 2, so a root at cluster 2 adds nothing.
    if (fat32)
        root += (le(volume + 44, 4) - 2) * uchar(disk[volume + 13]) * sectorBytes;
    // Looks through the root's first sector, 16 entries of 32 bytes when sectors are 512 bytes.
    // The second condition keeps the reads inside the disk.
    for (qint64 entry = root; entry < root + sectorBytes && entry + 32 <= disk.size();
         entry += 32) {
        // The attribute must be exactly the volume label's; long-name entries carry 0x0F and do
        // not match. The 13 bytes run from the creation time's fine part at 13 to the write date
        // ending at 25, and so take in the high cluster word at 20 too.
        if (disk[entry + 11] == 0x08)
            ranges.append({entry + 13, 13});
    }
    if (vhd) {
        // The footer is the file's last sector. Its checksum is computed over the time stamp and
        // identifier, so it changes whenever they do.
        const qint64 footer = disk.size() - kSector;
        ranges.append({footer + 24, 4});
        ranges.append({footer + 64, 4});
        ranges.append({footer + 68, 16});
    }
    return ranges;
}

// The offsets where the two disks differ outside the clock's ranges.
QList<qint64> DifferencesOutside(const QByteArray& ours, const QByteArray& theirs, bool partitioned,
                                 bool vhd) {
    QList<qint64> differences;
    // No byte has offset -1, so disks of different sizes can never pass for equal, and the loop
    // below may index both alike.
    if (ours.size() != theirs.size())
        return {-1};
    // Taking the ranges from one disk is enough: the fields that place them are compared too, so a
    // different layout shows up as differences.
    const auto ranges = ClockRanges(theirs, partitioned, vhd);
    for (qint64 i = 0; i < ours.size(); ++i) {
        if (ours[i] == theirs[i])
            continue;
        const bool clock = std::any_of(ranges.begin(), ranges.end(), [i](const auto& range) {
            return i >= range.first && i < range.first + range.second;
        });
        if (!clock)
            differences.append(i);
        // Eleven offsets are plenty for a failure message, and stopping there spares the rest of a
        // disk that differs throughout.
        if (differences.size() > 10)
            break;
    }
    return differences;
}

} // namespace

// Drives the dialog alone for its size field, then through the menu command for the disk it makes.
// Files go to one temporary directory shared by the tests, so each test uses names of its own.
class NewHardDiskTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString Path(const QString& name) const { return dir.filePath(name); }

private slots:
    // Qt Test runs this before every test and every data row, so no choice remembered in the
    // settings reaches the next one.
    void init() { uitest::ClearSettings(); }

    // A byte count of 0 marks text that must be refused. Units are binary however they are
    // spelled, so "1.5 GB" is 1536 MiB. The casts come first because 2 GiB does not fit an int.
    void newHardDiskDialogChecksTheSize_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qulonglong>("bytes");
        QTest::newRow("preset") << "504 MB" << qulonglong(504) * 1024 * 1024;
        QTest::newRow("engine_form") << "64M" << qulonglong(64) * 1024 * 1024;
        QTest::newRow("gibibytes") << "2 GiB" << qulonglong(2) * 1024 * 1024 * 1024;
        QTest::newRow("decimal") << "1.5 GB" << qulonglong(1536) * 1024 * 1024;
        QTest::newRow("not_a_size") << "big" << qulonglong(0);
    }
    void newHardDiskDialogChecksTheSize() {
        QFETCH(QString, typed);
        QFETCH(qulonglong, bytes);
        CHardDiskDlg dialog;
        QCOMPARE(CHardDiskDlg::SizePresets(),
                 (QStringList{"32 MB", "128 MB", "504 MB", "2 GB", "8 GB"}));
        // A child of a hidden window is never visible, so the error label can be checked only once
        // the dialog is shown.
        dialog.show();
        dialog.SizeBox()->setEditText(typed);
        dialog.accept();
        QCOMPARE(dialog.result() == QDialog::Accepted, bytes != 0);
        QCOMPARE(dialog.ErrorLabel()->isVisible(), bytes == 0);
        if (bytes != 0)
            QCOMPARE(qulonglong(dialog.options.sizeBytes), bytes);
        else
            QVERIFY2(dialog.ErrorLabel()->text().contains("Not a size: big"),
                     qPrintable(dialog.ErrorLabel()->text()));
    }

    // Each row gives the same choices twice, as dialog settings and as command line arguments. FAT
    // box index 0 goes with no --fat option, 1 with 16 and 2 with 32. The last row asks for a VHD
    // through the file name alone.
    void newHardDiskImageIsWhatTheCommandLineMakes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("fat");   // index in the FAT box
        QTest::addColumn<bool>("bare"); // no partition table
        QTest::addColumn<bool>("mib");  // 1 MiB alignment
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("cli");
        QTest::newRow("dos_partitioned_fat16")
            << "dos.img"
            << "64 MB" << 0 << false << false << "NEWDISK"
            << QStringList{"--size", "64M", "--label", "NEWDISK"};
        QTest::newRow("mib_fat32") << "mib.img"
                                   << "128 MB" << 2 << false << true << ""
                                   << QStringList{"--size", "128M", "--fat", "32", "--align", "1M"};
        QTest::newRow("bare_fat16")
            << "bare.img"
            << "32 MB" << 1 << true << false << "BARE"
            << QStringList{"--size", "32M", "--fat", "16", "--no-partition", "--label", "BARE"};
        QTest::newRow("vhd") << "fixed.vhd"
                             << "32 MB" << 0 << false << false << ""
                             << QStringList{"--size", "32M"};
    }
    void newHardDiskImageIsWhatTheCommandLineMakes() {
        QFETCH(QString, name);
        QFETCH(QString, size);
        QFETCH(int, fat);
        QFETCH(bool, bare);
        QFETCH(bool, mib);
        QFETCH(QString, label);
        QFETCH(QStringList, cli);
        const QString ours = Path("ours-" + name);
        const QString theirs = Path("cli-" + name);
        // With both files gone beforehand, the bytes compared below come from this run.
        QFile::remove(ours);
        QFile::remove(theirs);

        RunningApp running;
        // Stands in for the user while the command shows its dialog. It refers to this function's
        // locals, which outlive the Trigger call.
        running.prompt.modalAction = [&](QDialog& shown) {
            auto& dialog = static_cast<CHardDiskDlg&>(shown);
            dialog.SizeBox()->setEditText(size);
            dialog.FatBox()->setCurrentIndex(fat);
            (bare ? dialog.BareButton() : dialog.PartitionedButton())->setChecked(true);
            if (!bare)
                (mib ? dialog.MiBAlignmentButton() : dialog.DosAlignmentButton())->setChecked(true);
            // The label is typed in lower case but expected in capitals below: "newdisk" has to
            // come out as "NEWDISK".
            QTest::keyClicks(dialog.LabelEdit(), label.toLower());
            dialog.accept();
            return dialog.result();
        };
        // The answer to the file chooser has to be waiting before the command runs.
        running.prompt.chosenPaths = {ours};
        running.Trigger(ID_FILE_NEW_HARD_DISK);
        QCOMPARE(running.prompt.chooserTitles, QStringList{"New Hard Disk Image"});
        QVERIFY2(running.prompt.messages.isEmpty(),
                 qPrintable(running.prompt.messages.value(0).text));
        QCOMPARE(running.doc().GetPathName(), ours);
        QCOMPARE(QString::fromStdU16String(running.doc().image.label), label);

        QProcess process;
        process.start(KESTRINE_CLI_PATH, QStringList{"new", theirs} + cli);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray ourBytes = ReadAll(ours);
        // Without this check, two unreadable files would both count as empty and of equal size. If
        // only the command line's file is missing, the sizes differ and the comparison fails.
        QVERIFY(!ourBytes.isEmpty());
        QCOMPARE(DifferencesOutside(ourBytes, ReadAll(theirs), !bare, name.endsWith(".vhd")),
                 QList<qint64>());
    }

    void newHardDiskImageReplacesAFileOnlyWhenMade() {
        const QString path = Path("taken.img");
        QVERIFY(WriteAll(path, "old contents"));
        RunningApp running;
        running.prompt.modalAction = [](QDialog& shown) {
            auto& dialog = static_cast<CHardDiskDlg&>(shown);
            // 32 MB is 65,536 sectors. One FAT at 4 bytes per cluster already takes about 512 of
            // them, which leaves fewer than the 65,525 clusters FAT32 requires even at one sector
            // each.
            dialog.SizeBox()->setEditText("32 MB");
            // FAT32 needs more clusters than 32 MB of 512-byte sectors hold.
            dialog.FatBox()->setCurrentIndex(2);
            dialog.accept();
            return dialog.result();
        };
        running.prompt.chosenPaths = {path};
        running.Trigger(ID_FILE_NEW_HARD_DISK);
        QCOMPARE(running.prompt.messages.size(), 1);
        QCOMPARE(ReadAll(path), QByteArray("old contents"));
        // The failed attempt must leave no partly made file beside the old one either.
        QCOMPARE(QDir(dir.path()).entryList({"taken.img.new-*"}), QStringList());
        QVERIFY(running.doc().GetPathName().isEmpty());
    }
};

KESTRINE_UI_TEST_MAIN(NewHardDiskTest)
#include "NewHardDiskTest.moc"
