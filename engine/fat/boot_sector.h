// Sector 0: our own generated boot sector, the fields stamped at every save, and
// what we recover from a foreign sector for display.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine {

struct DiskImage;
struct DiskFormat;

using BootSector = std::array<uint8_t, 512>;

namespace boot {
// Byte offsets into sector 0; multi-byte values are little-endian.
inline constexpr size_t kJump = 0; // 3 bytes: EB 3C 90
inline constexpr size_t kOem = 3;  // 8 bytes
inline constexpr size_t kOemBytes = 8;
inline constexpr size_t kBytesPerSector = 11;    // 2 bytes
inline constexpr size_t kSectorsPerCluster = 13; // 1 byte
inline constexpr size_t kReservedSectors = 14;   // 2 bytes
inline constexpr size_t kFatCount = 16;          // 1 byte
inline constexpr size_t kRootEntries = 17;       // 2 bytes
inline constexpr size_t kTotalSectors = 19;      // 2 bytes
inline constexpr size_t kMedia = 21;             // 1 byte
inline constexpr size_t kSectorsPerFat = 22;     // 2 bytes
inline constexpr size_t kSectorsPerTrack = 24;   // 2 bytes
inline constexpr size_t kHeads = 26;             // 2 bytes
inline constexpr size_t kHiddenSectors = 28;     // 4 bytes
inline constexpr size_t kTotalSectors32 = 32;    // 4 bytes
inline constexpr size_t kDriveNumber = 36;       // 1 byte
inline constexpr size_t kReserved1 = 37;         // 1 byte
inline constexpr size_t kExtendedSignature = 38; // 1 byte: 0x29
inline constexpr size_t kSerial = 39;            // 4 bytes
inline constexpr size_t kLabel = 43;             // 11 bytes
inline constexpr size_t kLabelBytes = 11;
inline constexpr size_t kFileSystemType = 54; // 8 bytes: "FAT12   "
inline constexpr size_t kBootProgram = 62;    // 26 bytes
inline constexpr size_t kBootMessage = 88;    // up to 421 bytes plus a zero
inline constexpr size_t kBootMessageMax = 421;
inline constexpr size_t kSignature = 510; // 55 AA
// The FAT32 form of bytes 36-89; the extended fields move up by 28 bytes.
inline constexpr size_t kSectorsPerFat32 = 36;  // 4 bytes
inline constexpr size_t kExtFlags = 40;         // 2 bytes
inline constexpr size_t kFsVersion = 42;        // 2 bytes: minor, major
inline constexpr size_t kRootCluster = 44;      // 4 bytes
inline constexpr size_t kFsInfoSector = 48;     // 2 bytes
inline constexpr size_t kBackupBootSector = 50; // 2 bytes
inline constexpr size_t kFat32Shift = 28;       // kSerial, kLabel ... + 28
inline constexpr size_t kFat32BootProgram = 90;
inline constexpr size_t kFat32BootMessage = 116; // our FAT32 program's message
inline constexpr size_t kFat32BootMessageMax = 393;
inline constexpr uint8_t kExtendedSignatureValue = 0x29;
} // namespace boot

// Regenerates image.bootSector from oemName and bootText; sets ownBootSector.
void buildBootSector(DiskImage& image);

// Encodes a boot message as stored at offset 88 (without the terminating zero):
// CR dropped, LF as CR LF (dropped whole if it would not fit), tab as space,
// anything outside 0x20-0x7E as '?', at most 421 bytes.
std::string encodeBootText(std::u16string_view text);
// The same within `maxBytes` (393 behind our FAT32 program).
std::string encodeBootText(std::u16string_view text, size_t maxBytes);

// A volume serial from the local clock.
uint32_t clockSerial();
// The same formula for a given local time (year in full, month 1-12).
uint32_t serialFromTime(int year, int month, int day, int hour, int minute, int second);

// Bytes 3-10 as characters of the same code, trailing spaces removed.
std::u16string oemFromBootSector(const BootSector& sector);

// The boot message of a sector. For our own boot program (isOwnBootProgram) the
// message exactly as stored, CR LF pairs and blank lines included. For any other:
// the strings of printable characters, CR and LF in bytes 62-509 that end at a
// zero byte or at byte 509, cut into lines at LF (CR dropped); the lines of at
// least 6 characters, joined by CR LF. Empty when the sector holds no such text.
// A FAT32 boot sector's program starts at byte 90 (`programStart`).
std::u16string extractBootText(const BootSector& sector, size_t programStart = boot::kBootProgram);

