// The names of entries as people see and give them: long names, case bits,
// code-page decoding, and the rules that choose what a given name is stored as.
// The 8.3 rules themselves live in short_names.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrine {

struct DiskEntry;
struct NamingOptions;

// What a given name is stored as.
struct EntryName {
    std::u16string shortName;
    std::u16string longName; // empty: none
    uint8_t caseBits = 0;
    // The name the caller asked for, as it would have been shown without a
    // collision, and whether it was taken (the result then carries a numeric tail).
    std::u16string wanted;
    bool taken = false;
};

// Chooses the stored name for `given` in `folder`, leaving `self` (the entry
// being renamed, or nullptr for a new one) out of every comparison. 8.3 names
// are made through the OEM code page of `naming` (makeShortName).
// With long names: trailing spaces and dots are dropped; an upper-case 8.3 name
// is stored as it is; one that differs from its 8.3 form only by an all-lower-case
// ASCII base and/or extension is stored as that 8.3 name with case bits; any other
// keeps the text as its long name with an alias by uniqueShortName. A DOS device
// name (CON, NUL.TXT, ...) keeps its text as a long name over an alias that always
// has a tail (NUL~1.TXT). A name that a sibling already shows (its long name or
// its 8.3 name, ignoring case) is taken: it gets only the tailed 8.3 name.
// 8.3 only: uniqueShortName(given), exactly (a device name with a tail).
// `wanted` is always text as shown, decoded through the code page.
EntryName chooseEntryName(const DiskEntry& folder, std::u16string_view given, const DiskEntry* self,
                          const NamingOptions& naming);

// Whether a name, typed or from the host, can be stored at all. Refused: a name
// that is blank or only dots once trailing spaces and dots are dropped ("%s is
// not a valid name"), and, 8.3 only, one whose 8.3 form is a DOS device name
// ("%s is the name of a DOS device and cannot be stored as an 8.3 name").
bool checkStorableName(std::u16string_view name, const NamingOptions& naming,
                       std::u16string& message);

// A host file or folder name as a long name: '"', '*', '/', ':', '<', '>', '?',
// '\', '|' and codes below 0x20 become "_"; cut to 255 UTF-16 units.
std::u16string hostNameAsLongName(std::u16string_view hostName);

// A name typed by the user, checked before it is stored. With long names it
// may not hold the characters above ("A name cannot contain control characters
// or any of \" * / : < > ? \\ |") nor be longer than 255 units ("A name can have
// at most 255 characters"). 8.3 only: every text is accepted, as makeShortName
// maps everything.
bool checkTypedName(std::u16string_view name, const NamingOptions& naming, std::u16string& message);

// The 8.3 name decoded through the code page, without case bits ("README.TXT").
std::u16string shortDisplayName(const DiskEntry& entry, const NamingOptions& naming);

// What people see: with long names the long name, else the 8.3 name with its
// case bits applied ("readme.txt"); 8.3 only: shortDisplayName.
std::u16string shownName(const DiskEntry& entry, const NamingOptions& naming);

// The text a host file or folder extracted from the entry is called: the
// shown name with "/", "\" and NUL as "_", and "_" for an empty, "." or ".." name.
std::u16string hostNameFor(const DiskEntry& entry, const NamingOptions& naming);

// "\" for the root, otherwise the shown names (shownPath) or the decoded 8.3
// names (shortDisplayPath) joined by backslashes.
std::u16string shownPath(const DiskEntry& entry, const NamingOptions& naming);
std::u16string shortDisplayPath(const DiskEntry& entry, const NamingOptions& naming);

// True when `text` names the entry: its long name or its decoded 8.3 name,
// ignoring case. Both are matched in either mode.
bool nameMatches(const DiskEntry& entry, std::u16string_view text, const NamingOptions& naming);

} // namespace kestrine
