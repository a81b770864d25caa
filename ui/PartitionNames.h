// How the folder tree names the partitions of a disk: "1: SYSTEM (FAT32, 2.0
// GB)", "2: FAT16 (500 MB)", "3: Linux (not FAT)", and what their tooltips say.
#pragma once

#include <QString>

#include <cstdint>

namespace kestrine {
struct ListedPartition;
struct NamingOptions;
} // namespace kestrine

namespace partitionnames {

// The usual name of a partition type ("Linux", "NTFS or exFAT"), or "type 0x83"
// for one outside the small table of common ones.
QString TypeName(uint8_t type);
// The tree item's text; the label is decoded through `naming`'s code page.
QString NodeText(const kestrine::ListedPartition& entry, const kestrine::NamingOptions& naming);
// Its type, first sector and exact size, and `problem` when it cannot be opened.
QString ToolTip(const kestrine::ListedPartition& entry, const QString& problem);

} // namespace partitionnames
