/*
 * Chooses the names a new or renamed entry is stored under, checks names before they are used, and
 * builds the names and paths that are shown. chooseEntryName settles the 8.3 name first and then
 * keeps the given text either as case bits or as a long name; shownName reverses this when the
 * entry is displayed. shortName holds code page bytes, so it passes through shortDisplayName
 * before it is shown or compared. NamingOptions comes with each call and decides between long
 * names and 8.3 names only.
 */
#include "engine/fat/entry_names.h"

#include "engine/fat/code_page.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/short_names.h"
#include "engine/fat/text_case.h"
#include "engine/host/extraction.h"
#include "engine/host/host_files.h"

namespace kestrine {

namespace {

constexpr std::u16string_view kLongNameForbidden = u"\"*/:<>?\\|";

bool forbiddenInLongName(char16_t c) {
    return c < 0x20 || kLongNameForbidden.find(c) != std::u16string_view::npos;
}

// Leading spaces and dots stay, so ".cfg" is kept whole while "a. ." becomes "a".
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
    // The last unit kept may be the first half of a pair whose second half falls past the limit;
    // it is dropped too, leaving 254 units of 255.
    size_t end = units;
    if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF)
        --end;
    text.resize(end);
    return text;
}

enum class PartCase { NoLetters, Upper, Lower, Mixed };

// A lower-case letter outside ASCII counts as mixed: how case bits show such a
// letter differs between systems, so its name keeps a long name instead.
PartCase caseOf(std::u16string_view part) {
    bool upper = false;
    bool lower = false;
    for (char16_t c : part) {
        // A character counts as lower case when upper-casing changes it, so digits and punctuation
        // are neither case and a part such as "123" gives NoLetters.
        const bool isLower = upperChar(c) != c;
        if (isLower && c >= 0x80)
            return PartCase::Mixed;
        upper = upper || lowerChar(c) != c;
        lower = lower || isLower;
    }
    if (upper && lower)
        return PartCase::Mixed;
    return lower ? PartCase::Lower : upper ? PartCase::Upper : PartCase::NoLetters;
}

// Compares with both the long and the 8.3 name of each sibling. `self` is left out so that an
// entry being renamed does not clash with its own present name, as when only the case changes.
bool shownBySibling(const DiskEntry& folder, std::u16string_view name, const DiskEntry* self,
                    const NamingOptions& naming) {
    for (const auto& child : folder.children) {
        if (child.get() != self && nameMatches(*child, name, naming))
            return true;
    }
    return false;
}

EntryName dosName(const DiskEntry& folder, std::u16string_view given, const DiskEntry* self,
                  const NamingOptions& naming) {
    const CodePage& page = naming.oemPage();
    const std::u16string wanted = makeShortName(given, &page);
    EntryName name;
    name.shortName = isDosDeviceName(wanted) ? tailedShortName(folder, given, self, &page)
                                             : uniqueShortName(folder, given, self, &page);
    // The comparison below is made on the stored bytes, while the text handed back for display is
    // decoded.
    name.wanted = page.decode(wanted);
    name.taken = name.shortName != wanted;
    return name;
}

// Recurses up to the root, which yields "\", and appends names on the way back. The root's path
// already ends in a separator, so "A" gives "\A" and then "B" gives "\A\B".
std::u16string joinPath(const DiskEntry& entry,
                        std::u16string (*nameOf)(const DiskEntry&, const NamingOptions&),
                        const NamingOptions& naming) {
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
        return dosName(folder, given, self, naming);
    // Trimmed before it is cut, so trailing dots and spaces do not use up the 255 units.
    const std::u16string cleaned =
        cutToUnits(withoutTrailingSpacesAndDots(given), kMaxLongNameUnits);
    // Nothing left ("...", "  "): refused by checkStorableName; should such a
    // name come here all the same, the 8.3 rules still make a name of it.
    if (cleaned.empty())
        return dosName(folder, given, self, naming);

    const CodePage& page = naming.oemPage();
    EntryName name;
    name.wanted = cleaned;
    // A sibling already goes by this text, so storing it as a long name would make two entries
    // look the same. The entry gets only a unique 8.3 name, and `taken` tells the caller that it
    // is not the one wanted.
    if (shownBySibling(folder, cleaned, self, naming)) {
        name.shortName = uniqueShortName(folder, cleaned, self, &page);
        name.taken = true;
        return name;
    }
    const std::u16string dos = makeShortName(cleaned, &page);
    // A device name keeps its text as a long name over an alias with a tail.
    const bool device = isDosDeviceName(dos);
    const SplitName parts = splitExtension(cleaned);
    const PartCase baseCase = caseOf(parts.base);
    const PartCase extensionCase = caseOf(parts.extension);
    // True when upper-casing is all that the 8.3 form did to the name. If "readme.TXT" has the 8.3
    // form README.TXT, case bits can restore it; "ReadMe.txt" has a mixed base and needs a long
    // name, as does a name that was shortened or had characters replaced.
    const bool caseOnly = !device && toUpperText(cleaned) == page.decode(dos) &&
                          baseCase != PartCase::Mixed && extensionCase != PartCase::Mixed;
    name.shortName = device ? tailedShortName(folder, cleaned, self, &page)
                            : uniqueShortName(folder, cleaned, self, &page);
    if (caseOnly) {
        // Lower base and upper extension, as in "readme.TXT", give 0x08; "readme.txt" gives 0x18.
        // Parts in upper case or without letters need no bit.
        name.caseBits = uint8_t((baseCase == PartCase::Lower ? kLowerCaseBase : 0) |
                                (extensionCase == PartCase::Lower ? kLowerCaseExtension : 0));
    } else {
        name.longName = cleaned;
    }
    return name;
}

