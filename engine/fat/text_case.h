// Letter case of any UTF-16 text, for names shown to people: long names and
// decoded 8.3 names. The raw byte codes of 8.3 names are compared with
// foldAscii instead, as the short-name rules ask.
#pragma once

#include <string>
#include <string_view>

namespace kestrine {

// Simple one-to-one case mappings of Unicode (É and é, Σ and σ); characters
// without one, and surrogate halves, stay as they are.
char16_t lowerChar(char16_t c);
char16_t upperChar(char16_t c);

std::u16string toLowerText(std::u16string_view text);
std::u16string toUpperText(std::u16string_view text);

// Equal once both are lower-cased character by character.
bool sameTextIgnoringCase(std::u16string_view a, std::u16string_view b);

} // namespace kestrine
