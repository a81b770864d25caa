#include "cli/text_output.h"

#include <cstdio>
#include <iostream>

#include "engine/disk_image.h"
#include "engine/host_files.h"

namespace kestrine::cli {

bool appendModified(std::string& out, uint16_t date, uint16_t time) {
    if (!isShownDosStamp(date, time))
        return false;
    // By hand rather than through printf: a recursive listing formats one stamp
    // per entry, and every field has a fixed width of digits.
    const DosDateTime stamp = decodeDosDateTime(date, time);
    char text[] = "YYYY-MM-DD HH:MM:SS";
    auto put = [&text](size_t at, int value, size_t digits) {
        for (size_t i = digits; i-- > 0; value /= 10)
            text[at + i] = char('0' + value % 10);
    };
    put(0, stamp.year, 4);
    put(5, stamp.month, 2);
    put(8, stamp.day, 2);
    put(11, stamp.hour, 2);
    put(14, stamp.minute, 2);
    put(17, stamp.second, 2);
    out.append(text, sizeof text - 1);
    return true;
}

std::optional<std::string> formatModified(uint16_t date, uint16_t time) {
    std::string text;
    if (!appendModified(text, date, time))
        return std::nullopt;
    return text;
}

std::string formatSerial(uint32_t serial) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(serial));
    return text;
}

std::optional<uint32_t> parseSerial(std::string_view text) {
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
        value = value * 16 + digit;
    }
    return value;
}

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
