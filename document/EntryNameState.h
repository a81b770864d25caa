// Everything a rename changes about an entry, taken as a whole so that undoing a
// rename puts back exactly what the entry was called. A naming field added to
// DiskEntry (a long name, case bits) belongs in this struct and its two functions.
#pragma once

#include "engine/fat/disk_image.h"

#include <cstdint>
#include <string>

struct EntryNameState {
    std::u16string shortName;
    std::u16string longName;
    uint8_t caseBits = 0;

    bool operator==(const EntryNameState&) const = default;

    static EntryNameState Of(const kestrine::DiskEntry& entry) {
        return {entry.shortName, entry.longName, entry.caseBits};
    }
    void ApplyTo(kestrine::DiskEntry& entry) const {
        entry.shortName = shortName;
        entry.longName = longName;
        entry.caseBits = caseBits;
    }
};
