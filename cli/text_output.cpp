/*
 * Turns values read from an image into the text and JSON the commands print, and a typed serial
 * number back into its value. The stamp formats share appendStamp, which alone decides whether a
 * stamp is shown; a refusal comes back as false or nullopt with the output untouched. The append
 * functions write to the end of the caller's string, so a long listing can reuse one buffer.
 */
#include "cli/text_output.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "engine/fat/disk_image.h"
#include "engine/host/host_files.h"

namespace kestrine::cli {

namespace {

bool appendStamp(std::string& out, uint16_t date, uint16_t time, unsigned extraSeconds,
                 bool withTime) {
    if (!isShownDosStamp(date, time))
        return false;
    // By hand rather than through printf: a recursive listing formats one stamp
    // per entry, and every field has a fixed width of digits.
    const DosDateTime stamp = decodeDosDateTime(date, time);
    // Only the letters are overwritten; the dashes, the space and the colons stay where they are.
    char text[] = "YYYY-MM-DD HH:MM:SS";
    // Fills the field from its right end, so leading zeros come by themselves: put(5, 7, 2) writes
    // '7' at 6, then '0' at 5.
    auto put = [&text](size_t at, int value, size_t digits) {
        for (size_t i = digits; i-- > 0; value /= 10)
            text[at + i] = char('0' + value % 10);
    };
    put(0, stamp.year, 4);
    put(5, stamp.month, 2);
    put(8, stamp.day, 2);
    put(11, stamp.hour, 2);
    put(14, stamp.minute, 2);
    put(17, stamp.second + int(extraSeconds), 2);
    // The array counts its terminating zero, hence the minus 1 for 19 characters; the first 10 are
    // the date alone.
    out.append(text, withTime ? sizeof text - 1 : 10);
    return true;
}

std::optional<std::string> stampText(uint16_t date, uint16_t time, unsigned extraSeconds,
                                     bool withTime) {
    std::string text;
    if (!appendStamp(text, date, time, extraSeconds, withTime))
        return std::nullopt;
    return text;
}

} // namespace

bool appendModified(std::string& out, uint16_t date, uint16_t time) {
    return appendStamp(out, date, time, 0, true);
}

std::optional<std::string> formatCreated(uint16_t date, uint16_t time, uint8_t tenths) {
    // Up to 199 units of 10 ms fill the odd second the two-second time cannot hold.
    return stampText(date, time, tenths >= 100 ? 1 : 0, true);
}

std::optional<std::string> formatDate(uint16_t date) {
    // Time 0 is midnight, so the hour can't keep a good date from being shown.
    return stampText(date, 0, 0, false);
}

std::string attributeLetters(uint8_t attributes) {
    std::string letters;
    if (attributes & kAttrReadOnly)
        letters += 'R';
    if (attributes & kAttrHidden)
        letters += 'H';
    if (attributes & kAttrSystem)
        letters += 'S';
    if (attributes & kAttrArchive)
        letters += 'A';
    return letters;
}

std::optional<std::string> formatModified(uint16_t date, uint16_t time) {
    std::string text;
    if (!appendModified(text, date, time))
        return std::nullopt;
    return text;
}

std::string formatSerial(uint32_t serial) {
    char text[16];
    // Padded with zeros: 0x1A2B gives "00001A2B".
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(serial));
    return text;
}

std::optional<uint32_t> parseSerial(std::string_view text) {
    // Eight digits of 4 bits fill the 32 bits exactly, so the value below can't overflow.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return std::nullopt;
        // "1aF" goes through 1 and 26 to 431.
        value = value * 16 + digit;
    }
    return value;
}

void appendEscapedName(std::string& out, std::u16string_view name) {
    // What `out` already holds before this point is neither tested nor changed.
    const size_t start = out.size();
    appendAsUtf8(out, name);
    const auto needsEscape = [](char c) {
        // Where char is signed, the UTF-8 bytes from 0x80 up are negative and would pass for
        // control characters without this cast.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F || c == '\\';
    };
    // Nearly every name has nothing to escape.
    if (std::none_of(out.begin() + ptrdiff_t(start), out.end(), needsEscape))
        return;
    // A copy, because the name is cut from `out` and written again with its escapes.
    const std::string raw = out.substr(start);
    out.resize(start);
    for (const char c : raw) {
        // The backslash is escaped too, so a name with a real backslash and 't' differs from one
        // with a tab. Byte 0x1B becomes "\x1b".
        if (!needsEscape(c)) {
            out += c;
            continue;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        const auto b = static_cast<unsigned char>(c);
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
    }
}

// "A\r\nB" gives "A\nB\n". A text of carriage returns alone ends up empty and gets no line feed.
std::string textAsLines(std::u16string_view text) {
    std::u16string kept;
    for (char16_t c : text) {
        if (c != u'\r')
            kept += c;
    }
    std::string lines = toUtf8(kept);
    if (!lines.empty() && lines.back() != '\n')
        lines += '\n';
    return lines;
}

void printJson(const nlohmann::ordered_json& value) {
    // Names read from a disk are byte codes, never invalid UTF-16, but a lone
    // surrogate must not be able to abort the output.
    std::cout << value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << '\n';
}

} // namespace kestrine::cli
