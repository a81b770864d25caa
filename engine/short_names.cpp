/*
 * Turns long file names into 8.3 names of capital letters, digits and a few signs, and packs such
 * names into the 11-byte field of a FAT directory entry. A name is split at its last dot, each
 * part is folded and cut to length, and a "~n" tail is added when a sibling in the folder already
 * has the result. The search for a free tail reads the siblings once, so the code that recognises
 * a tail must mirror the code that writes one.
 */
#include "engine/short_names.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/disk_image.h"

namespace kestrine {

namespace {

constexpr std::u16string_view kExtraShortNameChars = u"$%'-_@~`!(){}^#&";
constexpr size_t kBaseChars = 8;
constexpr size_t kExtensionChars = 3;

std::u16string shortenPart(std::u16string_view part) {
    std::u16string out;
    for (char16_t c : part) {
        // Spaces and inner dots vanish instead of becoming underscores: "a.b c" gives "ABC".
        if (c == u' ' || c == u'.')
            continue;
        // Folding comes before the test below, since isShortNameChar refuses small letters.
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
        out += isShortNameChar(c) ? c : u'_';
    }
    return out;
}

// The n for which `sibling` equals addNumericTail(BASE.EXT, n), compared with
// a-z folded onto A-Z; 0 when there is none. Checked in place, without building
// the tailed name, because it runs once per sibling for every name given.
uint32_t tailNumberFor(std::u16string_view sibling, std::u16string_view base,
                       std::u16string_view extension) {
    const size_t extensionPart = extension.empty() ? 0 : extension.size() + 1;
    if (sibling.size() <= extensionPart)
        return 0;
    // For sibling "PROGR~12.TXT" and extension "TXT", four characters come off and the head is
    // "PROGR~12".
    const std::u16string_view head = sibling.substr(0, sibling.size() - extensionPart);
    if (!extension.empty() && (sibling[head.size()] != u'.' ||
                               !sameNameIgnoringCase(sibling.substr(head.size() + 1), extension)))
        return 0;
    const size_t tilde = head.rfind(u'~');
    if (tilde == std::u16string_view::npos)
        return 0;
    const std::u16string_view digits = head.substr(tilde + 1);
    // A leading zero is refused because addNumericTail never writes one. Six digits at most keep
    // the subtraction for `kept` from going below 1.
    if (digits.empty() || digits.size() > 6 || digits[0] == u'0')
        return 0;
    uint32_t n = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
        n = n * 10 + uint32_t(c - u'0');
    }
    // The same cut addNumericTail makes: base "PROGRAMS" with two digits keeps 8 - 1 - 2 = 5
    // characters, so the tilde must stand at index 5.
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
    // A name whose only dot comes first has no extension: ".profile" stays whole here and later
    // shortens to "PROFILE".
    if (dot == std::u16string_view::npos || dot == 0)
        return {std::u16string(name), {}};
    return {std::u16string(name.substr(0, dot)), std::u16string(name.substr(dot + 1))};
}

std::u16string makeShortName(std::u16string_view name) {
    const SplitName parts = splitExtension(name);
    std::u16string base = shortenPart(parts.base);
    std::u16string extension = shortenPart(parts.extension);
    // A name made only of spaces and dots would leave nothing before the extension, so it gets an
    // underscore.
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
    // Only a base that is too long gives up characters: "AB" with 1 becomes "AB~1", "PROGRAMS"
    // becomes "PROGRA~1". The tail itself must fit in eight characters.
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
    // One pass over the siblings notes which tail numbers are taken, so that a
    // folder of n colliding names costs O(n) per name, not O(n) per tried number.
    const SplitName parts = splitExtension(candidate);
    bool collides = false;
    std::vector<bool> tailTaken;
    // Tails are noted even before a collision is seen, as the sibling that collides may come last.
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
        // The entry being named does not compete with its own present name.
        if (child.get() == self)
            continue;
        note(child->shortName);
        // An alias may not read as a sibling's long name either.
        if (!child->longName.empty())
            note(child->longName);
    }
    if (!collides)
        return candidate;
    for (uint32_t n = 1; n <= kMaxNumericTail; ++n) {
        // Numbers past the end of the vector were never seen, so they are free. With 1 and 3
        // taken, 2 is chosen.
        if (n >= tailTaken.size() || !tailTaken[n])
            return addNumericTail(candidate, n);
    }
    // With every number up to the limit taken, the caller gets the colliding name back.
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
    // In a FAT directory a first byte of 0xE5 marks a deleted entry, so a real one is stored as
    // 0x05.
    if (field[0] == 0xE5)
        field[0] = 0x05;
    return field;
}

} // namespace kestrine
