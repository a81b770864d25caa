// The items a drag out of the image offers and the "FileGroupDescriptorW" block
// that describes them to a drop target: one 592-byte record per item after a
// 4-byte count, little-endian, with no padding. Free of Qt so that the byte
// layout can be checked on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrine {
struct DiskEntry;
}

// One file or empty folder of a drag. `path` is relative to the drop target,
// built from short names joined by backslashes. `entry` is the file whose data
// are offered, null for an empty folder; it points into the document's tree and
// is valid only while that tree is unchanged.
struct DragItem {
    std::u16string path;
    const kestrine::DiskEntry* entry = nullptr;
};

namespace descriptor {
// Offsets and sizes of the shell's FILEGROUPDESCRIPTORW / FILEDESCRIPTORW.
inline constexpr size_t kCountBytes = 4;      // cItems
inline constexpr size_t kRecordBytes = 592;   // one FILEDESCRIPTORW
inline constexpr size_t kFlags = 0;           // dwFlags, 4 bytes
inline constexpr size_t kAttributes = 36;     // dwFileAttributes, 4 bytes
inline constexpr size_t kLastWriteTime = 56;  // ftLastWriteTime, 8 bytes
inline constexpr size_t kFileSizeHigh = 64;   // nFileSizeHigh, 4 bytes
inline constexpr size_t kFileSizeLow = 68;    // nFileSizeLow, 4 bytes
inline constexpr size_t kFileName = 72;       // cFileName, 260 UTF-16 units
inline constexpr size_t kFileNameChars = 260; // including the terminating zero

inline constexpr uint32_t kFdAttributes = 0x0004; // dwFileAttributes is valid
inline constexpr uint32_t kFdWritesTime = 0x0020; // ftLastWriteTime is valid
inline constexpr uint32_t kFdFileSize = 0x0040;   // nFileSize* are valid
inline constexpr uint32_t kFdUnicode = 0x4000;    // the record is the wide form

inline constexpr uint32_t kAttributeDirectory = 0x10; // FILE_ATTRIBUTE_DIRECTORY
inline constexpr uint32_t kAttributeNormal = 0x80;    // FILE_ATTRIBUTE_NORMAL
} // namespace descriptor

static_assert(descriptor::kFileName + 2 * descriptor::kFileNameChars == descriptor::kRecordBytes);

// A DOS stamp taken as local time, as a UTC file time (100-ns ticks since
// 1 January 1601). False when the stamp is none (date 0) or is no valid moment.
bool DosStampToFileTime(uint16_t date, uint16_t time, uint64_t& fileTime);

// The descriptor block for `items`, in item order: 4 + 592 * n bytes.
std::vector<uint8_t> EncodeFileGroupDescriptor(const std::vector<DragItem>& items);
