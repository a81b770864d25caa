/*
 * Translates between single OEM bytes and UTF-16 through a 128-entry table for the upper half of
 * each page. find builds a table through iconv on first request and caches it under a lock; decode
 * and encode then only read it, without iconv or the lock.
 */
#include "engine/fat/code_page.h"

#include <iconv.h>

#include <map>
#include <memory>
#include <mutex>

namespace kestrine {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// One byte through an open converter to UTF-16LE; nothing when the byte is not
// a character of the page or gives more than one UTF-16 unit.
std::optional<char16_t> convertByte(iconv_t converter, uint8_t byte) {
    char in[1] = {char(byte)};
    unsigned char out[8] = {};
    char* inAt = in;
    size_t inLeft = 1;
    char* outAt = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    // Resets the converter, so that a byte that failed before cannot affect this one.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == size_t(-1) || inLeft != 0 ||
        sizeof out - outLeft != 2)
        return std::nullopt;
    // The output is little-endian: in CP437 the byte 0x80 gives C7 00, which is U+00C7.
    return char16_t(out[0] | (out[1] << 8));
}

// Fills the upper half from iconv; false when the page is unknown or not a
// single-byte page that keeps ASCII.
bool buildUpperHalf(unsigned number, std::array<char16_t, 128>& upperHalf) {
    const std::string name = "CP" + std::to_string(number);
    iconv_t converter = iconv_open("UTF-16LE", name.c_str());
    if (converter == iconv_t(-1))
        return false;
    bool usable = true;
    // A byte that does not convert yields an empty optional, which compares unequal and so rejects
    // the page too.
    for (unsigned byte = 0x20; byte < 0x80 && usable; ++byte)
        usable = convertByte(converter, uint8_t(byte)) == char16_t(byte);
    for (unsigned byte = 0x80; byte < 0x100 && usable; ++byte)
        upperHalf[byte - 0x80] = convertByte(converter, uint8_t(byte)).value_or(kReplacement);
    iconv_close(converter);
    return usable;
}

} // namespace

CodePage::CodePage(unsigned number) : number_(number) {
    upperHalf_.fill(kReplacement);
}

const CodePage* CodePage::find(unsigned number) {
    static std::mutex lock;
    static std::map<unsigned, std::unique_ptr<CodePage>> pages;
    std::lock_guard guard(lock);
    auto at = pages.find(number);
    // A page that could not be built is stored as null, so iconv is not asked for it again.
    if (at == pages.end()) {
        std::unique_ptr<CodePage> page(new CodePage(number));
        if (!buildUpperHalf(number, page->upperHalf_))
            page.reset();
        at = pages.emplace(number, std::move(page)).first;
    }
    return at->second.get();
}

const CodePage& CodePage::defaultPage() {
    // Runs once. The fallback page is never freed, as the returned reference must stay valid.
    static const CodePage* page = [] {
        const CodePage* found = find(kDefaultCodePage);
        return found ? found : new CodePage(kDefaultCodePage);
    }();
    return *page;
}

char16_t CodePage::decode(uint8_t byte) const {
    return byte < 0x80 ? char16_t(byte) : upperHalf_[byte - 0x80];
}

std::u16string CodePage::decode(std::u16string_view bytes) const {
    std::u16string text(bytes);
    for (char16_t& c : text) {
        // Characters above 0xFF are not byte codes and pass through unchanged.
        if (c >= 0x80 && c <= 0xFF)
            c = upperHalf_[c - 0x80];
    }
    return text;
}

std::optional<uint8_t> CodePage::encode(char16_t c) const {
    if (c < 0x80)
        return uint8_t(c);
    for (size_t i = 0; i < upperHalf_.size(); ++i) {
        // Undefined bytes hold U+FFFD in the table; without the second test, encoding U+FFFD would
        // return the first of them.
        if (upperHalf_[i] == c && c != kReplacement)
            return uint8_t(0x80 + i);
    }
    return std::nullopt;
}

} // namespace kestrine
