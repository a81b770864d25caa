#include "engine/fat/short_names.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/fat/code_page.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/text_case.h"

namespace kestrine {

namespace {

constexpr std::u16string_view kExtraShortNameChars = u"$%'-_@~`!(){}^#&";
constexpr size_t kBaseChars = 8;
constexpr size_t kExtensionChars = 3;

// One character of a given name as it goes into an 8.3 name: ASCII upper-cased,
// any other upper-cased and stored as its byte in the code page; "_" for what
// the short-name set and the page cannot hold.
char16_t shortNameChar(char16_t c, const CodePage* page) {
    if (c < 0x80) {
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
        return isShortNameChar(c) ? c : u'_';
    }
    if (!page)
        return u'_';
    const std::optional<uint8_t> byte = page->encode(upperChar(c));
    if (byte && (*byte >= 0x80 || isShortNameChar(*byte)))
        return char16_t(*byte);
    return u'_';
}

std::u16string shortenPart(std::u16string_view part, const CodePage* page) {
    std::u16string out;
    for (char16_t c : part) {
        if (c == u' ' || c == u'.')
            continue;
        out += shortNameChar(c, page);
    }
    return out;
}

// A sibling's long name in the byte form of 8.3 names, upper-cased, so that an
// alias is compared with it as with another 8.3 name; nothing when it holds a
// character the page lacks (no alias can then read as it).
std::optional<std::u16string> longNameAsBytes(std::u16string_view longName, const CodePage* page) {
    std::u16string bytes;
    for (char16_t c : longName) {
        if (c < 0x80) {
            bytes += c;
            continue;
        }
        const std::optional<uint8_t> byte = page ? page->encode(upperChar(c)) : std::nullopt;
        if (!byte)
            return std::nullopt;
        bytes += char16_t(*byte);
    }
    return bytes;
}

// The n for which `sibling` equals addNumericTail(BASE.EXT, n), compared with
// a-z folded onto A-Z; 0 when there is none. Checked in place, without building
// the tailed name, because it runs once per sibling for every name given.
uint32_t tailNumberFor(std::u16string_view sibling, std::u16string_view base,
                       std::u16string_view extension) {
    const size_t extensionPart = extension.empty() ? 0 : extension.size() + 1;
    if (sibling.size() <= extensionPart)
        return 0;
    const std::u16string_view head = sibling.substr(0, sibling.size() - extensionPart);
    if (!extension.empty() && (sibling[head.size()] != u'.' ||
                               !sameNameIgnoringCase(sibling.substr(head.size() + 1), extension)))
        return 0;
    const size_t tilde = head.rfind(u'~');
    if (tilde == std::u16string_view::npos)
        return 0;
    const std::u16string_view digits = head.substr(tilde + 1);
    if (digits.empty() || digits.size() > 6 || digits[0] == u'0')
        return 0;
    uint32_t n = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
        n = n * 10 + uint32_t(c - u'0');
    }
    const size_t kept = std::min(base.size(), kBaseChars - 1 - digits.size());
    if (tilde != kept || !sameNameIgnoringCase(head.substr(0, kept), base.substr(0, kept)))
        return 0;
    return n;
}

} // namespace

bool isShortNameChar(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           kExtraShortNameChars.find(c) != std::u16string_view::npos;
}

SplitName splitExtension(std::u16string_view name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot == 0)
        return {std::u16string(name), {}};
    return {std::u16string(name.substr(0, dot)), std::u16string(name.substr(dot + 1))};
}

std::u16string makeShortName(std::u16string_view name, const CodePage* page) {
    const SplitName parts = splitExtension(name);
    std::u16string base = shortenPart(parts.base, page);
    std::u16string extension = shortenPart(parts.extension, page);
    if (base.empty())
        base = u"_";
    base.resize(std::min(base.size(), kBaseChars));
    extension.resize(std::min(extension.size(), kExtensionChars));
    return extension.empty() ? base : base + u'.' + extension;
}

std::u16string addNumericTail(std::u16string_view shortName, uint32_t n) {
    const SplitName parts = splitExtension(shortName);
    std::u16string tail = u"~";
    for (char c : std::to_string(n))
        tail += char16_t(c);
    std::u16string base = parts.base;
    if (base.size() + tail.size() > kBaseChars)
        base.resize(kBaseChars - tail.size());
    std::u16string result = base + tail;
    if (!parts.extension.empty())
        result += u'.' + parts.extension;
    return result;
}

namespace {

std::u16string shortNameWithTail(const DiskEntry& folder, std::u16string_view name,
                                 const DiskEntry* self, const CodePage* page, bool alwaysTail) {
    const std::u16string candidate = makeShortName(name, page);
    // One pass over the siblings notes which tail numbers are taken, so that a
    // folder of n colliding names costs O(n) per name, not O(n) per tried number.
    const SplitName parts = splitExtension(candidate);
    bool collides = false;
    std::vector<bool> tailTaken;
    auto note = [&](std::u16string_view sibling) {
        if (sameNameIgnoringCase(sibling, candidate)) {
            collides = true;
            return;
        }
        const uint32_t n = tailNumberFor(sibling, parts.base, parts.extension);
        if (n == 0)
            return;
        if (tailTaken.size() <= n)
            tailTaken.resize(size_t(n) + 1, false);
        tailTaken[n] = true;
    };
    for (const auto& child : folder.children) {
        if (child.get() == self)
            continue;
        note(child->shortName);
        // An alias may not read as a sibling's long name either.
        if (!child->longName.empty()) {
            if (const std::optional<std::u16string> bytes = longNameAsBytes(child->longName, page))
                note(*bytes);
        }
    }
    if (!collides && !alwaysTail)
        return candidate;
    for (uint32_t n = 1; n <= kMaxNumericTail; ++n) {
        if (n >= tailTaken.size() || !tailTaken[n])
            return addNumericTail(candidate, n);
    }
    return candidate;
}

} // namespace

std::u16string uniqueShortName(const DiskEntry& folder, std::u16string_view name,
                               const DiskEntry* self, const CodePage* page) {
    return shortNameWithTail(folder, name, self, page, false);
}

std::u16string tailedShortName(const DiskEntry& folder, std::u16string_view name,
                               const DiskEntry* self, const CodePage* page) {
    return shortNameWithTail(folder, name, self, page, true);
}

bool isDosDeviceName(std::u16string_view shortName) {
    const std::u16string base = splitExtension(shortName).base;
    if (base.size() == 3) {
        for (std::u16string_view device : {u"CON", u"PRN", u"AUX", u"NUL"}) {
            if (sameNameIgnoringCase(base, device))
                return true;
        }
        return false;
    }
    return base.size() == 4 &&
           (sameNameIgnoringCase(base.substr(0, 3), u"COM") ||
            sameNameIgnoringCase(base.substr(0, 3), u"LPT")) &&
           base[3] >= u'1' && base[3] <= u'9';
}

std::array<uint8_t, 11> packShortName(std::u16string_view shortName) {
    std::array<uint8_t, 11> field;
    field.fill(' ');
    const SplitName parts = splitExtension(shortName);
    for (size_t i = 0; i < parts.base.size() && i < kBaseChars; ++i)
        field[i] = uint8_t(parts.base[i] & 0xFF);
    for (size_t i = 0; i < parts.extension.size() && i < kExtensionChars; ++i)
        field[kBaseChars + i] = uint8_t(parts.extension[i] & 0xFF);
    if (field[0] == 0xE5)
        field[0] = 0x05;
    return field;
}

} // namespace kestrine
