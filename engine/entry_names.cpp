/*
 * Chooses, checks and shows the names of entries, in 8.3 form alone or with long names, as the
 * naming options say. A chosen name is stored in the cheapest form that can show it: a short name,
 * a short name with case bits, or a long name beside a short one. The display functions read those
 * fields back in the opposite order of preference, and paths and sibling checks build on them.
 * Both choosing and checking trim trailing spaces and dots before they apply the length limit.
 */
#include "engine/entry_names.h"

#include "engine/code_page.h"
#include "engine/disk_image.h"
#include "engine/extraction.h"
#include "engine/short_names.h"
#include "engine/text_case.h"

namespace kestrine {

namespace {

constexpr std::u16string_view kLongNameForbidden = u"\"*/:<>?\\|";

bool forbiddenInLongName(char16_t c) {
    return c < 0x20 || kLongNameForbidden.find(c) != std::u16string_view::npos;
}

// Gives an empty string for a name made only of spaces and dots, which callers must handle.
std::u16string withoutTrailingSpacesAndDots(std::u16string_view name) {
    size_t end = name.size();
    while (end > 0 && (name[end - 1] == u' ' || name[end - 1] == u'.'))
        --end;
    return std::u16string(name.substr(0, end));
}

// Cuts to at most `units` without splitting a surrogate pair.
std::u16string cutToUnits(std::u16string text, size_t units) {
    if (text.size() <= units)
        return text;
    // A high surrogate just before the cut would lose its partner, so it goes too: a limit of 255
    // then leaves 254 units.
    size_t end = units;
    if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF)
        --end;
    text.resize(end);
    return text;
}

enum class PartCase { NoLetters, Upper, Lower, Mixed };

// Only ASCII letters count, so a part of digits or accented letters is NoLetters and sets no case
// bit.
PartCase asciiCaseOf(std::u16string_view part) {
    bool upper = false;
    bool lower = false;
    for (char16_t c : part) {
        upper = upper || (c >= u'A' && c <= u'Z');
        lower = lower || (c >= u'a' && c <= u'z');
    }
    if (upper && lower)
        return PartCase::Mixed;
    return lower ? PartCase::Lower : upper ? PartCase::Upper : PartCase::NoLetters;
}

std::u16string upperAscii(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& c : result) {
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
    }
    return result;
}

// Skipping the entry itself lets a rename change only the case of its own name.
bool shownBySibling(const DiskEntry& folder, std::u16string_view name, const DiskEntry* self,
                    const NamingOptions& naming) {
    for (const auto& child : folder.children) {
        if (child.get() != self && nameMatches(*child, name, naming))
            return true;
    }
    return false;
}

// The name counts as taken when making it unique changed the plain 8.3 form of what was given.
EntryName dosName(const DiskEntry& folder, std::u16string_view given, const DiskEntry* self) {
    EntryName name;
    name.shortName = uniqueShortName(folder, given, self);
    name.wanted = makeShortName(given);
    name.taken = name.shortName != name.wanted;
    return name;
}

std::u16string joinPath(const DiskEntry& entry,
                        std::u16string (*nameOf)(const DiskEntry&, const NamingOptions&),
                        const NamingOptions& naming) {
    // The root ends the recursion and is the one path that ends in a backslash, hence the test
    // below: "\" becomes "\A", and then "\A\B".
    if (!entry.parent)
        return u"\\";
    std::u16string path = joinPath(*entry.parent, nameOf, naming);
    if (path.back() != u'\\')
        path += u'\\';
    path += nameOf(entry, naming);
    return path;
}

} // namespace

