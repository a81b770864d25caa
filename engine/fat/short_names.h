// 8.3 names: making them from any text, making them unique in a folder, and
// packing them into a directory entry's 11-byte name field.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrine {

struct DiskEntry;

inline constexpr uint32_t kMaxNumericTail = 999999;

struct SplitName {
    std::u16string base;
    std::u16string extension;
};

// At the last dot, unless there is none or it is the first character.
SplitName splitExtension(std::u16string_view name);

class CodePage;

// Any text to an 8.3 name: upper case, the short-name character set, and, with
// a code page, any other character the page holds as its byte (É as 0x90 in
// 437); "_" for the rest. Without a page every character above 0x7F is "_".
std::u16string makeShortName(std::u16string_view name, const CodePage* page = nullptr);

// BASE~n.EXT, cutting the base so that base and tail fit in 8 characters.
std::u16string addNumericTail(std::u16string_view shortName, uint32_t n);

// makeShortName(name, page), with the first free numeric tail when a child of
// `folder` other than `self` already has that name as its 8.3 name or its long
// name (compared with a-z folded onto A-Z).
std::u16string uniqueShortName(const DiskEntry& folder, std::u16string_view name,
                               const DiskEntry* self, const CodePage* page = nullptr);

// The same with the first free numeric tail always, for a name that may not be
// stored as it is (a DOS device name).
std::u16string tailedShortName(const DiskEntry& folder, std::u16string_view name,
                               const DiskEntry* self, const CodePage* page = nullptr);

// True when the base of the 8.3 name is CON, PRN, AUX, NUL, COM1-COM9 or
// LPT1-LPT9 (any extension, a-z folded): DOS opens the device, not the file.
bool isDosDeviceName(std::u16string_view shortName);

// The name field of a directory entry: base and extension space-filled, a
// leading 0xE5 stored as 0x05.
std::array<uint8_t, 11> packShortName(std::u16string_view shortName);

bool isShortNameChar(char16_t c);

} // namespace kestrine
