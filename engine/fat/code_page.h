// OEM code pages: what the bytes 0x80-0xFF of 8.3 names and volume labels
// stand for. Tables are built once per page from glibc's iconv converters, never
// typed by hand. Bytes 0x00-0x7F are ASCII in every page offered.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrine {

inline constexpr unsigned kDefaultCodePage = 437;

class CodePage {
public:
    // The page with that number ("CPnnn" to iconv), built on first use and kept
    // for the life of the program; nullptr when iconv has no such page or it is
    // not a single-byte page that keeps ASCII. Safe to call from any thread.
    static const CodePage* find(unsigned number);

    // CP437, the page of the original PC and the default everywhere. Never null:
    // without iconv's converter its upper half decodes as U+FFFD.
    static const CodePage& defaultPage();

    unsigned number() const { return number_; }

    // The character a byte stands for; U+FFFD for a byte the page leaves undefined.
    char16_t decode(uint8_t byte) const;
    // Text held as byte codes (each character 0-255) to the characters they stand for.
    std::u16string decode(std::u16string_view bytes) const;
    // The byte that stands for a character; nothing when the page cannot hold it.
    std::optional<uint8_t> encode(char16_t c) const;

private:
    explicit CodePage(unsigned number);

    unsigned number_;
    std::array<char16_t, 128> upperHalf_{};
};

} // namespace kestrine
