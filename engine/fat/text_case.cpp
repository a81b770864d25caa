#include "engine/fat/text_case.h"

#include <locale.h>
#include <wctype.h>

namespace kestrine {

namespace {

// The C.UTF-8 character classes, opened once and never freed. A locale object
// of our own, rather than setlocale(), so that no process-wide state changes;
// without it (a minimal system) only A-Z and a-z change case.
locale_t unicodeCtype() {
    static const locale_t ctype = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return ctype;
}

bool isSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

} // namespace

char16_t lowerChar(char16_t c) {
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    const locale_t ctype = unicodeCtype();
    if (!ctype || isSurrogate(c))
        return c;
    const wint_t lower = towlower_l(wint_t(c), ctype);
    return lower <= 0xFFFF ? char16_t(lower) : c;
}

char16_t upperChar(char16_t c) {
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    const locale_t ctype = unicodeCtype();
    if (!ctype || isSurrogate(c))
        return c;
    const wint_t upper = towupper_l(wint_t(c), ctype);
    return upper <= 0xFFFF ? char16_t(upper) : c;
}

std::u16string toLowerText(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& c : result)
        c = lowerChar(c);
    return result;
}

std::u16string toUpperText(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& c : result)
        c = upperChar(c);
    return result;
}

bool sameTextIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && lowerChar(a[i]) != lowerChar(b[i]))
            return false;
    }
    return true;
}

} // namespace kestrine
