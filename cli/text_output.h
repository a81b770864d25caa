// Texts the commands print: stamps, serial numbers, boot text lines and JSON.
// Nothing here decides what a command prints, only how a value looks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrine::cli {

// "YYYY-MM-DD HH:MM:SS", or nothing for a stamp the editor's Modified column
// shows empty: date 0, month outside 1-12, day 0 or hour 24 and above.
std::optional<std::string> formatModified(uint16_t date, uint16_t time);
// The same appended to `out`; false, and nothing appended, for a stamp not shown.
bool appendModified(std::string& out, uint16_t date, uint16_t time);

// A creation stamp: as formatModified, with the 10 ms units added to the seconds.
std::optional<std::string> formatCreated(uint16_t date, uint16_t time, uint8_t tenths);

// A date alone ("YYYY-MM-DD"), or nothing for a date that is not shown.
std::optional<std::string> formatDate(uint16_t date);

// The letters of the attributes that are set, in the order R, H, S, A.
std::string attributeLetters(uint8_t attributes);

// Eight upper-case hexadecimal digits.
std::string formatSerial(uint32_t serial);

// Parses 1 to 8 hexadecimal digits, nothing else; nullopt otherwise.
std::optional<uint32_t> parseSerial(std::string_view text);

// The text with carriage returns dropped, each line ended by a line feed; an
// empty text gives no line at all.
std::string textAsLines(std::u16string_view text);

// Appends the name in UTF-8 with control characters escaped as `ls -b` does:
// "\t", "\n", "\\" for a backslash, and "\xHH" for the other bytes below 0x20
// and 0x7F, so a name read from an image can neither drive the terminal nor
// break a one-line-per-entry listing.
void appendEscapedName(std::string& out, std::u16string_view name);

// Writes the value to standard output, indented, followed by a line feed.
void printJson(const nlohmann::ordered_json& value);

} // namespace kestrine::cli