EntryName chooseEntryName(const DiskEntry& folder, std::u16string_view given, const DiskEntry* self,
                          const NamingOptions& naming) {
    if (!naming.longNames)
        return dosName(folder, given, self);
    const std::u16string cleaned =
        cutToUnits(withoutTrailingSpacesAndDots(given), kMaxLongNameUnits);
    // Nothing left ("...", "  "): the 8.3 rules still make a name of it.
    if (cleaned.empty())
        return dosName(folder, given, self);

    EntryName name;
    name.wanted = cleaned;
    // The wanted name is in use, so the long name and case bits stay empty and the entry is shown
    // by its unique short name.
    if (shownBySibling(folder, cleaned, self, naming)) {
        name.shortName = uniqueShortName(folder, cleaned, self);
        name.taken = true;
        return name;
    }
    const std::u16string dos = makeShortName(cleaned);
    const SplitName parts = splitExtension(cleaned);
    const PartCase baseCase = asciiCaseOf(parts.base);
    const PartCase extensionCase = asciiCaseOf(parts.extension);
    // Case bits hold one case for the whole base and one for the whole extension. "readme.TXT"
    // fits, with only the base bit set, if its 8.3 form is README.TXT; "ReadMe.txt" has a mixed
    // base and needs a long name.
    const bool caseOnly = upperAscii(cleaned) == dos && baseCase != PartCase::Mixed &&
                          extensionCase != PartCase::Mixed;
    name.shortName = uniqueShortName(folder, cleaned, self);
    if (caseOnly) {
        name.caseBits = uint8_t((baseCase == PartCase::Lower ? kLowerCaseBase : 0) |
                                (extensionCase == PartCase::Lower ? kLowerCaseExtension : 0));
    } else {
        name.longName = cleaned;
    }
    return name;
}

// Forbidden characters are replaced one for one, so the length changes only through the final cut.
std::u16string hostNameAsLongName(std::u16string_view hostName) {
    std::u16string name(hostName);
    for (char16_t& c : name) {
        if (forbiddenInLongName(c))
            c = u'_';
    }
    return cutToUnits(std::move(name), kMaxLongNameUnits);
}

bool checkTypedName(std::u16string_view name, const NamingOptions& naming,
                    std::u16string& message) {
    // Without long names any text is accepted, because the 8.3 rules make a valid name of it
    // later.
    if (!naming.longNames)
        return true;
    for (char16_t c : name) {
        if (forbiddenInLongName(c)) {
            message = u"A name cannot contain control characters or any of \" * / : < > ? \\ |";
            return false;
        }
    }
    // Length is counted in UTF-16 units after trimming, so 255 letters followed by a dot still
    // pass, while a surrogate pair counts as two.
    if (withoutTrailingSpacesAndDots(name).size() > kMaxLongNameUnits) {
        message = u"A name can have at most 255 characters";
        return false;
    }
    return true;
}

// Short names hold code page bytes, one per unit. Pure ASCII reads the same either way, so
// decoding is done only when some unit is 0x80 or above.
std::u16string shortDisplayName(const DiskEntry& entry, const NamingOptions& naming) {
    for (char16_t c : entry.shortName) {
        if (c >= 0x80)
            return naming.oemPage().decode(entry.shortName);
    }
    return entry.shortName;
}

// A long name wins over the short one, and case bits matter only when there is no long name.
std::u16string shownName(const DiskEntry& entry, const NamingOptions& naming) {
    if (!naming.longNames)
        return shortDisplayName(entry, naming);
    if (!entry.longName.empty())
        return entry.longName;
    std::u16string name = shortDisplayName(entry, naming);
    if (entry.caseBits & (kLowerCaseBase | kLowerCaseExtension)) {
        // The 8.3 text form has at most one dot, between base and extension.
        const size_t dot = name.find(u'.');
        for (size_t i = 0; i < name.size(); ++i) {
            const bool inBase = dot == std::u16string::npos || i < dot;
            // README.TXT with only the base bit has its dot at 6, so units 0 to 5 are lowered and
            // the result is "readme.TXT".
            if (entry.caseBits & (inBase ? kLowerCaseBase : kLowerCaseExtension))
                name[i] = lowerChar(name[i]);
        }
    }
    return name;
}

std::u16string hostNameFor(const DiskEntry& entry, const NamingOptions& naming) {
    return safeHostName(shownName(entry, naming));
}

std::u16string shownPath(const DiskEntry& entry, const NamingOptions& naming) {
    return joinPath(entry, shownName, naming);
}

std::u16string shortDisplayPath(const DiskEntry& entry, const NamingOptions& naming) {
    return joinPath(entry, shortDisplayName, naming);
}

// Either name is enough for a match, so a file can be found by its short name even while its long
// one is shown. The long name is compared even when long names are switched off.
bool nameMatches(const DiskEntry& entry, std::u16string_view text, const NamingOptions& naming) {
    if (!entry.longName.empty() && sameTextIgnoringCase(entry.longName, text))
        return true;
    return sameTextIgnoringCase(shortDisplayName(entry, naming), text);
}

} // namespace kestrine
