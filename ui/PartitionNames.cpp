/*
 * Builds the tree text and tooltip of a partition from its table entry and from what was read of
 * its volume. Both share one lookup from type byte to name, which falls back to the type's code.
 * The tree text relies on the volume's own FAT type and label, while the tooltip relies on the
 * partition table alone.
 */
#include "ui/PartitionNames.h"

#include "engine/fat/code_page.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/volume_origin.h"
#include "engine/image_opening.h"
#include "ui/SizeText.h"

namespace partitionnames {

namespace {

struct TypeNameRow {
    uint8_t type;
    const char* name;
};

// The types found beside FAT volumes on the disks of PCs and emulators.
constexpr TypeNameRow kTypeNames[] = {
    {0x01, "FAT12"},           {0x04, "FAT16"},         {0x06, "FAT16"},
    {0x07, "NTFS or exFAT"},   {0x0B, "FAT32"},         {0x0C, "FAT32"},
    {0x0E, "FAT16"},           {0x11, "hidden FAT12"},  {0x14, "hidden FAT16"},
    {0x16, "hidden FAT16"},    {0x17, "hidden NTFS"},   {0x1B, "hidden FAT32"},
    {0x1C, "hidden FAT32"},    {0x1E, "hidden FAT16"},  {0x27, "Windows recovery"},
    {0x42, "Windows dynamic"}, {0x63, "Unix System V"}, {0x82, "Linux swap"},
    {0x83, "Linux"},           {0x8E, "Linux LVM"},     {0xA5, "FreeBSD"},
    {0xA6, "OpenBSD"},         {0xA8, "macOS UFS"},     {0xA9, "NetBSD"},
    {0xAF, "macOS HFS+"},      {0xBE, "Solaris boot"},  {0xBF, "Solaris"},
    {0xEF, "EFI system"},      {0xFB, "VMware VMFS"},   {0xFD, "Linux RAID"},
};

QString TypeCode(uint8_t type) {
    return QString::fromStdU16String(kestrine::partitionTypeText(type));
}

} // namespace

// Several types can share a name: 0x04, 0x06 and 0x0E all give "FAT16". The tooltip therefore
// shows the code beside the name.
QString TypeName(uint8_t type) {
    for (const TypeNameRow& row : kTypeNames) {
        if (row.type == type)
            return QString::fromLatin1(row.name);
    }
    return QStringLiteral("type %1").arg(TypeCode(type));
}

QString NodeText(const kestrine::ListedPartition& entry, const kestrine::NamingOptions& naming) {
    const kestrine::Partition& partition = entry.partition;
    const QString number = QString::number(partition.number);
    // Other partitions are named by type only, so their label and size are not used.
    if (!partition.isFat())
        return QStringLiteral("%1: %2 (not FAT)").arg(number, TypeName(partition.type));
    const QString size = sizetext::Readable(partition.bytes());
    // A volume whose boot sector could not be read has no FAT type of its own.
    const QString kind =
        entry.fatType != 0 ? QStringLiteral("FAT%1").arg(entry.fatType) : QStringLiteral("FAT");
    // FAT labels are padded with spaces; trimming removes the padding and turns a blank label into
    // an empty one, which selects the shorter form below.
    const QString label = QString::fromStdU16String(naming.oemPage().decode(entry.label)).trimmed();
    if (label.isEmpty())
        return QStringLiteral("%1: %2 (%3)").arg(number, kind, size);
    // All four texts go in with one arg call, so a label that contains "%3" is shown as it is and
    // not filled in by a later call.
    return QStringLiteral("%1: %2 (%3, %4)").arg(number, label, kind, size);
}

QString ToolTip(const kestrine::ListedPartition& entry, const QString& problem) {
    const kestrine::Partition& partition = entry.partition;
    // Each arg call fills the lowest markers still left, so the calls must stay in the order of
    // the numbers; the call with two texts fills %2 and %3 together.
    QString text = QStringLiteral("Partition %1: %2 (%3), from sector %4, %5")
                       .arg(partition.number)
                       .arg(TypeName(partition.type), TypeCode(partition.type))
                       .arg(partition.firstSector)
                       .arg(sizetext::Bytes(partition.bytes()));
    if (partition.active)
        text += QStringLiteral(", active");
    // Appended after the markers are filled, so a percent sign in the problem text is left alone.
    if (!problem.isEmpty())
        text += QStringLiteral("\nCannot be opened: ") + problem;
    return text;
}

} // namespace partitionnames
