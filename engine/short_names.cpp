#include "engine/short_names.h"

#include <string>
#include <unordered_set>

#include "engine/disk_image.h"

namespace kestrine {

namespace {

constexpr std::u16string_view kExtraShortNameChars = u"$%'-_@~`!(){}^#&";
constexpr size_t kBaseChars = 8;
constexpr size_t kExtensionChars = 3;

std::u16string shortenPart(std::u16string_view part) {
    std::u16string out;
    for (char16_t c : part) {
        if (c == u' ' || c == u'.')
            continue;
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
        out += isShortNameChar(c) ? c : u'_';
    }
    return out;
}

std::u16string folded(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& c : out)
        c = foldAscii(c);
    return out;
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

std::u16string makeShortName(std::u16string_view name) {
    const SplitName parts = splitExtension(name);
    std::u16string base = shortenPart(parts.base);
    std::u16string extension = shortenPart(parts.extension);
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

std::u16string uniqueShortName(const DiskEntry& folder, std::u16string_view name,
                               const DiskEntry* self) {
    const std::u16string candidate = makeShortName(name);
    // The siblings' names are folded once, so trying a tail costs one lookup
    // instead of a pass over every sibling.
    std::unordered_set<std::u16string> taken;
    taken.reserve(folder.children.size());
    for (const auto& child : folder.children) {
        if (child.get() != self)
            taken.insert(folded(child->shortName));
    }
    if (!taken.count(folded(candidate)))
        return candidate;
    for (uint32_t n = 1; n <= kMaxNumericTail; ++n) {
        std::u16string withTail = addNumericTail(candidate, n);
        if (!taken.count(folded(withTail)))
            return withTail;
    }
    return candidate;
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
