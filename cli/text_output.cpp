#include "cli/text_output.h"

#include <cstdio>
#include <iostream>

#include "engine/disk_image.h"
#include "engine/host_files.h"

namespace kestrine::cli {

std::optional<std::string> formatModified(uint16_t date, uint16_t time) {
    if (!isShownDosStamp(date, time))
        return std::nullopt;
    const DosDateTime stamp = decodeDosDateTime(date, time);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", stamp.year, stamp.month,
                  stamp.day, stamp.hour, stamp.minute, stamp.second);
    return std::string(text);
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
