/*
 * Builds CLI11 validators from small functions that get the option's text and return an empty
 * string to accept it, or the message to show. They only test and leave the text as typed, so its
 * conversion happens elsewhere. The second argument of each Validator is the word the help shows
 * for the value.
 */
#include "cli/option_checks.h"

#include <charconv>

#include "cli/text_output.h"
#include "engine/fat/code_page.h"
#include "engine/fat/disk_image.h"
#include "engine/host/host_files.h"

namespace kestrine::cli {

std::string formatKeyList() {
    std::string list;
    const auto& rows = diskFormats();
    for (size_t i = 0; i < rows.size(); ++i) {
        // Three keys would read "A, B or C": the last one gets " or ", the first nothing.
        if (i > 0)
            list += i + 1 == rows.size() ? " or " : ", ";
        list += toUtf8(rows[i].key);
    }
    return list;
}

CLI::Validator formatKeyCheck() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            if (findFormat(fromUtf8(value)))
                return {};
            return "unknown format '" + value + "' (use " + formatKeyList() + ")";
        },
        "KEY");
}

CLI::Validator rootEntriesCheck() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            uint32_t entries = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), entries);
            // The whole text must be used up: "512x" parses as 512 but stops before the end. A
            // number too large for 32 bits sets the error.
            if (error == std::errc() && end == value.data() + value.size() && entries >= 16 &&
                entries <= 65520 && entries % 16 == 0)
                return {};
            return "'" + value + "' is not a multiple of 16 from 16 to 65520";
        },
        "N");
}

CLI::Validator serialCheck() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            // Tests whether there is a value, not the value itself, so serial "0" is accepted.
            if (parseSerial(value))
                return {};
            return "'" + value + "' is not 1 to 8 hexadecimal digits";
        },
        "HEX");
}

CLI::Validator codePageCheck() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            unsigned number = 0;
            // Five digits keep the number at 99999 or below. A longer text may wrap it around, but
            // then `digits` is false and the number is not used.
            bool digits = !value.empty() && value.size() <= 5;
            for (char c : value) {
                digits = digits && c >= '0' && c <= '9';
                number = number * 10 + unsigned(c - '0');
            }
            if (digits && CodePage::find(number))
                return {};
            return "unknown code page '" + value + "' (437 and 850 are two that are known)";
        },
        "N");
}

} // namespace kestrine::cli