// True when bytes 62-509 are what buildBootSector writes for the message they
// hold: our boot program, an encoded boot text, a zero and zeros after it; or,
// behind the jump EB 58 90, bytes 90-509 hold our FAT32 volume's program and
// its message (from byte 116, at most 393 bytes).
bool isOwnBootProgram(const BootSector& sector);

// True when the image's boot program is ours: built here, or read from an image
// that we made. Saving lays such an image out afresh; any other boot program may
// point at sectors of its loader, so saving then keeps files where they lie.
bool hasOwnBootProgram(const DiskImage& image);

// Stores the OEM string (cut to 8 characters) and writes it into bytes 3-10 in
// place; the rest of the sector, a foreign boot program included, stays.
void setOemName(DiskImage& image, std::u16string_view oem);

// The OEM string as bytes 3-10 hold it and read it back: cut to 8 characters,
// anything but printable ASCII as "_", trailing spaces dropped.
std::u16string storedOemText(std::u16string_view oem);
// The boot text as our own sector holds it and reads it back (encodeBootText).
std::u16string storedBootText(std::u16string_view text);

// What storing the text changes, one notice each, none when nothing changes:
// "The OEM string holds at most 8 characters of printable ASCII; stored as %s";
// "The boot text holds only printable ASCII characters; %s stored as ?" (each
// such character once, control characters as U+XXXX), "Tabs in the boot text
// were stored as spaces", "The boot text holds at most 421 bytes; it was cut to %zu".
std::vector<std::u16string> oemNotices(std::u16string_view oem);
std::vector<std::u16string> bootTextNotices(std::u16string_view text);

struct BootFieldsChange {
    bool changed = false;                // any of the three fields differed
    bool replacedForeignProgram = false; // a new boot text replaced a program not ours
    // Why nothing was changed: the boot text of a hard-disk volume whose boot
    // program is not ours ("The boot text of a hard-disk volume can be changed
    // only when its boot program is Kestrine's"), where a floppy's program
    // would be replaced but a hard disk's loader and layout fields must stay.
    std::u16string refusal;
    // oemNotices and bootTextNotices of the fields that changed.
    std::vector<std::u16string> notices;
};

// The Boot Sector command: only a field that differs once stored counts. The
// OEM string is written in place, the serial at the next save; only a new boot
// text rebuilds the sector with our own boot program. The image then holds the
// OEM string and boot text as stored (storedOemText, storedBootText).
BootFieldsChange applyBootFields(DiskImage& image, std::u16string_view oem,
                                 std::u16string_view text, uint32_t serial);

// The bytes of boot text our program holds on a volume of this layout: 421,
// or 393 on FAT32.
size_t bootTextLimit(const DiskFormat& format);

// Writes our boot program and the encoded text (cut to its form's limit) with
// the jump to it: the form of bytes 62-509, or for FAT32 of bytes 90-509. The
// parameter block is left alone.
void writeOwnBootProgram(BootSector& sector, bool fat32, std::u16string_view text);

// Rebuilds the boot text of a hard-disk volume's sector in place when it holds
// our own program in the form of its layout (FAT12/FAT16, or FAT32 when
// format.fat32Fields); false, and the sector unchanged, for any other program.
bool setHardDiskBootText(BootSector& sector, const DiskFormat& format, std::u16string_view text);

// Writes every field that a save stamps, whatever the sector held: geometry of
// `format` (its total in bytes 19-20, or in bytes 32-35 when it is wider than 16
// bits or the layout keeps it there), the serial, the extended signature,
// "FAT12   " and 55 AA. The label bytes (`label` as byte codes, or "NO NAME    ")
// are written when `ownBootSector` is true or the sector already carried the
// extended signature 0x29, and also whenever `label` is empty, so that a cleared
// label cannot come back from a sector that was read from a file. Otherwise
// they are left alone.
void stampSavedFields(BootSector& sector, const DiskFormat& format, uint32_t serial,
                      std::u16string_view label, bool ownBootSector);

} // namespace kestrine
