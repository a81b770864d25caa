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

// Any text to an 8.3 name (upper case, short-name character set, "_" for the rest).
std::u16string makeShortName(std::u16string_view name);

// BASE~n.EXT, cutting the base so that base and tail fit in 8 characters.
std::u16string addNumericTail(std::u16string_view shortName, uint32_t n);

// makeShortName(name), with the first free numeric tail when a child of `folder`
// other than `self` already has that name as its 8.3 name or its long name
// (compared with a-z folded onto A-Z).
std::u16string uniqueShortName(const DiskEntry& folder, std::u16string_view name,
                               const DiskEntry* self);

// The name field of a directory entry: base and extension space-filled, a
// leading 0xE5 stored as 0x05.
std::array<uint8_t, 11> packShortName(std::u16string_view shortName);

bool isShortNameChar(char16_t c);

} // namespace kestrine