bool checkStorableName(std::u16string_view name, const NamingOptions& naming,
                       std::u16string& message) {
    if (withoutTrailingSpacesAndDots(name).empty()) {
        message = formatText(u"%s is not a valid name", name);
        return false;
    }
    // Only 8.3 mode refuses device names. With long names, chooseEntryName keeps the text as a
    // long name over a tailed alias, but here there would be nowhere to keep it.
    if (!naming.longNames) {
        const CodePage& page = naming.oemPage();
        const std::u16string dos = makeShortName(name, &page);
        if (isDosDeviceName(dos)) {
            message = formatText(u"%s is the name of a DOS device and cannot be stored as an "
                                 u"8.3 name",
                                 page.decode(dos));
            return false;
        }
    }
    return true;
}

// Replaces one unit by one, so "a:b" becomes "a_b" and the length changes only through the cut.
// Trailing spaces and dots are left for chooseEntryName to trim.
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
    if (!naming.longNames)
        return true;
    for (char16_t c : name) {
        if (forbiddenInLongName(c)) {
            message = u"A name cannot contain control characters or any of \" * / : < > ? \\ |";
            return false;
        }
    }
    // Measured after trimming, as chooseEntryName does, so 255 letters followed by a dot pass. The
    // count is in UTF-16 units, so a character outside the basic plane counts as two.
    if (withoutTrailingSpacesAndDots(name).size() > kMaxLongNameUnits) {
        message = u"A name can have at most 255 characters";
        return false;
    }
    return true;
}

std::u16string shortDisplayName(const DiskEntry& entry, const NamingOptions& naming) {
    // Bytes below 0x80 are taken as ASCII, so the code page is looked up only when a higher byte
    // occurs.
    for (char16_t c : entry.shortName) {
        if (c >= 0x80)
            return naming.oemPage().decode(entry.shortName);
    }
    return entry.shortName;
}

std::u16string shownName(const DiskEntry& entry, const NamingOptions& naming) {
    if (!naming.longNames)
        return shortDisplayName(entry, naming);
    if (!entry.longName.empty())
        return entry.longName;
    // Decoded before lowering, because lowerChar works on characters and not on code page bytes.
    std::u16string name = shortDisplayName(entry, naming);
    if (entry.caseBits & (kLowerCaseBase | kLowerCaseExtension)) {
        // The 8.3 text form has at most one dot, between base and extension.
        const size_t dot = name.find(u'.');
        for (size_t i = 0; i < name.size(); ++i) {
            // Without a dot the whole name is base. With kLowerCaseBase alone, README.TXT is shown
            // as "readme.TXT".
            const bool inBase = dot == std::u16string::npos || i < dot;
            if (entry.caseBits & (inBase ? kLowerCaseBase : kLowerCaseExtension))
                name[i] = lowerChar(name[i]);
        }
    }
    return name;
}

// Follows the naming mode: with long names off, the host file is named after the 8.3 name.
std::u16string hostNameFor(const DiskEntry& entry, const NamingOptions& naming) {
    return safeHostName(shownName(entry, naming));
}

std::u16string shownPath(const DiskEntry& entry, const NamingOptions& naming) {
    return joinPath(entry, shownName, naming);
}

std::u16string shortDisplayPath(const DiskEntry& entry, const NamingOptions& naming) {
    return joinPath(entry, shortDisplayName, naming);
}

// Either name matches in both modes, so an entry can still be found by its long name while only
// 8.3 names are shown; `naming` serves only to decode the short name.
bool nameMatches(const DiskEntry& entry, std::u16string_view text, const NamingOptions& naming) {
    if (!entry.longName.empty() && sameTextIgnoringCase(entry.longName, text))
        return true;
    return sameTextIgnoringCase(shortDisplayName(entry, naming), text);
}

} // namespace kestrine
