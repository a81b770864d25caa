#include "cli/option_checks.h"

#include "cli/text_output.h"
#include "engine/code_page.h"
#include "engine/disk_image.h"
#include "engine/host_files.h"

namespace kestrine::cli {

CLI::Validator formatKeyCheck() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            if (findFormat(fromUtf8(value)))
                return {};
            return "unknown format '" + value + "' (use 1440, 720, 1200, 360 or 2880)";
        },
        "KEY");
}

CLI::Validator serialCheck() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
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
