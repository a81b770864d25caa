#include "engine/fat/boot_sector.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "engine/fat/disk_image.h"
#include "engine/host/host_files.h"

namespace kestrine {

namespace {

constexpr std::array<uint8_t, 3> kJumpBytes = {0xEB, 0x3C, 0x90};
// The FAT32 sector's jump over its longer parameter block, to byte 90.
constexpr std::array<uint8_t, 3> kFat32JumpBytes = {0xEB, 0x58, 0x90};

// Real-mode code at 0x7C3E: print the zero-terminated message at 0x7C58 with the
// BIOS teletype service, wait for a key, then reboot through int 19h. A FAT16
// volume's sector has the same parameter block layout and carries it unchanged.
constexpr std::array<uint8_t, 26> kBootProgram = {
    0x31, 0xC0, 0x8E, 0xD8, 0xBE, 0x58, 0x7C, 0xAC, 0x08, 0xC0, 0x74, 0x06, 0xB4,
    0x0E, 0xCD, 0x10, 0xEB, 0xF5, 0x30, 0xE4, 0xCD, 0x16, 0xCD, 0x19, 0xEB, 0xFE};

// The same program at 0x7C5A in a FAT32 sector, with its message at 0x7C74.
constexpr std::array<uint8_t, 26> kFat32BootProgram = {0x31, 0xC0,       // xor ax,ax
                                                       0x8E, 0xD8,       // mov ds,ax
                                                       0xBE, 0x74, 0x7C, // mov si,0x7C74
                                                       0xAC,             // next: lodsb
                                                       0x08, 0xC0,       // or al,al
                                                       0x74, 0x06,       // jz done
                                                       0xB4, 0x0E,       // mov ah,0x0E
                                                       0xCD, 0x10,       // int 0x10
                                                       0xEB, 0xF5,       // jmp next
                                                       0x30, 0xE4,       // done: xor ah,ah
                                                       0xCD, 0x16,       // int 0x16: wait for a key
                                                       0xCD, 0x19,       // int 0x19: boot again
                                                       0xEB, 0xFE};      // jmp $

// Where each form of our program keeps its message, and how much it holds.
struct ProgramForm {
    const std::array<uint8_t, 3>& jump;
    const std::array<uint8_t, 26>& program;
    size_t programStart;
    size_t messageStart;
    size_t messageMax;
};
constexpr ProgramForm kShortForm = {kJumpBytes, kBootProgram, boot::kBootProgram,
                                    boot::kBootMessage, boot::kBootMessageMax};
constexpr ProgramForm kFat32Form = {kFat32JumpBytes, kFat32BootProgram, boot::kFat32BootProgram,
                                    boot::kFat32BootMessage, boot::kFat32BootMessageMax};

constexpr char kFileSystemType[] = "FAT12   ";
constexpr char kNoName[] = "NO NAME    ";
constexpr size_t kMinBootTextRun = 6;

void put16(BootSector& sector, size_t offset, uint16_t value) {
    sector[offset] = uint8_t(value & 0xFF);
    sector[offset + 1] = uint8_t(value >> 8);
}

void put32(BootSector& sector, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        sector[offset + i] = uint8_t(value >> (8 * i));
}

bool printable(unsigned c) {
    return c >= 0x20 && c <= 0x7E;
}

void writeOemBytes(BootSector& sector, std::u16string_view oem) {
    for (size_t i = 0; i < boot::kOemBytes; ++i) {
        uint8_t byte = ' ';
        if (i < oem.size())
            byte = printable(oem[i]) ? uint8_t(oem[i]) : uint8_t('_');
        sector[boot::kOem + i] = byte;
    }
}

} // namespace

namespace {

// True when the sector holds the form's program and a message that
// encodeBootText can produce: printable bytes and CR LF pairs, a zero, and
// zeros up to the signature.
bool holdsProgram(const BootSector& sector, const ProgramForm& form) {
    if (!std::equal(form.program.begin(), form.program.end(),
                    sector.begin() + ptrdiff_t(form.programStart)))
        return false;
    size_t at = form.messageStart;
    const size_t limit = form.messageStart + form.messageMax;
    while (at < limit && sector[at] != 0) {
        if (sector[at] == 0x0D) {
            if (at + 1 >= limit || sector[at + 1] != 0x0A)
                return false;
            at += 2;
        } else if (printable(sector[at])) {
            ++at;
        } else {
            return false;
        }
    }
    return std::all_of(sector.begin() + ptrdiff_t(at), sector.begin() + boot::kSignature,
                       [](uint8_t byte) { return byte == 0; });
}

// Which of our programs the sector holds. The FAT32 one is ours only behind
// its own jump: elsewhere bytes 90 on may be any other program's code.
const ProgramForm* ownProgramForm(const BootSector& sector) {
    if (holdsProgram(sector, kShortForm))
        return &kShortForm;
    if (std::equal(kFat32JumpBytes.begin(), kFat32JumpBytes.end(), sector.begin()) &&
        holdsProgram(sector, kFat32Form))
        return &kFat32Form;
    return nullptr;
}

void writeProgram(BootSector& sector, const ProgramForm& form, std::u16string_view text) {
    std::copy(form.jump.begin(), form.jump.end(), sector.begin());
    std::copy(form.program.begin(), form.program.end(),
              sector.begin() + ptrdiff_t(form.programStart));
    const std::string message = encodeBootText(text, form.messageMax);
    std::fill(sector.begin() + ptrdiff_t(form.messageStart), sector.begin() + boot::kSignature,
              uint8_t(0));
    std::copy(message.begin(), message.end(), sector.begin() + ptrdiff_t(form.messageStart));
}

} // namespace

std::string encodeBootText(std::u16string_view text) {
    return encodeBootText(text, boot::kBootMessageMax);
}

std::string encodeBootText(std::u16string_view text, size_t maxBytes) {
    std::string bytes;
    for (char16_t c : text) {
        if (bytes.size() >= maxBytes)
            break;
        if (c == u'\r')
            continue;
        if (c == u'\n') {
            // A line break is never split: without room for both bytes it ends the text.
            if (bytes.size() + 2 > maxBytes)
                break;
            bytes += "\r\n";
        } else if (c == u'\t') {
            bytes += ' ';
        } else if (printable(c)) {
            bytes += char(c);
        } else {
            bytes += '?';
        }
    }
    return bytes;
}

void buildBootSector(DiskImage& image) {
    BootSector& sector = image.bootSector;
    std::fill(sector.begin() + boot::kBytesPerSector, sector.end(), uint8_t(0));
    std::copy(kJumpBytes.begin(), kJumpBytes.end(), sector.begin() + boot::kJump);
    writeOemBytes(sector, image.oemName);
    std::copy(kBootProgram.begin(), kBootProgram.end(), sector.begin() + boot::kBootProgram);
    const std::string message = encodeBootText(image.bootText);
    std::copy(message.begin(), message.end(), sector.begin() + boot::kBootMessage);
    sector[boot::kBootMessage + message.size()] = 0;
    image.ownBootSector = true;
}

uint32_t serialFromTime(int year, int month, int day, int hour, int minute, int second) {
    const uint32_t high = uint32_t(hour * 256 + minute + year) & 0xFFFF;
    const uint32_t low = uint32_t(month * 256 + second + day) & 0xFFFF;
    return (high << 16) | low;
}

uint32_t clockSerial() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return serialFromTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec);
}

std::u16string oemFromBootSector(const BootSector& sector) {
    std::u16string oem;
    for (size_t i = 0; i < boot::kOemBytes; ++i)
        oem += char16_t(sector[boot::kOem + i]);
    while (!oem.empty() && oem.back() == u' ')
        oem.pop_back();
    return oem;
}

std::u16string extractBootText(const BootSector& sector, size_t programStart) {
    // Our own program prints its message byte for byte, blank and short lines
    // included, so the text reads back exactly as it was written.
    if (const ProgramForm* form = ownProgramForm(sector)) {
        std::u16string text;
        for (size_t at = form->messageStart; sector[at] != 0; ++at)
            text += char16_t(sector[at]);
        return text;
    }
    // A message is a string of printable characters, CR and LF that ends at a zero
    // byte or at the signature. Printable bytes that run into anything else are
    // machine code (pop and push instructions are printable), not text.
    auto isTextByte = [](uint8_t byte) { return printable(byte) || byte == 0x0D || byte == 0x0A; };
    std::u16string result;
    size_t i = programStart;
    while (i < boot::kSignature) {
        if (!isTextByte(sector[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < boot::kSignature && isTextByte(sector[end]))
            ++end;
        if (end == boot::kSignature || sector[end] == 0) {
            std::u16string run;
            auto endRun = [&] {
                if (run.size() >= kMinBootTextRun) {
                    if (!result.empty())
                        result += u"\r\n";
                    result += run;
                }
                run.clear();
            };
            for (size_t at = i; at < end; ++at) {
                if (sector[at] == 0x0A)
                    endRun();
                else if (sector[at] != 0x0D)
                    run += char16_t(sector[at]);
            }
            endRun();
        }
        i = end;
    }
    return result;
}

bool isOwnBootProgram(const BootSector& sector) {
    return ownProgramForm(sector) != nullptr;
}

bool hasOwnBootProgram(const DiskImage& image) {
    return image.ownBootSector || isOwnBootProgram(image.bootSector);
}

std::u16string storedOemText(std::u16string_view oem) {
    std::u16string stored;
    for (size_t i = 0; i < boot::kOemBytes && i < oem.size(); ++i)
        stored += printable(oem[i]) ? oem[i] : u'_';
    while (!stored.empty() && stored.back() == u' ')
        stored.pop_back();
    return stored;
}

std::u16string storedBootText(std::u16string_view text) {
    const std::string bytes = encodeBootText(text);
    return std::u16string(bytes.begin(), bytes.end());
}

void setOemName(DiskImage& image, std::u16string_view oem) {
    image.oemName = std::u16string(oem.substr(0, boot::kOemBytes));
    writeOemBytes(image.bootSector, image.oemName);
}

namespace {

std::u16string trailingSpacesDropped(std::u16string_view text) {
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    return std::u16string(text);
}

// Each character of the text that encodeBootText stores as "?", once.
std::u16string replacedBootTextChars(std::u16string_view text) {
    std::u16string replaced;
    for (char16_t c : text) {
        if (c != u'\r' && c != u'\n' && c != u'\t' && !printable(c) &&
            replaced.find(c) == std::u16string::npos)
            replaced += c;
    }
    return replaced;
}

// What the notices name of the text: the characters themselves, but control
// characters as U+XXXX, which would otherwise vanish or break the line.
std::u16string shownChars(std::u16string_view chars) {
    std::u16string shown;
    for (char16_t c : chars) {
        if (!shown.empty())
            shown += u' ';
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
            shown += fromUtf8(code);
        } else
            shown += c;
    }
    return shown;
}

} // namespace

std::vector<std::u16string> oemNotices(std::u16string_view oem) {
    const std::u16string stored = storedOemText(oem);
    if (stored == trailingSpacesDropped(oem))
        return {};
    return {formatText(
        u"The OEM string holds at most 8 characters of printable ASCII; stored as %s", stored)};
}

std::vector<std::u16string> bootTextNotices(std::u16string_view text) {
    std::vector<std::u16string> notices;
    const std::u16string replaced = replacedBootTextChars(text);
    if (!replaced.empty())
        notices.push_back(
            formatText(u"The boot text holds only printable ASCII characters; %s stored as ?",
                       shownChars(replaced)));
    if (text.find(u'\t') != std::u16string_view::npos)
        notices.push_back(u"Tabs in the boot text were stored as spaces");
    // Everything but carriage returns takes room: a line feed is stored as two bytes.
    size_t needed = 0;
    for (char16_t c : text)
        needed += c == u'\r' ? 0 : c == u'\n' ? 2 : 1;
    if (needed > boot::kBootMessageMax)
        notices.push_back(formatText(u"The boot text holds at most %zu bytes; it was cut to %zu",
                                     boot::kBootMessageMax, encodeBootText(text).size()));
    return notices;
}

BootFieldsChange applyBootFields(DiskImage& image, std::u16string_view oem,
                                 std::u16string_view text, uint32_t serial) {
    BootFieldsChange change;
    const bool newText =
        text != image.bootText && storedBootText(text) != storedBootText(image.bootText);
    if (newText && image.hardDiskVolume && !isOwnBootProgram(image.bootSector)) {
        change.refusal = u"The boot text of a hard-disk volume can be changed only when its "
                         u"boot program is Kestrine's";
        return change;
    }
    // Text that comes out as the sector already holds it is no change.
    if (oem != image.oemName && storedOemText(oem) != image.oemName) {
        change.notices = oemNotices(oem);
        setOemName(image, storedOemText(oem));
        change.changed = true;
    }
    if (newText) {
        change.replacedForeignProgram = !hasOwnBootProgram(image);
        const std::vector<std::u16string> notices = bootTextNotices(text);
        change.notices.insert(change.notices.end(), notices.begin(), notices.end());
        if (image.hardDiskVolume) {
            // Only the program and its text change: the parameter block of a
            // FAT16 or FAT32 volume stays as it is.
            setHardDiskBootText(image.bootSector, *image.format, text);
            const std::string stored = encodeBootText(text, bootTextLimit(*image.format));
            image.bootText = std::u16string(stored.begin(), stored.end());
        } else {
            // Kept as stored, so that it reads the same now as after the next load.
            image.bootText = storedBootText(text);
            buildBootSector(image);
        }
        change.changed = true;
    }
    // The serial is stamped into the sector at every save.
    if (serial != image.serial) {
        image.serial = serial;
        change.changed = true;
    }
    return change;
}

void stampSavedFields(BootSector& sector, const DiskFormat& format, uint32_t serial,
                      std::u16string_view label, bool ownBootSector) {
    // Bytes 43-53 are a label only in a sector that says so with 0x29; in an
    // older sector they may be anything, even boot code.
    const bool hasLabelField = sector[boot::kExtendedSignature] == boot::kExtendedSignatureValue;
    put16(sector, boot::kBytesPerSector, format.bytesPerSector);
    sector[boot::kSectorsPerCluster] = format.sectorsPerCluster;
    put16(sector, boot::kReservedSectors, format.reservedSectors);
    sector[boot::kFatCount] = format.fatCount;
    put16(sector, boot::kRootEntries, format.rootEntries);
    const bool wide = format.wideTotalSectors || format.totalSectors > 0xFFFF;
    put16(sector, boot::kTotalSectors, wide ? 0 : uint16_t(format.totalSectors));
    sector[boot::kMedia] = format.media;
    put16(sector, boot::kSectorsPerFat, format.sectorsPerFat);
    put16(sector, boot::kSectorsPerTrack, format.sectorsPerTrack);
    put16(sector, boot::kHeads, format.heads);
    put32(sector, boot::kHiddenSectors, format.hiddenSectors);
    put32(sector, boot::kTotalSectors32, wide ? format.totalSectors : 0);
    sector[boot::kDriveNumber] = 0x00;
    sector[boot::kReserved1] = 0;
    sector[boot::kExtendedSignature] = boot::kExtendedSignatureValue;
    put32(sector, boot::kSerial, serial);
    // Both places hold the label, as fsck.fat and the other tools expect. An
    // empty label is written even without 0x29: the reader would otherwise fall
    // back to the old bytes on the next load.
    if (ownBootSector || hasLabelField || label.empty()) {
        for (size_t i = 0; i < boot::kLabelBytes; ++i) {
            uint8_t byte = uint8_t(kNoName[i]);
            if (!label.empty())
                byte = i < label.size() ? uint8_t(label[i] & 0xFF) : uint8_t(' ');
            sector[boot::kLabel + i] = byte;
        }
    }
    std::copy(kFileSystemType, kFileSystemType + 8, sector.begin() + boot::kFileSystemType);
    sector[boot::kSignature] = 0x55;
    sector[boot::kSignature + 1] = 0xAA;
}

size_t bootTextLimit(const DiskFormat& format) {
    return format.fat32Fields ? boot::kFat32BootMessageMax : boot::kBootMessageMax;
}

void writeOwnBootProgram(BootSector& sector, bool fat32, std::u16string_view text) {
    writeProgram(sector, fat32 ? kFat32Form : kShortForm, text);
}

bool setHardDiskBootText(BootSector& sector, const DiskFormat& format, std::u16string_view text) {
    const ProgramForm* form = ownProgramForm(sector);
    if (form != (format.fat32Fields ? &kFat32Form : &kShortForm))
        return false;
    writeProgram(sector, *form, text);
    return true;
}

} // namespace kestrine
